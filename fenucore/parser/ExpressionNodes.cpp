/*
 * Gives the syntax-tree nodes their visitor dispatch, their announced types and the ownership of
 * their children. A composite node keeps its children in one entry list, which its destructor, its
 * visitor walk and its parameter test all go through. Names and calls take type and flags from
 * their definition, so setDefinition must come before dataType or typeFlags. A query announces
 * Undefined until resolveResultType has run. Generic shapes come from shared tables by entry
 * count, while records, long tuples, selectors and partial applications keep a type of their own.
 * In a function type, slot 0 is the result and the arguments start at slot 1.
 */
#include "fenucore/parser/ExpressionNodes.h"

#include <algorithm>
#include <stdexcept>

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/ParserEngineInterface.h"
#include "fenucore/types/FunctionTypes.h"
#include "fenucore/types/ShapeTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TypeMakers.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

using namespace FENU_DataTypes;

namespace {

// Sub-codes of the unbound-reference errors.
constexpr int kUnboundFunction = 1;
constexpr int kUnboundName = 2;

// Occurrences of the same k within one type mean the same variable, even though each call makes a
// new object. The selectors below rely on this to tie an argument to the result.
DataType NewVariable(uint32_t k) { return DataType(new DataTypePurePolymorphic(TypeVariableCode(k), 0)); }

// A fresh copy of the shared generic function type of n arguments.
DataType FreshFunctionType(unsigned n) { return DataType(SharedPolymorphicFunctionType(n)->Clone()); }

}  // namespace

// A class without its own accept is visited as its base, as SwitchExp is through TernaryOpExp, so
// a new node class that needs its own visitor operation must override this.
void BoolConstExp::accept(ExpressionVisitor& visitor) { visitor.visitBoolConstExp(*this); }
const DataType& BoolConstExp::dataType() { return SharedBoolType(); }

void IntConstExp::accept(ExpressionVisitor& visitor) { visitor.visitIntConstExp(*this); }
const DataType& IntConstExp::dataType() { return SharedIntType(); }

void FloatConstExp::accept(ExpressionVisitor& visitor) { visitor.visitFloatConstExp(*this); }
const DataType& FloatConstExp::dataType() { return SharedFloatType(); }

void StringConstExp::accept(ExpressionVisitor& visitor) { visitor.visitStringConstExp(*this); }
const DataType& StringConstExp::dataType() { return SharedStringType(); }

void NilConstExp::accept(ExpressionVisitor& visitor) { visitor.visitNilConstExp(*this); }
const DataType& NilConstExp::dataType() { return SharedListType(); }

void ArgumentExp::accept(ExpressionVisitor& visitor) { visitor.visitArgumentExp(*this); }

const DataType& ArgumentExp::dataType() {
  NameException error(12, -1);
  error.logDefault();
  throw kvu::Exception(error);
}

NameRefExp::NameRefExp(std::string_view name, std::string_view qualifier, const SourcePosition& position)
    : name_(name), qualifier_(qualifier), position_(position) {}

NameRefExp::NameRefExp(std::string_view name, const SourcePosition& position) : name_(name), position_(position) {}

void NameRefExp::accept(ExpressionVisitor& visitor) { visitor.visitNameRefExp(*this); }

const DataType& NameRefExp::dataType() {
  if (definition_ == nullptr) throw NameException(3, kUnboundName);
  return definition_->dataType();
}

int NameRefExp::typeFlags() const {
  if (definition_ == nullptr) throw NameException(2, kUnboundName);
  return definition_->typeFlags();
}

// Unlike dataType and typeFlags, this does not throw for an unbound name but answers false, so the
// answer can change once the binder has set the definition.
bool NameRefExp::refersToParameter() const { return definition_ != nullptr && definition_->isParameter(); }

void SqlCommandDBExp::accept(ExpressionVisitor& visitor) { visitor.visitSqlCommandDBExp(*this); }
const DataType& SqlCommandDBExp::dataType() { return SharedBoolType(); }

