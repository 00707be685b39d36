#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "fenucore/memory/SmallObjectPools.h"
#include "fenucore/parser/EntryList.h"
#include "fenucore/parser/ExpressionVisitor.h"
#include "fenucore/parser/OptionalText.h"
#include "fenucore/parser/TreeDeletion.h"
#include "fenucore/types/DataType.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

using FENU_DataTypes::DataType;
using kvu::kvuStdString;

class FenuParserEngineInterface;
class NameDefinition;

// Where a node was written: line from 1, column from 0 (the token's offset
// minus the offset of its line's start). Line 0 means unknown.
struct SourcePosition {
  int32_t line = 0;
  int32_t column = 0;
};

// The base of the syntax-tree expression nodes. Each node announces a
// shape type before type checking: a value type for literals and
// collections, and for a node that applies something to its
// sub-expressions a function type whose argument positions line up with
// them. A node owns its sub-expressions; deleting a tree of any depth uses
// constant native stack.
class ExpressionImp {
 public:
  ExpressionImp() = default;
  ExpressionImp(const ExpressionImp&) = delete;
  ExpressionImp& operator=(const ExpressionImp&) = delete;
  virtual ~ExpressionImp() = default;

  // A program's tree has about a node per token: nodes come from the
  // small-object pools.
  static void* operator new(std::size_t bytes) { return ogm::allocateSmallObject(bytes); }
  static void operator delete(void* node, std::size_t bytes) noexcept { ogm::freeSmallObject(node, bytes); }

  // Calls exactly the visitor's operation for the node's class.
  virtual void accept(ExpressionVisitor& visitor) = 0;
  // The announced type; not const because some nodes make it on first use
  // (that first call must happen before the tree is shared by threads).
  virtual const DataType& dataType() = 0;
  virtual int typeFlags() const { return 1; }
  // The first sub-expression entry, or null; entries may be empty.
  virtual ExpressionImp* const* subExpressions() const { return nullptr; }
  virtual ExpressionImp** subExpressions() { return nullptr; }
  virtual int subExpressionCount() const { return -1; }
  virtual bool isConstant() const { return false; }
  virtual bool isDbQuery() const { return false; }
  // Whether the value can depend on the enclosing function's arguments.
  virtual bool refersToParameter() const { return false; }
  virtual const SourcePosition* sourcePosition() const { return nullptr; }

  // The type a finished check settled for the node when it has no type
  // variables: it then holds wherever the node's definition is built, so the
  // graph build takes it (and clears it) instead of checking the node again.
  // Set and cleared only under the module loader's lock, as checks and builds.
  const DataType& checkedType() const { return checkedType_; }
  void setCheckedType(const DataType& type) { checkedType_ = type; }

 private:
  DataType checkedType_;
};

// Deletes a node and everything it owns in constant native stack. Every
// owner of a node (nodes, definitions, parsers) deletes through it.
inline void deleteExpression(ExpressionImp* expression) noexcept { deleteTreeObject(expression); }

class ConstantExp : public ExpressionImp {
 public:
  int typeFlags() const override { return 1; }
  bool isConstant() const override { return true; }
};

class BoolConstExp final : public ConstantExp {
 public:
  explicit BoolConstExp(bool value) : value_(value) {}
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;
  bool value() const { return value_; }

 private:
  bool value_;
};

class IntConstExp final : public ConstantExp {
 public:
  explicit IntConstExp(int64_t value) : value_(value) {}
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;
  int64_t value() const { return value_; }

 private:
  int64_t value_;
};

class FloatConstExp final : public ConstantExp {
 public:
  explicit FloatConstExp(double value) : value_(value) {}
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;
  double value() const { return value_; }

 private:
  double value_;
};

class StringConstExp final : public ConstantExp {
 public:
  // Takes the text over, leaving the caller's empty.
  explicit StringConstExp(kvuStdString&& value) : value_(std::move(value)) {}
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;
  const kvuStdString& value() const { return value_; }

