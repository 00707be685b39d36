#include "fenucore/interpreter/GraphBuilderExpressions.h"

#include <memory>
#include <string_view>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TransactionCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/interpreter/GraphBuilderMessages.h"
#include "fenucore/interpreter/GraphBuilderTypes.h"
#include "fenucore/interpreter/NamedExpEnumerator.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/ExpressionVisitor.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeChecker.h"

namespace FENU_Interpreter {

using FENU_DataTypes::DataType;
using FENU_Evaluator::EvCell;
using namespace FENU_Parser;

namespace {

constexpr FENU_DataTypes::cTypeCode kFunctionCode = 0x100001;

bool isFunctionType(const DataType& type) { return type->GetTypeCode() == kFunctionCode; }
bool isRecordType(const DataType& type) {
  const FENU_DataTypes::cTypeCode code = type->GetTypeCode();
  return code >= 0 && (code & 0x100020) == 0x100020;
}
bool isTupleType(const DataType& type) {
  const FENU_DataTypes::cTypeCode code = type->GetTypeCode();
  return code >= 0 && (code & 0x100010) == 0x100010;
}

struct ReleaseCell {
  void operator()(EvCell* cell) const noexcept { EvCell::releaseAndFree(cell); }
};
using OwnedCell = std::unique_ptr<EvCell, ReleaseCell>;

template <class Cell, class... Arguments>
EvCell* poolCell(Arguments&&... arguments) {
  void* memory = FENU_Evaluator::allocateCells<1>();
  try {
    return new (memory) Cell(std::forward<Arguments>(arguments)...);
  } catch (...) {
    FENU_Evaluator::freeCells<1>(memory);
    throw;
  }
}

// The cell of one node: a value, or the shell of a composite whose
// sub-cells the context fills. Nodes without a visit here have no cell.
class GraphBuilderExpressionVisitor final : public DefaultExpressionVisitor_Full {
 public:
  GraphBuilderExpressionVisitor(DefinitionCellBuilder& definitions, const DataType& type)
      : definitions_(definitions), type_(type) {}

  // The cell made, now the caller's; null when none.
  EvCell* take() noexcept { return result_.release(); }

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
  void visitSqlCommandDBExp(SqlCommandDBExp& e) override {
    result_.reset(FENU_Evaluator::newSQLCommandCell(e.commandText()));
  }
  void visitRecordExp(RecordExp& e) override {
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
    result_.reset(newApplicationCell(static_cast<uint32_t>(e.subExpressionCount() - 1), options()));
  }
  void visitPartialApplicationExp(PartialApplicationExp& e) override {
    result_.reset(newPartialApplicationShell(static_cast<uint32_t>(e.placeCount()), options()));
  }
  // The parser refuses expressions embedded in SQL text; one that reaches
  // the builder anyway is refused the same way, never sent as a cut text.
  void visitSqlFenuQueryDBExp(SqlFenuQueryDBExp&) override {
    throw NameException(13, 2, kvuStdString("expression embedded in SQL text"));
  }
  void visitTransactionExp(TransactionExp&) override { throw GraphBuildingException(1, 1); }
  void visitNameRefExp(NameRefExp& e) override;
  void visitFunctionExp(FunctionExp& e) override;

 private:
  uint16_t options() const { return definitions_.evaluatorOptions(); }