// A negative count becomes 0; cast to size_t unclamped, -1 would turn into a huge length.
CompositeExp::CompositeExp(int count, const SourcePosition& position)
    : entries_(static_cast<std::size_t>(std::max(count, 0))), position_(position) {}

CompositeExp::~CompositeExp() {
  for (ExpressionImp* entry : entries_.view()) deleteExpression(entry);
}

void CompositeExp::visitSubExpressions(ExpressionVisitor& visitor) {
  // By index: a visitor may change the node's entries while it walks them.
  ogm::withStackSpace([&] {
    // The size is read again on each pass and no pointer into the list is held, so entries
    // appended during the walk are visited too, even if the list moved to a larger block.
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (ExpressionImp* entry = entries_[i]) entry->accept(visitor);
  });
}

// On a bad index this throws before touching anything, and the caller still owns expression. The
// sign is tested first because a negative i would wrap in the cast.
void CompositeExp::setSubExpression(int i, ExpressionImp* expression) {
  if (i < 0 || static_cast<std::size_t>(i) >= entries_.size()) throw std::out_of_range("no such sub-expression");
  ExpressionImp*& entry = entries_[static_cast<std::size_t>(i)];
  // Storing the pointer that is already there must not delete it, or the entry would be left
  // dangling.
  if (entry != expression) deleteExpression(entry);
  entry = expression;
}

// Stops at the first entry that refers to a parameter; an empty list, or one with only null
// entries, gives false.
bool CompositeExp::anyRefersToParameter() const {
  return ogm::withStackSpace([&] {
    const std::span<ExpressionImp* const> entries = entries_.view();
    return std::any_of(entries.begin(), entries.end(),
                       [](const ExpressionImp* entry) { return entry != nullptr && entry->refersToParameter(); });
  });
}

void ListExp::accept(ExpressionVisitor& visitor) { visitor.visitListExp(*this); }
const DataType& ListExp::dataType() { return SharedListType(); }

void ArrayExp::accept(ExpressionVisitor& visitor) { visitor.visitArrayExp(*this); }
const DataType& ArrayExp::dataType() { return SharedArrayType(); }

void TupleExp::accept(ExpressionVisitor& visitor) { visitor.visitTupleExp(*this); }

// Up to kShapeTableArity elements the type is looked up by the current count, so it cannot go
// stale. Beyond that the cached type is compared with the count: a tuple typed at 20 elements and
// then pushed to 21 is given a new type, which replaces the one earlier returned references point
// at.
const DataType& TupleExp::dataType() {
  const auto n = static_cast<unsigned>(entries().size());
  if (n <= kShapeTableArity) return SharedPolymorphicTupleType(n);
  // Elements pushed after the type was made make it again.
  if (cachedType_->GetTypeCode() == tcUndefined || cachedType_->GetTupleSize() != static_cast<int>(n))
    cachedType_ = MakePolymorphicTupleTypeFrom(n, 1);
  return cachedType_;
}

void RecordExp::accept(ExpressionVisitor& visitor) { visitor.visitRecordExp(*this); }

const DataType& RecordExp::dataType() {
  if (cachedType_->GetTypeCode() != tcUndefined) return cachedType_;
  RecordFieldMap fieldTypes;
  uint32_t i = 0;
  // The map iterates by name, so the variables follow name order and not the order of the entries.
  // Adding b and then a gives a:'1 and b:'2, while the entries stay b, a; never pair variable 'i
  // with entry i here.
  for (const auto& field : fields_) fieldTypes.emplace(field.first, NewVariable(++i));
  // The assignment checks that the type does not contain its own handle; it
  // throws "Recursive data type detected!" and leaves Undefined when it does.
  cachedType_ = MakeExactRecordTypeFrom(fieldTypes);
  return cachedType_;
}

// When this returns false the expression has not been taken over and remains the caller's to
// delete. On success the cached type is dropped, because one new name can renumber the variables
// of the fields after it.
bool RecordExp::addField(const kvuStdString& name, ExpressionImp* expression) {
  if (!fields_.emplace(name, expression).second) return false;
  append(expression);
  cachedType_ = UndefinedDataType;
  return true;
}