 private:
  kvuStdString value_;
};

class NilConstExp final : public ConstantExp {
 public:
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;  // List['1]
};

// A parameter's position inside its definition. Its type comes from the
// parameter's definition: asking the node itself is an error.
class ArgumentExp final : public ExpressionImp {
 public:
  explicit ArgumentExp(int16_t index) : index_(index) {}
  void accept(ExpressionVisitor& visitor) override;
  // Logs NameException 12 and throws it as a kvu::Exception.
  [[noreturn]] const DataType& dataType() override;
  bool refersToParameter() const override { return true; }
  int16_t index() const { return index_; }

 private:
  int16_t index_;  // from 1
};

// A name written in an expression; bound to its definition by the binder.
class NameRefExp final : public ExpressionImp {
 public:
  NameRefExp(std::string_view name, std::string_view qualifier, const SourcePosition& position);
  NameRefExp(std::string_view name, const SourcePosition& position);

  void accept(ExpressionVisitor& visitor) override;
  // The definition's; unbound: NameException 3 (sub-code 2).
  const DataType& dataType() override;
  // The definition's; unbound: NameException 2 (sub-code 2).
  int typeFlags() const override;
  bool refersToParameter() const override;
  const SourcePosition* sourcePosition() const override { return &position_; }

  const kvuStdString& name() const { return name_; }
  const kvuStdString& qualifier() const { return qualifier_.get(); }
  NameDefinition* definition() const { return definition_; }
  void setDefinition(NameDefinition* definition) { definition_ = definition; }

 private:
  kvuStdString name_;
  OptionalText qualifier_;  // the library written before "::"
  NameDefinition* definition_ = nullptr;  // not owned
  SourcePosition position_;
};

class DBSubExp : public ExpressionImp {};

// A command of a transaction.
class SqlCommandDBExp final : public DBSubExp {
 public:
  explicit SqlCommandDBExp(kvuStdString commandText) : commandText_(std::move(commandText)) {}
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;  // Bool
  const kvuStdString& commandText() const { return commandText_; }

 private:
  kvuStdString commandText_;
};

// A node with an ordered list of owned sub-expressions, entries possibly
// empty.
class CompositeExp : public ExpressionImp {
 public:
  // count empty entries.
  CompositeExp(int count, const SourcePosition& position);
  ~CompositeExp() override;

  const SourcePosition* sourcePosition() const override { return &position_; }

  // Every non-empty entry accepts the visitor, in list order; any depth of
  // tree is walked on stack blocks when the native stack runs low.
  void visitSubExpressions(ExpressionVisitor& visitor);

  // The stored entries, also for the nodes that announce none (lists,
  // arrays, records, queries).
  std::span<ExpressionImp* const> entries() const { return entries_.view(); }
  // Puts expression (owned) into entry i, deleting what was there.
  void setSubExpression(int i, ExpressionImp* expression);

 protected:
  ExpressionImp* const* entryPointer() const { return entries_.empty() ? nullptr : entries_.data(); }
  ExpressionImp** entryPointer() { return entries_.empty() ? nullptr : entries_.data(); }
  int entryCount() const { return static_cast<int>(entries_.size()); }
  // Whether a non-empty entry refers to a parameter.
  bool anyRefersToParameter() const;
  void append(ExpressionImp* expression) { entries_.push_back(expression); }

 private:
  EntryList entries_;
  SourcePosition position_;
};

// A list literal; its elements are the entries.
class ListExp : public CompositeExp {
 public:
  explicit ListExp(const SourcePosition& position) : CompositeExp(0, position) {}
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;  // List['1]
  virtual bool isArray() const { return false; }
  bool refersToParameter() const override { return anyRefersToParameter(); }

  // Appends an element (owned); also for arrays and tuples.
  void push(ExpressionImp* expression) { append(expression); }
  std::span<ExpressionImp* const> elements() const { return entries(); }
};

class ArrayExp final : public ListExp {
 public:
  using ListExp::ListExp;
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;  // Array['1]
  bool isArray() const override { return true; }
};

