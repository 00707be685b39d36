
/*
 * Turns parsed expression nodes into the cells the evaluator runs. The visitor makes the cell of a
 * single node, either a finished value or a shell with empty argument places. The context then
 * fixes the type of each sub-expression, builds its cell and moves it into its parent's shell.
 * Control runs from buildCell through shellOf to fillShell, or to buildWithoutShell for list
 * literals and switches, and comes back to buildCell for nested parts. Nested fills share one list
 * of pending shells, so each call may touch only the entries above its own base.
 */
#include "fenucore/interpreter/GraphBuilderExpressions.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/TransactionCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/interpreter/GraphBuilderMessages.h"
#include "fenucore/interpreter/GraphBuilderTypes.h"
#include "fenucore/interpreter/NamedExpEnumerator.h"
#include "fenucore/libraries/core/Conditionals.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/ExpressionVisitor.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeChecker.h"
#include "fenucore/types/TypeCode.h"
#include "fenucore/util/StackLevels.h"

namespace FENU_Interpreter {

using FENU_DataTypes::DataType;
using FENU_Evaluator::EvCell;
using namespace FENU_Parser;

namespace {

constexpr FENU_DataTypes::cTypeCode kFunctionCode = 0x100001;

bool isFunctionType(const DataType& type) { return type->GetTypeCode() == kFunctionCode; }
// Both mask bits must be set, and the sign test keeps out negative codes, whose high bits could
// match the mask by accident. For example 0x100025 passes, while 0x100001 fails because bit 0x20
// is clear.
bool isRecordType(const DataType& type) {
  const FENU_DataTypes::cTypeCode code = type->GetTypeCode();
  return code >= 0 && (code & 0x100020) == 0x100020;
}
bool isTupleType(const DataType& type) {
  const FENU_DataTypes::cTypeCode code = type->GetTypeCode();
  return code >= 0 && (code & 0x100010) == 0x100010;
}
// Both bounds are inclusive. The whole range lies below 0x100000, so a collection never passes the
// function, record or tuple tests.
bool isCollectionType(const DataType& type) {
  const FENU_DataTypes::cTypeCode code = type->GetTypeCode();
  return code >= 0x80000 && code <= 0x81FFF;
}

// The built-ins whose function-valued variant ("__" + name + "_fnc_") is
// called when the call's result is itself a function.
bool hasFunctionValuedVariant(const kvuStdString& name) {
  const std::string_view n = name.view();
  return n == "parallel" || n == "sequential" || n == "echoSilent" || n == "echoOff";
}

// Builds a cell in a one-cell pool block and hands it to the caller as a raw pointer. Cell must
// fit in that block.
template <class Cell, class... Arguments>
EvCell* poolCell(Arguments&&... arguments) {
  void* memory = FENU_Evaluator::allocateCells<1>();
  try {
    return new (memory) Cell(std::forward<Arguments>(arguments)...);
  } catch (...) {
    // No object exists when the constructor has thrown, so only the memory goes back to the pool.
    FENU_Evaluator::freeCells<1>(memory);
    throw;
  }
}

// The cell of one node: a value, or the shell of a composite whose
// sub-cells the context fills. Nodes without a visit here have no cell.
class GraphBuilderExpressionVisitor final : public DefaultExpressionVisitor_Full {
 public:
  // The type is kept by reference and must outlive the visitor; shellOf uses the visitor within a
  // single call.
  GraphBuilderExpressionVisitor(DefinitionCellBuilder& definitions, const DataType& type)
      : definitions_(definitions), type_(type) {}

  // The cell made, now the caller's; null when none.
  EvCell* take() noexcept { return result_.release(); }