ClosureExp::ClosureExp(int count, ExpressionImp* const* arguments, const SourcePosition& position)
    : CompositeExp(arguments != nullptr ? count : 0, position) {
  // The copy length is entryCount() and not count: a null array or a negative count has already
  // made the list empty, so nothing is read from arguments.
  std::copy_n(arguments, entryCount(), entryPointer());
}

void ClosureExp::accept(ExpressionVisitor& visitor) { visitor.visitClosureExp(*this); }
const DataType& ClosureExp::dataType() { return SharedPolymorphicFunctionType(static_cast<unsigned>(entryCount())); }

FunctionExp::FunctionExp(int count, std::string_view name, ExpressionImp* const* arguments,
                         const SourcePosition& position)
    : ClosureExp(count, arguments, position), name_(name) {}

void FunctionExp::accept(ExpressionVisitor& visitor) { visitor.visitFunctionExp(*this); }

// The type is the definition's, whatever the number of arguments written in the call, so a wrong
// argument count does not show here.
const DataType& FunctionExp::dataType() {
  if (definition() == nullptr) throw NameException(3, kUnboundFunction);
  return definition()->dataType();
}

int FunctionExp::typeFlags() const {
  if (definition() == nullptr) throw NameException(2, kUnboundFunction);
  return definition()->typeFlags();
}

// The base constructor stores the arguments first, which puts the function at the last index. For
// f(a, b) the entries are a, b, f, and dataType subtracts one from the three to get the type for
// two arguments.
ApplicationExp::ApplicationExp(int count, ExpressionImp* function, ExpressionImp* const* arguments,
                               const SourcePosition& position)
    : ClosureExp(count, arguments, position) {
  append(function);
}

void ApplicationExp::accept(ExpressionVisitor& visitor) { visitor.visitApplicationExp(*this); }

const DataType& ApplicationExp::dataType() {
  return SharedFunctionApplicationType(static_cast<unsigned>(entryCount() - 1));
}

void PartialApplicationExp::accept(ExpressionVisitor& visitor) { visitor.visitPartialApplicationExp(*this); }

// For f(a, _, c) the places are a, null, c: placeCount_ is 3 and the bits are 1, 0, 1. The bits
// must be taken before the partition, which turns places into a, c, null and loses where the hole
// was. The partition is stable so that the arguments keep their written order, and the entries end
// up as a, c, f.
PartialApplicationExp* makePartialApplication(ExpressionImp* function, std::vector<ExpressionImp*>& places,
                                              const SourcePosition& position) {
  auto* node = new PartialApplicationExp(position);
  node->placeCount_ = static_cast<int32_t>(places.size());
  node->suppliedPlaces_.resize(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) node->suppliedPlaces_[i] = places[i] != nullptr;
  std::stable_partition(places.begin(), places.end(), [](const ExpressionImp* place) { return place != nullptr; });
  for (ExpressionImp* place : places) {
    if (place == nullptr) break;
    node->append(place);
  }
  node->append(function);
  // With more places than the shared table covers, type_ keeps its initial Undefined.
  if (places.size() <= kShapeTableArity)
    GetApplicationResultType(SharedPolymorphicFunctionType(static_cast<unsigned>(places.size())), node->type_,
                             node->suppliedPlaces_);
  return node;
}

OperatorExp::OperatorExp(int count, char op, DataType& type, const SourcePosition& position)
    : ClosureExp(EmptyEntries{}, count, position), op_(op), type_(std::move(type)) {}

// The selectors finish the node in their own constructor bodies: they append the operands, build a
// type from the field name or path, and hand it to setDataType. Until then type_ is Undefined.
OperatorExp::OperatorExp(const SourcePosition& position) : ClosureExp(EmptyEntries{}, 0, position), op_(0) {}

void OperatorExp::accept(ExpressionVisitor& visitor) { visitor.visitOperatorExp(*this); }

void OperatorExp::setDataType(DataType& type) { type_ = std::move(type); }