class TupleExp final : public ListExp {
 public:
  using ListExp::ListExp;
  void accept(ExpressionVisitor& visitor) override;
  // The shared closed tuple of '1 .. 'n up to 16 elements, else one made
  // for this node and kept.
  const DataType& dataType() override;
  ExpressionImp* const* subExpressions() const override { return entryPointer(); }
  ExpressionImp** subExpressions() override { return entryPointer(); }
  int subExpressionCount() const override { return entryCount(); }

 private:
  DataType cachedType_;
};

// A record literal: fields by name; the field expressions are also the
// entries, in the order they were added.
class RecordExp final : public CompositeExp {
 public:
  using FieldMap = std::map<kvuStdString, ExpressionImp*>;  // not owning

  explicit RecordExp(const SourcePosition& position) : CompositeExp(0, position) {}
  void accept(ExpressionVisitor& visitor) override;
  // The exact record giving the i-th field in name order the variable 'i;
  // made on first use and kept. std::runtime_error "Recursive data type
  // detected!" when the type would contain itself.
  const DataType& dataType() override;
  int subExpressionCount() const override { return static_cast<uint16_t>(fields_.size()); }
  bool refersToParameter() const override { return anyRefersToParameter(); }

  // False, changing nothing, when the name is already a field; otherwise
  // enters the field (expression owned) and forgets the cached type.
  bool addField(const kvuStdString& name, ExpressionImp* expression);
  const FieldMap& fields() const { return fields_; }

 private:
  FieldMap fields_;
  DataType cachedType_;
};

// A node that applies something to its entries; it announces the shared
// generic function type of its entry count (Undefined beyond the tables).
class ClosureExp : public CompositeExp {
 public:
  // The first count pointers of arguments (owned) become the entries; with
  // no array the list is empty.
  ClosureExp(int count, ExpressionImp* const* arguments, const SourcePosition& position);
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override;
  ExpressionImp* const* subExpressions() const override { return entryPointer(); }
  ExpressionImp** subExpressions() override { return entryPointer(); }
  int subExpressionCount() const override { return entryCount(); }
  bool refersToParameter() const override { return anyRefersToParameter(); }

 protected:
  // count empty entries.
  struct EmptyEntries {};
  ClosureExp(EmptyEntries, int count, const SourcePosition& position) : CompositeExp(count, position) {}
};

// A call of a named function; the entries are the arguments.
class FunctionExp final : public ClosureExp {
 public:
  FunctionExp(int count, std::string_view name, ExpressionImp* const* arguments, const SourcePosition& position);

  void accept(ExpressionVisitor& visitor) override;
  // The definition's; unbound: NameException 3 (sub-code 1).
  const DataType& dataType() override;
  // The definition's; unbound: NameException 2 (sub-code 1).
  int typeFlags() const override;

  const kvuStdString& name() const { return name_; }
  const kvuStdString& qualifier() const { return qualifier_.get(); }
  void setQualifier(std::string_view qualifier) { qualifier_.set(qualifier); }
  NameDefinition* definition() const { return definition_; }
  void setDefinition(NameDefinition* definition) { definition_ = definition; }
  bool isTailCall() const { return tailCall_; }
  void setTailCall(bool tailCall) { tailCall_ = tailCall; }

 private:
  kvuStdString name_;
  OptionalText qualifier_;
  NameDefinition* definition_ = nullptr;  // not owned
  bool tailCall_ = false;
};

// The application of a function value: the arguments, then the function
// expression last.
class ApplicationExp : public ClosureExp {
 public:
  ApplicationExp(int count, ExpressionImp* function, ExpressionImp* const* arguments, const SourcePosition& position);
  void accept(ExpressionVisitor& visitor) override;
  // The shared application type of n - 1 arguments.
  const DataType& dataType() override;

 protected:
  ApplicationExp(EmptyEntries tag, const SourcePosition& position) : ClosureExp(tag, 0, position) {}
};