  // Leaves the result null, which sends buildExpressionCell on to buildWithoutShell.
  void visitExpressionImp(ExpressionImp&) override {}
  void visitBoolConstExp(BoolConstExp& e) override { result_.reset(poolCell<FENU_Evaluator::EvBoolCell>(e.value())); }
  void visitIntConstExp(IntConstExp& e) override {
    result_.reset(poolCell<FENU_Evaluator::EvIntegerCell>(e.value()));
  }
  void visitFloatConstExp(FloatConstExp& e) override {
    result_.reset(poolCell<FENU_Evaluator::EvFloatCell>(e.value()));
  }
  void visitStringConstExp(StringConstExp& e) override {
    result_.reset(poolCell<FENU_Evaluator::EvStringCell>(e.value().view()));
  }
  void visitNilConstExp(NilConstExp&) override { result_.reset(FENU_Evaluator::newNilCell()); }
  void visitSqlCommandDBExp(SqlCommandDBExp& e) override {
    result_.reset(FENU_Evaluator::newSQLCommandCell(e.commandText()));
  }
  void visitRecordExp(RecordExp& e) override {
    // The type decides the kind of shell, and fillShell uses the same test to choose its way of
    // filling. With any other type the node gets no shell.
    if (isRecordType(type_))
      result_.reset(FENU_Evaluator::newStaticRecordCell(static_cast<uint16_t>(e.subExpressionCount())));
  }
  void visitTupleExp(TupleExp& e) override {
    if (isTupleType(type_))
      result_.reset(FENU_Evaluator::newStaticTupleCell(static_cast<uint16_t>(e.subExpressionCount())));
  }
  void visitRecordUpdateSelectorExp(RecordUpdateSelectorExp& e) override {
    result_.reset(FENU_Evaluator::newRecordAttributeUpdaterCell(e.path()));
  }
  void visitTupleUpdateSelectorExp(TupleUpdateSelectorExp& e) override {
    result_.reset(FENU_Evaluator::newTupleAttributeUpdaterCell(e.path()));
  }
  void visitApplicationExp(ApplicationExp& e) override {
    // One sub-expression is not counted as an argument: with three sub-expressions the cell is
    // requested for 2 arguments, while fillShell still moves all three into places 0 to 2.
    result_.reset(newApplicationCell(static_cast<uint32_t>(e.subExpressionCount() - 1), options()));
  }
  void visitPartialApplicationExp(PartialApplicationExp& e) override {
    // The size is the number of places, not of sub-expressions, because fillShell later spreads
    // the supplied cells over the places.
    result_.reset(newPartialApplicationShell(static_cast<uint32_t>(e.placeCount()), options()));
  }
  void visitUnaryOpExp(UnaryOpExp& e) override {
    builtin(FENU_Evaluator::newPrefixOperatorCell(e.op(), type_), e, "a prefix operator");
  }
  void visitPostfixUnaryOpExp(PostfixUnaryOpExp& e) override {
    builtin(FENU_Evaluator::newPostfixOperatorCell(e.op(), type_), e, "a postfix operator");
  }
  // The operator's written form ("<=", "&&"), as the lexer reads it, names
  // the built-in; the one-character code inside the tree does not.
  void visitBinaryOpExp(BinaryOpExp& e) override {
    builtin(FENU_Evaluator::newBinaryOperatorCell(Lexer::operatorText(e.op()), type_), e, "an operator");
  }
  // if; a switch (operator '@') is built from its parts by the context.
  void visitTernaryOpExp(TernaryOpExp& e) override {
    if (e.op() == '?') builtin(FENU_Evaluator::newSystemIfSwitchCell('?', type_), e, "if");
  }
  // The record, argument 0, is built by the context; argument 1 is the
  // field name, fixed here.
  void visitRecordSelectorExp(RecordSelectorExp& e) override {
    // The minimum of 2 matters because place 1 is written below: with one sub-expression, max(1,
    // 2) = 2 places are demanded.
    builtin(FENU_Evaluator::newBuiltinFunctionCell("__get_record_element__", type_), e, "a record selector", 2);
    if (result_ == nullptr) return;
    EvCell* name = poolCell<FENU_Evaluator::EvStringCell>(e.fieldName().view());
    EvCell::moveTo(name, result_->payloadPointer<EvCell>()[1]);
  }
  void visitSqlQueryDBExp(SqlQueryDBExp& e) override {
    result_.reset(FENU_Evaluator::newQueryCell(e.sqlText(), e.parameterNames(), type_));
  }
  // The parser refuses expressions embedded in SQL text; one that reaches
  // the builder anyway is refused the same way, never sent as a cut text.
  void visitSqlFenuQueryDBExp(SqlFenuQueryDBExp&) override {
    throw NameException(13, 2, kvuStdString("expression embedded in SQL text"));
  }
  // Throws instead of leaving the result null, so the build stops here with its own error.
  void visitTransactionExp(TransactionExp&) override { throw GraphBuildingException(1, 1); }
  void visitNameRefExp(NameRefExp& e) override;
  void visitFunctionExp(FunctionExp& e) override;