void UnaryOpExp::accept(ExpressionVisitor& visitor) { visitor.visitUnaryOpExp(*this); }
void PostfixUnaryOpExp::accept(ExpressionVisitor& visitor) { visitor.visitPostfixUnaryOpExp(*this); }
void BinaryOpExp::accept(ExpressionVisitor& visitor) { visitor.visitBinaryOpExp(*this); }
void TernaryOpExp::accept(ExpressionVisitor& visitor) { visitor.visitTernaryOpExp(*this); }

RecordSelectorExp::RecordSelectorExp(ExpressionImp* record, kvuStdString&& fieldName, const SourcePosition& position)
    : OperatorExp(position), fieldName_(std::move(fieldName)) {
  appendOperand(record);
  // ( RecordX[f:'1]['2] -> '1 )
  DataType type = FreshFunctionType(1);
  RecordFieldMap field;
  // Use the member here: the parameter fieldName has already been moved from. The slots below are
  // written in a fresh clone, since writing to the shared function type would change it for every
  // node that announces it.
  field.emplace(fieldName_, NewVariable(1));
  type->GetArgumentType(1).assign(MakeRecordType(field, 2));
  type->GetArgumentType(0) = NewVariable(1);
  setDataType(type);
}

void RecordSelectorExp::accept(ExpressionVisitor& visitor) { visitor.visitRecordSelectorExp(*this); }

RecordUpdateSelectorExp::RecordUpdateSelectorExp(ExpressionImp* record, const std::vector<kvuStdString>& path,
                                                 ExpressionImp* value, const SourcePosition& position)
    : OperatorExp(position), path_(path) {
  appendOperand(record);
  appendOperand(value);
  // ( R * '1 -> R ), R the records nested along the path, the innermost
  // holding the new value's type '1; link i's rest is 'i+1.
  DataType type = FreshFunctionType(2);
  type->GetArgumentType(2) = NewVariable(1);
  DataType nested = NewVariable(1);
  // Built from the innermost field outwards. For the path a, b the first pass makes a record with
  // b:'1 and rest '3, the second wraps it in a record with a and rest '2. The rests start at '2,
  // so they never clash with the value's '1. An empty path leaves plain '1 for the record.
  for (std::size_t i = path_.size(); i > 0; --i) {
    RecordFieldMap field;
    field.emplace(path_[i - 1], nested);
    nested.assign(MakeRecordType(field, static_cast<uint32_t>(i + 1)));
  }
  // Argument and result get the same nested type, rest variables included, so the fields outside
  // the path carry over into the result.
  type->GetArgumentType(1) = nested;
  type->GetArgumentType(0) = nested;
  setDataType(type);
}

void RecordUpdateSelectorExp::accept(ExpressionVisitor& visitor) { visitor.visitRecordUpdateSelectorExp(*this); }

TupleUpdateSelectorExp::TupleUpdateSelectorExp(ExpressionImp* tuple, const std::vector<int32_t>& path,
                                               ExpressionImp* value, const SourcePosition& position)
    : OperatorExp(position), path_(path) {
  appendOperand(tuple);
  appendOperand(value);
  // ( T * '1 -> T ), T the open tuples nested along the path: link i an
  // open tuple of path[i] variables whose element path[i] holds link i + 1.
  DataType type = FreshFunctionType(2);
  type->GetArgumentType(2) = NewVariable(1);
  DataType nested = NewVariable(1);
  uint32_t k = 2;
  for (std::size_t i = path_.size(); i > 0; --i) {
    const int32_t element = path_[i - 1];
    // A number out of range abandons the links built so far: the tuple argument and the result
    // both become Undefined. The check also keeps the casts to unsigned and the index element - 1
    // valid.
    if (element < 1 || element > kMaxElementNumber) {
      nested = UndefinedDataType;
      break;
    }
    DataType link = MakePolymorphicOpenTupleTypeFrom(static_cast<unsigned>(element), k);
    DataType& slot = link->GetTupleElementType(static_cast<unsigned>(element - 1));
    // Compared by address, because this is the shared Undefined handle itself; assigning nested
    // through it would change Undefined for all its users.
    if (&slot == &UndefinedDataType) {
      nested = UndefinedDataType;
      break;
    }
    slot = nested;
    nested = std::move(link);
    // Moves k past the numbers this link used, so that no two links share a variable. For the path
    // 2, 3 the inner tuple of three starts at '2 and its third element takes '1; k then becomes 6,
    // where the outer tuple of two starts, its second element taking the inner tuple.
    k += static_cast<uint32_t>(element) + 1;
  }
  type->GetArgumentType(1) = nested;
  type->GetArgumentType(0) = nested;
  setDataType(type);
}