// A call with holes ("_"): the supplied arguments in place order, then the
// function expression. Made by makePartialApplication.
class PartialApplicationExp final : public ApplicationExp {
 public:
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override { return type_; }

  int32_t placeCount() const { return placeCount_; }
  // Bit i is set when place i holds an argument.
  const std::vector<bool>& suppliedPlaces() const { return suppliedPlaces_; }

 private:
  friend PartialApplicationExp* makePartialApplication(ExpressionImp*, std::vector<ExpressionImp*>&,
                                                       const SourcePosition&);
  explicit PartialApplicationExp(const SourcePosition& position) : ApplicationExp(EmptyEntries{}, position) {}

  int32_t placeCount_ = 0;
  std::vector<bool> suppliedPlaces_;
  DataType type_;
};

// The partial application of function (owned) to places, a list in written
// order with null for each hole (the list is reordered: supplied places
// first). Its type applies the supplied places to the generic function type
// of the place count: ( S1 * ... * Sk * F -> M ), M the function of the
// missing places; Undefined beyond the tables.
PartialApplicationExp* makePartialApplication(ExpressionImp* function, std::vector<ExpressionImp*>& places,
                                              const SourcePosition& position);

// Operators, if-then-else ('?'), switch ('@') and the selectors (operator
// 0); the entries are the operands, the type the function type the node is
// typed with.
class OperatorExp : public ClosureExp {
 public:
  // count empty operands, filled by index; the type is taken over and the
  // caller's handle left holding Undefined.
  OperatorExp(int count, char op, DataType& type, const SourcePosition& position);
  void accept(ExpressionVisitor& visitor) override;
  const DataType& dataType() override { return type_; }

  char op() const { return op_; }
  // Takes the type over, leaving the handle holding Undefined.
  void setDataType(DataType& type);

 protected:
  // Operator 0, the Undefined type and no operands, for the selectors.
  explicit OperatorExp(const SourcePosition& position);
  void appendOperand(ExpressionImp* operand) { append(operand); }

 private:
  char op_;
  DataType type_;
};

class UnaryOpExp : public OperatorExp {
 public:
  using OperatorExp::OperatorExp;
  void accept(ExpressionVisitor& visitor) override;
};

class PostfixUnaryOpExp final : public UnaryOpExp {
 public:
  using UnaryOpExp::UnaryOpExp;
  void accept(ExpressionVisitor& visitor) override;
};

class BinaryOpExp final : public OperatorExp {
 public:
  using OperatorExp::OperatorExp;
  void accept(ExpressionVisitor& visitor) override;
};

class TernaryOpExp : public OperatorExp {
 public:
  using OperatorExp::OperatorExp;
  void accept(ExpressionVisitor& visitor) override;
};

// Visited as a TernaryOpExp.
class SwitchExp final : public TernaryOpExp {
 public:
  using TernaryOpExp::TernaryOpExp;
};

// record.f: the function from a record with at least the field f to the
// field's type.
class RecordSelectorExp final : public OperatorExp {
 public:
  // The field name is taken over, leaving the caller's empty.
  RecordSelectorExp(ExpressionImp* record, kvuStdString&& fieldName, const SourcePosition& position);
  void accept(ExpressionVisitor& visitor) override;
  const kvuStdString& fieldName() const { return fieldName_; }

 private:
  kvuStdString fieldName_;
};

// A record with a new value along a field path (outermost first):
// ( R * '1 -> R ), R the nested extendable record along the path.
class RecordUpdateSelectorExp final : public OperatorExp {
 public:
  RecordUpdateSelectorExp(ExpressionImp* record, const std::vector<kvuStdString>& path, ExpressionImp* value,
                          const SourcePosition& position);
  void accept(ExpressionVisitor& visitor) override;
  const std::vector<kvuStdString>& path() const { return path_; }

 private:
  std::vector<kvuStdString> path_;
};