 private:
  uint16_t options() const { return definitions_.evaluatorOptions(); }
  // Takes a built-in cell from the catalog (null: the node has none). Its
  // block must hold the node's arguments, and at least the arguments the
  // node fixes itself, before the context fills it.
  void builtin(EvCell* cell, const ExpressionImp& e, const char* what, int32_t minimum = 0);

  DefinitionCellBuilder& definitions_;
  const DataType& type_;
  // Owns the cell until take() hands it over, so an exception in the middle of a visit releases
  // it.
  OwnedCell result_;
};

void GraphBuilderExpressionVisitor::visitNameRefExp(NameRefExp& e) {
  NameDefinition* definition = e.definition();
  // A name without a definition, or a definition without a cell, yields no cell here; the caller
  // sees null. visitFunctionExp throws when the definition has no cell.
  if (definition == nullptr) return;
  EvCell* cell = definitions_.buildDefinitionCell(*definition, type_);
  if (cell == nullptr) return;
  // Only the final NamedExpDefinition says it is one: no dynamic_cast,
  // which compares class names for every other definition.
  if (definition->isNamedExpression()) {
    auto* named = static_cast<NamedExpDefinition*>(definition);
    registerNamedExpression(*named);
    // A local named expression is read from its slot of the enclosing
    // function's wrapper, which the build cache fills.
    result_.reset(isModuleLevel(*named)
                      ? FENU_Evaluator::newNamedExpReferenceCell(cell)
                      : FENU_Evaluator::newExtendedArgumentCell(static_cast<uint32_t>(named->index())));
  } else if (definition->isParameter()) {
    // A parameter's cell is itself the value of the reference, so it becomes the result directly,
    // without a reference cell around it.
    result_.reset(cell);
  } else {
    result_.reset(FENU_Evaluator::newFunctionReferenceCell(cell));
  }
}

void GraphBuilderExpressionVisitor::builtin(EvCell* cell, const ExpressionImp& e, const char* what,
                                            int32_t minimum) {
  // Ownership is taken before the checks, so the throw below releases the cell.
  result_.reset(cell);
  if (cell == nullptr) return;
  // A binary operator with two sub-expressions needs 2 places. When nothing is needed, a zero
  // payload is accepted, which allows calls without arguments.
  const int32_t needed = std::max(e.subExpressionCount(), minimum);
  if (cell->argumentCount() < needed || (needed > 0 && cell->payload() == 0))
    throw kvu::Exception(kvuStdString("Graph builder: the catalog's cell for ") + what + " has fewer than " +
                         std::to_string(needed).c_str() + " argument places!");
}

// Chooses between three kinds of call: a system function comes from the catalog, a parameter or
// named expression holds a function value found at run time, and any other definition is called
// through its own cell.
void GraphBuilderExpressionVisitor::visitFunctionExp(FunctionExp& e) {
  NameDefinition* definition = e.definition();
  if (definition == nullptr) return;
  if (definition->isSystemFunction()) {
    kvuStdString name = definition->name();
    // Argument type 0 is the result type and is read only once type_ is known to be a function. A
    // call of "parallel" that returns a function thus looks up "__parallel_fnc_".
    if (hasFunctionValuedVariant(name) && isFunctionType(type_) && isFunctionType(type_->GetArgumentType(0)))
      name = kvuStdString("__") + name + "_fnc_";
    builtin(FENU_Evaluator::newBuiltinFunctionCell(name, type_), e, "a call");
    return;
  }
  const auto arity = static_cast<uint32_t>(e.subExpressionCount());
  checkBuiltArity(arity, "a call");
  EvCell* body = definitions_.buildDefinitionCell(*definition, type_);
  // A call cannot do without its target, so a missing cell is an error here and not a null result.
  if (body == nullptr) throw GraphBuildingException(2, 1);
  if (definition->isParameter() || definition->isNamedExpression()) {
    // The function is a value; the call owns the expression that gives it.
    OwnedCell value(definition->isNamedExpression() ? FENU_Evaluator::newNamedExpReferenceCell(body) : body);
    result_.reset(newCallCell(CallCellKind::Dynamic, *value, arity, options()));
    // Gives back only the block and leaves the contents alone, since the call cell now owns them;
    // releasing the cell in full would take them from the call. If newCallCell throws, value still
    // owns everything.
    FENU_Evaluator::freeCells<1>(value.release());
    return;
  }
  result_.reset(newCallCell(e.isTailCall() ? CallCellKind::TailCall : CallCellKind::Plain, *body, arity, options()));
}

}  // namespace

// Cell shapes are chosen from concrete type codes, so a polymorphic function type is refused. The
// refusal comes before the reset and leaves the checker as it was.
GraphBuilderContext::GraphBuilderContext(DefinitionCellBuilder& definitions, TypeChecker& checker,
                                         const DataType& functionType)
    : definitions_(definitions), checker_(checker) {
  if (!functionType->IsEssentiallyNonPolymorphic()) throw NameException(8, -1);
  checker_.reset();
}

// Entry point for the nested builds too: the type is settled first, because both the choice of
// shell and the types of the sub-expressions depend on it.
EvCell* GraphBuilderContext::buildCell(ExpressionImp& expression, const DataType& expected) {
  const DataType type = buildTypeOf(checker_, expression, expected);
  return buildExpressionCell(expression, type);
}

// Takes the type as settled and does not ask the checker about this node again. The result is null
// when the expression has no cell.
EvCell* GraphBuilderContext::buildExpressionCell(ExpressionImp& expression, const DataType& type) {
  if (EvCell* shell = shellOf(expression, type)) return fillShell(shell, expression, type);
  return buildWithoutShell(expression, type);
}

// The caller owns the returned shell. Only non-null shells are counted, once each, before they are
// filled.
EvCell* GraphBuilderContext::shellOf(ExpressionImp& expression, const DataType& type) {
  GraphBuilderExpressionVisitor visitor(definitions_, type);
  expression.accept(visitor);
  EvCell* shell = visitor.take();
  if (shell != nullptr) definitions_.countBuiltCell();
  return shell;
}

// A switch carries a function type, which is outside the collection range, so testing collections
// first does not hide it.
EvCell* GraphBuilderContext::buildWithoutShell(ExpressionImp& expression, const DataType& type) {
  if (isCollectionType(type)) return buildCollectionCell(expression, type);
  if (auto* switchExpression = dynamic_cast<SwitchExp*>(&expression)) return buildSwitchCell(*switchExpression, type);
  return nullptr;
}

namespace {

// Element cells built so far, released unless a factory took them over.
struct BuiltElements {
  std::vector<EvCell*> cells;
  ~BuiltElements() {
    for (EvCell* cell : cells) EvCell::releaseAndFree(cell);
  }
};

}  // namespace

EvCell* GraphBuilderContext::buildCollectionCell(ExpressionImp& expression, const DataType& type) {
  const FENU_DataTypes::cTypeCode code = type->GetTypeCode();
  auto* list = dynamic_cast<ListExp*>(&expression);
  // Only list literals typed as a list or an array are built; other collection types give null.
  if (list == nullptr || (code != FENU_DataTypes::tcList && code != FENU_DataTypes::tcArray)) return nullptr;
  const DataType& elementType = type->GetElementType();
  BuiltElements built;
  // With the space reserved, push_back cannot reallocate and throw, so no element cell is lost
  // between being built and being recorded.
  built.cells.reserve(list->elements().size());
  bool allConstant = true;
  for (ExpressionImp* element : list->elements()) {
    EvCell* cell = element != nullptr ? ogm::withStackSpace([&] { return buildCell(*element, elementType); })
                                      : nullptr;
    // The elements built before this one are released by the destructor of built.
    if (cell == nullptr) return nullptr;
    built.cells.push_back(cell);
    // A single non-constant element clears the flag for good; an empty list keeps it true.
    allConstant = allConstant && element->isConstant();
  }
  EvCell* cell = code == FENU_DataTypes::tcList ? FENU_Evaluator::newListLiteralCell(built.cells, allConstant)
                                                 : FENU_Evaluator::newArrayCellFromCells(built.cells, allConstant);
  // The factory has taken over the element cells. Without this the destructor would release them a
  // second time.
  built.cells.clear();
  return cell;
}

// Expects three parts: the selector, a list of value groups and a list of results. Any other shape
// throws before a cell is built.
EvCell* GraphBuilderContext::buildSwitchCell(SwitchExp& expression, const DataType& type) {
  const FENU_Evaluator::UnifiedLibrary* catalog = FENU_Evaluator::currentFunctionCatalog();
  ExpressionImp* const* subs = expression.subExpressions();
  if (catalog == nullptr || !isFunctionType(type) || expression.subExpressionCount() != 3 || subs == nullptr)
    throw kvu::Exception(11, 2);
  auto* groups = dynamic_cast<ListExp*>(subs[1]);
  auto* results = dynamic_cast<ListExp*>(subs[2]);
  if (subs[0] == nullptr || groups == nullptr || results == nullptr) throw kvu::Exception(11, 2);
  auto build = [&](ExpressionImp* part, const DataType& partType) -> EvCell* {
    if (part == nullptr) return nullptr;
    return ogm::withStackSpace([&] { return buildCell(*part, partType); });
  };

  FENU_Libraries::SwitchBuilder cell(*catalog, type);
  cell.setSelector(build(subs[0], type->GetArgumentType(1)));
  // The groups are a list of lists, so the value type is two element types down.
  const DataType& valueType = type->GetArgumentType(2)->GetElementType()->GetElementType();
  int32_t group = 0;
  for (ExpressionImp* values : groups->elements()) {
    auto* groupValues = dynamic_cast<ListExp*>(values);
    if (groupValues == nullptr) throw kvu::Exception(11, 2);
    // With the groups [[1, 2], [3]], the values 1 and 2 are added under group 0 and 3 under group
    // 1, and finish receives 2.
    for (ExpressionImp* value : groupValues->elements()) cell.addCaseValue(group, build(value, valueType));
    ++group;
  }
  const DataType& resultType = type->GetArgumentType(3)->GetElementType();
  for (ExpressionImp* result : results->elements()) cell.addResult(build(result, resultType));
  return cell.finish(groups->elements().size());
}

namespace {

// Argument type 0 of a function is its result, so sub-expression 0 has argument type 1, whereas
// tuple elements count from 0. The type must be one of these two.
const DataType& subTypeOf(const DataType& type, int i) {
  return isFunctionType(type) ? type->GetArgumentType(static_cast<unsigned>(i) + 1)
                              : type->GetTupleElementType(static_cast<unsigned>(i));
}

}  // namespace

EvCell* GraphBuilderContext::fillShell(EvCell* shellCell, ExpressionImp& expression, const DataType& type) {
  // Takes ownership at once, so every throw below releases the shell.
  OwnedCell shell(shellCell);
  const int n = expression.subExpressionCount();
  // A negative count marks a cell with nothing to fill, which is already complete.
  if (n < 0) return shell.release();
  if (isRecordType(type)) {
    auto& record = dynamic_cast<RecordExp&>(expression);
    auto& cell = dynamic_cast<FENU_Evaluator::EvStaticRecordCell_v2&>(*shell);
    // Records are filled by field name and not by position, so they stay out of the chain below.
    for (const auto& [name, field] : record.fields()) {
      DataType* fieldType = type->GetFieldType(name);
      EvCell* built = fieldType != nullptr && field != nullptr ? buildSubCell(*field, *fieldType) : nullptr;
      if (built == nullptr) throw kvu::Exception(11, 1);
      cell.setElement(name, built);
    }
    return shell.release();
  }
  // A chain of first sub-expressions (1 + 2 + 3 ..., f(g(h(x), 1), 2)) is
  // gone down in this loop, an entry per level on the builder's list instead
  // of native stack: each shell waits for its first sub-cell, then gets the
  // others. Builds of the other sub-cells stack their own chains above.
  std::vector<PendingShell>& chain = pendingShells_;
  const kvu::StackLevels levels(chain);
  // Outer calls may have entries waiting on the same list. Those below base are theirs and must
  // stay untouched.
  const std::size_t base = levels.base();
  chain.push_back({std::move(shell), &expression, type});
  EvCell* first = nullptr;
  for (;;) {
    // This reference is dead after the push_back or the nested build below, since either may
    // reallocate the list; each round fetches it anew.
    PendingShell& at = chain.back();
    // Only the starting entry can have no sub-expressions, as deeper ones are pushed only with at
    // least one. first then stays null.
    if (at.expression->subExpressionCount() == 0) break;
    ExpressionImp* const* subs = at.expression->subExpressions();
    ExpressionImp* sub = subs != nullptr ? subs[0] : nullptr;
    if (sub == nullptr) throw kvu::Exception(11, 2);
    DataType subType = buildTypeOf(checker_, *sub, subTypeOf(at.type, 0));
    OwnedCell subShell(shellOf(*sub, subType));
    // Only shells with sub-expressions go on the chain. Leaves and records are finished by a
    // nested fillShell, and a node without a shell goes to buildWithoutShell.
    if (subShell != nullptr && sub->subExpressionCount() > 0 && !isRecordType(subType)) {
      chain.push_back({std::move(subShell), sub, std::move(subType)});
      continue;
    }
    first = ogm::withStackSpace([&] {
      return subShell != nullptr ? fillShell(subShell.release(), *sub, subType) : buildWithoutShell(*sub, subType);
    });
    if (first == nullptr) throw kvu::Exception(11, 2);
    break;
  }
  // Back up the chain, innermost first; each level leaves the list before
  // its other sub-cells stack theirs.
  for (;;) {
    // For 1 + 2 + 3 the inner sum comes off first and receives 1 and 2; it then becomes first and
    // goes into place 0 of the outer sum, followed by 3 in place 1.
    PendingShell at = std::move(chain.back());
    chain.pop_back();
    const int count = at.expression->subExpressionCount();
    EvCell* subCells = at.shell->payloadPointer<EvCell>();
    ExpressionImp* const* subs = at.expression->subExpressions();
    if (first != nullptr) EvCell::moveTo(first, subCells[0]);
    // Starts at 1 because place 0 was filled from the chain.
    for (int i = 1; i < count; ++i) {
      EvCell* built = subs != nullptr && subs[i] != nullptr ? buildSubCell(*subs[i], subTypeOf(at.type, i)) : nullptr;
      if (built == nullptr) throw kvu::Exception(11, 2);
      EvCell::moveTo(built, subCells[i]);
    }
    // The class is final, and a failing dynamic_cast compares class names.
    if (typeid(*at.expression) == typeid(PartialApplicationExp)) {
      const auto& partial = static_cast<const PartialApplicationExp&>(*at.expression);
      // The loop has put the supplied cells in places 0 to count - 1; this moves them to the
      // places they were supplied for. It must come after the last sub-cell is built and before
      // the cell is handed up.
      placePartialApplicationArguments(subCells, partial.suppliedPlaces(), static_cast<uint32_t>(count));
    }
    first = at.shell.release();
    // Back at the size found on entry, the cell just completed is the one this call was given.
    if (chain.size() == base) return first;
  }
}

// Passes on null when the expression has no cell; fillShell turns that into an exception.
EvCell* GraphBuilderContext::buildSubCell(ExpressionImp& expression, const DataType& type) {
  // One level down, on a new stack block when the native stack runs low.
  return ogm::withStackSpace([&] { return buildCell(expression, type); });
}

}  // namespace FENU_Interpreter