void TupleUpdateSelectorExp::accept(ExpressionVisitor& visitor) { visitor.visitTupleUpdateSelectorExp(*this); }

MainDBExp::MainDBExp(const std::vector<kvuStdString>& parameterNames, const SourcePosition& position)
    : ClosureExp(EmptyEntries{}, static_cast<int>(parameterNames.size()), position), parameterNames_(parameterNames) {
  // Two names a and b give four entries: null, null, a, b. Code that indexes the entries must skip
  // the leading nulls, as the walks in CompositeExp do.
  for (const kvuStdString& name : parameterNames_) append(new NameRefExp(name.view(), position));
}

void MainDBExp::accept(ExpressionVisitor& visitor) { visitor.visitMainDBExp(*this); }

SqlQueryDBExp::SqlQueryDBExp(const std::vector<kvuStdString>& parameterNames, bool typed,
                             const SourcePosition& position)
    : MainDBExp(parameterNames, position), typed_(typed) {}

void SqlQueryDBExp::accept(ExpressionVisitor& visitor) { visitor.visitSqlQueryDBExp(*this); }

// Later texts are ignored, so for a query made of several pieces the engine is asked about the
// first one only.
kvuStdString SqlQueryDBExp::sqlText() const { return sqlTexts_.empty() ? kvuStdString() : sqlTexts_.front(); }

void SqlQueryDBExp::resolveResultType(FenuParserEngineInterface& engine) {
  if (resolved_) return;
  // Set before the engine is asked, so a node asks at most once and a refused typing is not tried
  // again.
  resolved_ = true;
  if (typed_) {
    DataType answer;
    if (engine.queryResultType(answer, sqlText(), parameterNames()) &&
        answer->GetTypeCode() == tcFunction) {
      // The result type must be copied out before the next line moves answer away.
      resultType_ = answer->GetArgumentType(0);
      queryFunctionType_ = std::move(answer);
      return;
    }
  }
  resultType_ = SharedUntypedQueryType();
}

SqlFenuQueryDBExp::SqlFenuQueryDBExp(const std::vector<kvuStdString>& pieces,
                                     const std::vector<ExpressionImp*>& expressions,
                                     const std::vector<kvuStdString>& parameterNames, bool typed,
                                     const SourcePosition& position)
    : SqlQueryDBExp(parameterNames, typed, position) {
  sqlTexts() = pieces;
  embedded_.reserve(expressions.size());
  for (ExpressionImp* expression : expressions) embedded_.push_back(EmbeddedExpression{expression, {}, 0});
}

// The embedded expressions are not entries, so the CompositeExp destructor, which runs after this
// one, does not reach them. An expression must never be in both places, or it would be deleted
// twice.
SqlFenuQueryDBExp::~SqlFenuQueryDBExp() {
  for (EmbeddedExpression& embedded : embedded_) deleteExpression(embedded.expression);
}

void SqlFenuQueryDBExp::accept(ExpressionVisitor& visitor) { visitor.visitSqlFenuQueryDBExp(*this); }

kvuStdString positionText(const ExpressionImp& expression) {
  const SourcePosition* position = expression.sourcePosition();
  if (position == nullptr || position->line == 0) return kvuStdString();
  kvuStdString text = "[Line:";
  text += kvu::intToString(position->line);
  text += ":";
  text += kvu::intToString(position->column);
  text += "]";
  return text;
}

}  // namespace FENU_Parser