  DefinitionCellBuilder& definitions_;
  const DataType& type_;
  OwnedCell result_;
};

void GraphBuilderExpressionVisitor::visitNameRefExp(NameRefExp& e) {
  NameDefinition* definition = e.definition();
  if (definition == nullptr) return;
  EvCell* cell = definitions_.buildDefinitionCell(*definition, type_);
  if (cell == nullptr) return;
  if (auto* named = dynamic_cast<NamedExpDefinition*>(definition)) {
    registerNamedExpression(*named);
    // A local named expression is read from its slot of the enclosing
    // function's wrapper, which the build cache fills.
    result_.reset(isModuleLevel(*named)
                      ? FENU_Evaluator::newNamedExpReferenceCell(cell)
                      : FENU_Evaluator::newExtendedArgumentCell(static_cast<uint32_t>(named->index())));
  } else if (definition->isParameter()) {
    result_.reset(cell);
  } else {
    result_.reset(FENU_Evaluator::newFunctionReferenceCell(cell));
  }
}

void GraphBuilderExpressionVisitor::visitFunctionExp(FunctionExp& e) {
  NameDefinition* definition = e.definition();
  if (definition == nullptr) return;
  // Built-in calls are made by the factory table of the libraries' cells.
  if (definition->isSystemFunction()) return;
  const auto arity = static_cast<uint32_t>(e.subExpressionCount());
  checkBuiltArity(arity, "a call");
  EvCell* body = definitions_.buildDefinitionCell(*definition, type_);
  if (body == nullptr) throw GraphBuildingException(2, 1);
  if (definition->isParameter() || definition->isNamedExpression()) {
    // The function is a value; the call owns the expression that gives it.
    OwnedCell value(definition->isNamedExpression() ? FENU_Evaluator::newNamedExpReferenceCell(body) : body);
    result_.reset(newCallCell(CallCellKind::Dynamic, *value, arity, options()));
    FENU_Evaluator::freeCells<1>(value.release());
    return;
  }
  result_.reset(newCallCell(e.isTailCall() ? CallCellKind::TailCall : CallCellKind::Plain, *body, arity, options()));
}

}  // namespace

GraphBuilderContext::GraphBuilderContext(DefinitionCellBuilder& definitions, TypeChecker& checker,
                                         const DataType& functionType)
    : definitions_(definitions), checker_(checker) {
  if (!functionType->IsEssentiallyNonPolymorphic()) throw NameException(8, -1);
  checker_.reset();
}

EvCell* GraphBuilderContext::buildCell(ExpressionImp& expression, const DataType& expected) {
  const DataType type = buildTypeOf(checker_, expression, expected);
  return buildExpressionCell(expression, type);
}

EvCell* GraphBuilderContext::buildExpressionCell(ExpressionImp& expression, const DataType& type) {
  GraphBuilderExpressionVisitor visitor(definitions_, type);
  expression.accept(visitor);
  if (EvCell* shell = visitor.take()) return fillShell(shell, expression, type);
  return nullptr;
}

EvCell* GraphBuilderContext::fillShell(EvCell* shellCell, ExpressionImp& expression, const DataType& type) {
  OwnedCell shell(shellCell);
  const int n = expression.subExpressionCount();
  if (n < 0) return shell.release();
  // One level down, on a new stack block when the native stack runs low.
  auto build = [&](ExpressionImp& sub, const DataType& subType) {
    return ogm::withStackSpace([&] { return buildCell(sub, subType); });
  };
  if (isRecordType(type)) {
    auto& record = dynamic_cast<RecordExp&>(expression);
    auto& cell = dynamic_cast<FENU_Evaluator::EvStaticRecordCell_v2&>(*shell);
    for (const auto& [name, field] : record.fields()) {
      DataType* fieldType = type->GetFieldType(name);
      EvCell* built = fieldType != nullptr && field != nullptr ? build(*field, *fieldType) : nullptr;
      if (built == nullptr) throw kvu::Exception(11, 1);
      cell.setElement(name, built);
    }
    return shell.release();
  }
  EvCell* subCells = shell->payloadPointer<EvCell>();
  ExpressionImp* const* subs = expression.subExpressions();
  const bool function = isFunctionType(type);
  for (int i = 0; i < n; ++i) {
    const DataType& subType = function ? type->GetArgumentType(static_cast<unsigned>(i) + 1)
                                       : type->GetTupleElementType(static_cast<unsigned>(i));
    EvCell* built = subs != nullptr && subs[i] != nullptr ? build(*subs[i], subType) : nullptr;
    if (built == nullptr) throw kvu::Exception(11, 2);
    EvCell::moveTo(built, subCells[i]);
  }
  if (auto* partial = dynamic_cast<PartialApplicationExp*>(&expression))
    placePartialApplicationArguments(subCells, partial->suppliedPlaces(), static_cast<uint32_t>(n));
  return shell.release();
}

}  // namespace FENU_Interpreter