// A tuple with a new value along an element path (numbers from 1,
// outermost first): ( T * '1 -> T ), T the nested open tuple along the path.
class TupleUpdateSelectorExp final : public OperatorExp {
 public:
  // Element numbers outside 1 .. kMaxElementNumber give the Undefined type,
  // which the type checker refuses.
  static constexpr int32_t kMaxElementNumber = 65536;

  TupleUpdateSelectorExp(ExpressionImp* tuple, const std::vector<int32_t>& path, ExpressionImp* value,
                         const SourcePosition& position);
  void accept(ExpressionVisitor& visitor) override;
  const std::vector<int32_t>& path() const { return path_; }

 private:
  std::vector<int32_t> path_;
};

// The database nodes: as many empty entries as parameter names, then one
// reference per name (at the node's position), so that binding reaches the
// parameters the query uses.
class MainDBExp : public ClosureExp {
 public:
  MainDBExp(const std::vector<kvuStdString>& parameterNames, const SourcePosition& position);
  void accept(ExpressionVisitor& visitor) override;
  bool isDbQuery() const override { return true; }
  const std::vector<kvuStdString>& parameterNames() const { return parameterNames_; }

 private:
  std::vector<kvuStdString> parameterNames_;
};

// A database query: its SQL text, and its result type once resolved.
class SqlQueryDBExp : public MainDBExp {
 public:
  SqlQueryDBExp(const std::vector<kvuStdString>& parameterNames, bool typed, const SourcePosition& position);
  void accept(ExpressionVisitor& visitor) override;
  // The result type: Undefined until resolved.
  const DataType& dataType() override { return resultType_; }
  int subExpressionCount() const override { return -1; }
  bool refersToParameter() const override { return false; }

  // A copy of the first SQL text (empty when there is none).
  virtual kvuStdString sqlText() const;
  std::vector<kvuStdString>& sqlTexts() { return sqlTexts_; }
  const std::vector<kvuStdString>& sqlTexts() const { return sqlTexts_; }
  bool isTyped() const { return typed_; }
  bool isResolved() const { return resolved_; }
  // The function type from the parameters to the rows that the engine gave
  // a typed query; Undefined otherwise.
  const DataType& queryFunctionType() const { return queryFunctionType_; }

  // Once: a typed query asks the engine and takes the result of the
  // function type it answers; a refused typing, an answer that is no
  // function type, and an untyped query give List[Map[String][String]].
  void resolveResultType(FenuParserEngineInterface& engine);

 private:
  std::vector<kvuStdString> sqlTexts_;
  bool typed_;
  DataType resultType_;
  bool resolved_ = false;
  DataType queryFunctionType_;
};

// A query whose SQL text embeds program expressions. They are owned but are
// not entries: walks over the entries do not reach them.
class SqlFenuQueryDBExp final : public SqlQueryDBExp {
 public:
  struct EmbeddedExpression {
    ExpressionImp* expression;        // owned
    std::vector<kvuStdString> texts;  // filled by the query's translation
    int16_t number = 0;
  };

  // The pieces become the SQL texts; the expressions (owned) the embedded
  // ones.
  SqlFenuQueryDBExp(const std::vector<kvuStdString>& pieces, const std::vector<ExpressionImp*>& expressions,
                    const std::vector<kvuStdString>& parameterNames, bool typed, const SourcePosition& position);
  ~SqlFenuQueryDBExp() override;
  void accept(ExpressionVisitor& visitor) override;

  std::vector<EmbeddedExpression>& embeddedExpressions() { return embedded_; }
  const std::vector<EmbeddedExpression>& embeddedExpressions() const { return embedded_; }

 private:
  std::vector<EmbeddedExpression> embedded_;
};

// Not made by any part of the system yet; the visitor interface has its
// operation.
class TransactionExp : public MainDBExp {
 public:
  using MainDBExp::MainDBExp;
};

// "[Line:" line ":" column "]", or empty without a position or with line 0.
kvuStdString positionText(const ExpressionImp& expression);

}  // namespace FENU_Parser
