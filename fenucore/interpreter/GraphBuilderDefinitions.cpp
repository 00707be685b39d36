// The definition side of the graph builder: the build cache with its
// placeholders, and the cell of each kind of definition.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "fenucore/evaluator/CachedCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvBinaryFunctionCell.h"
#include "fenucore/evaluator/NamedExpressionCells.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/TransactionCells.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/interpreter/GraphBuilderMessages.h"
#include "fenucore/interpreter/GraphWalks.h"
#include "fenucore/interpreter/InterpreterModuleLoader.h"
#include "fenucore/interpreter/NamedExpEnumerator.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionVisitor.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeChecker.h"

namespace FENU_Interpreter {

using FENU_DataTypes::DataType;
using FENU_Evaluator::EvCell;
using namespace FENU_Parser;

namespace {

// Pushes a definition context for the length of one build.
class DefinitionContextEntry {
 public:
  DefinitionContextEntry(std::vector<InterpreterModuleLoader::DefinitionContext>& stack, bool isProgram,
                         const DataType& type)
      : stack_(stack), size_(stack.size()) {
    stack_.push_back({isProgram, &type});
  }
  ~DefinitionContextEntry() { stack_.resize(size_); }
  DefinitionContextEntry(const DefinitionContextEntry&) = delete;
  DefinitionContextEntry& operator=(const DefinitionContextEntry&) = delete;

 private:
  std::vector<InterpreterModuleLoader::DefinitionContext>& stack_;
  std::size_t size_;
};

// Gives a function's parameters the argument types of one build, and their
// checked types back afterwards, so that a build of the same function at
// another type, nested in this one, leaves them as this build needs them.
class ParameterTypes {
 public:
  ParameterTypes(NameDefinition& function, const DataType& type) {
    const NameContext* context = function.localContext();
    const ParameterMap* parameters = context != nullptr ? context->parameters() : nullptr;
    if (parameters == nullptr) return;
    for (const auto& [name, parameter] : *parameters) {
      saved_.emplace_back(parameter, parameter->dataType());
      parameter->dataType() = type->GetArgumentType(static_cast<unsigned>(parameter->index()));
    }
  }
  ~ParameterTypes() {
    for (auto& [parameter, type] : saved_) parameter->dataType() = std::move(type);
  }
  ParameterTypes(const ParameterTypes&) = delete;
  ParameterTypes& operator=(const ParameterTypes&) = delete;

 private:
  std::vector<std::pair<ParameterDefinition*, DataType>> saved_;
};

// The most sub-expressions a cached function's body may have: larger
// bodies cost more to look up than to evaluate.
constexpr int kMaxCachedBodySize = 16;

}  // namespace

// One visit per definition class; every class not named here has no cell.
class GraphBuilderDefinitionVisitor final : public DefaultExpressionVisitor_Full {
 public:
  GraphBuilderDefinitionVisitor(InterpreterModuleLoader& loader, const DataType& type)
      : loader_(loader), type_(type) {}

  EvCell* result = nullptr;

  void visitParameterDefinition(ParameterDefinition& d) override {
    result = FENU_Evaluator::newArgumentCell(d.index());
  }
  void visitSystemFunctionNameDefinition(SystemFunctionNameDefinition& d) override {
    result = loader_.buildSystemFunctionName(d, type_);
  }
  void visitProgramDefinition(ProgramDefinition& d) override {
    result = loader_.cachedDefinitionCell(d, d.dataType(), &InterpreterModuleLoader::makeProgramCell);
  }
  void visitNamedExpDefinition(NamedExpDefinition& d) override { result = loader_.buildNamedExpression(d, type_); }
  void visitFunctionDefinition(FunctionDefinition& d) override { result = loader_.buildFunction(d, type_); }
  void visitTransactionDefinition(TransactionDefinition& d) override { result = loader_.buildTransaction(d, type_); }
  void visitBinaryFunctionDefinition(BinaryFunctionDefinition& d) override {
    result = loader_.buildBinaryFunction(d, type_);
  }

 private:
  InterpreterModuleLoader& loader_;
  const DataType& type_;
};

// Around one cached build: on failure (none or an exception) it removes
// the build's entry and every entry and origin made after it, and restores
// the definition-context stack; a later request then builds afresh instead
// of meeting a placeholder that was never set.
class InterpreterModuleLoader::BuildScope {
 public:
  BuildScope(InterpreterModuleLoader& loader, const NameDefinition& definition, const DataType& key)
      : loader_(loader),
        entries_(loader.madeEntries_.size()),
        origins_(loader.madeOrigins_.size()),
        stack_(loader.definitionContextStack.size()) {
    ++loader_.buildDepth_;
    loader_.madeEntries_.push_back({&definition, key});
  }
  ~BuildScope() {
    if (!succeeded_) rollBack();
    if (--loader_.buildDepth_ == 0) {
      loader_.madeEntries_.clear();
      loader_.madeOrigins_.clear();
      loader_.deferredBuilds_.clear();
      loader_.nextDeferred_ = 0;
    }
  }
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;

  void succeed() noexcept { succeeded_ = true; }

 private:
  void rollBack() noexcept {
    for (std::size_t i = loader_.madeOrigins_.size(); i > origins_; --i)
      loader_.cellOrigins.erase(loader_.madeOrigins_[i - 1]);
    loader_.madeOrigins_.resize(origins_);
    for (std::size_t i = loader_.madeEntries_.size(); i > entries_; --i) {
      const MadeEntry& made = loader_.madeEntries_[i - 1];
      auto cells = loader_.buildCache.find(made.definition);
      if (cells == loader_.buildCache.end()) continue;
      cells->second.erase(made.key);
      if (cells->second.empty()) loader_.buildCache.erase(cells);
    }
    loader_.madeEntries_.resize(entries_);
    loader_.definitionContextStack.resize(stack_);
  }

  InterpreterModuleLoader& loader_;
  std::size_t entries_;
  std::size_t origins_;
  std::size_t stack_;
  bool succeeded_ = false;
};

EvCell* InterpreterModuleLoader::buildProgram(ProgramDefinition& program) {
  // A program built before comes back as it is, its graph collapsed then.
  if (auto cells = buildCache.find(&program); cells != buildCache.end()) {
    auto built = cells->second.find(program.dataType());
    if (built != cells->second.end() && built->second.cell() != nullptr) return built->second.cell();
  }
  const std::size_t cellsBefore = builtCells();
  EvCell* cell = buildDefinitionCell(program, program.dataType());
  // Before the graph is shared, no copy of a placeholder may stay a proxy.
  if (cell != nullptr) collapseSelfProxies(*cell, builtCells() - cellsBefore);
  return cell;
}

EvCell* InterpreterModuleLoader::buildDefinitionCell(NameDefinition& definition, const DataType& type) {
  GraphBuilderDefinitionVisitor visitor(*this, type);
  definition.accept(visitor);
  // A placeholder not set yet gets its origin once its build has set it.
  if (visitor.result != nullptr && !isUnsetPlaceholder(*visitor.result))
    recordCellOrigin(*visitor.result, definition, type);
  return visitor.result;
}

EvCell* InterpreterModuleLoader::buildSystemFunctionName(SystemFunctionNameDefinition& definition,
                                                         const DataType& type) {
  return cachedDefinitionCell(definition, type, &InterpreterModuleLoader::makeSystemFunctionValueCell);
}

EvCell* InterpreterModuleLoader::buildNamedExpression(NamedExpDefinition& definition, const DataType& type) {
  EvCell* cell = cachedDefinitionCell(definition, type, &InterpreterModuleLoader::makeNamedExpressionCell);
  if (auto* cached = dynamic_cast<FENU_Evaluator::EvCachedNamedExpressionCell*>(cell)) {
    EvCell* inner = cached->expression();
    if (dynamic_cast<FENU_Evaluator::EvNamedExpReferenceCell*>(inner) != nullptr)
      return inner->payloadPointer<EvCell>();
  }
  return cell;
}

EvCell* InterpreterModuleLoader::buildFunction(FunctionDefinition& definition, const DataType& type) {
  return cachedDefinitionCell(definition, type, &InterpreterModuleLoader::makeFunctionCell);
}

EvCell* InterpreterModuleLoader::buildTransaction(TransactionDefinition& definition, const DataType& type) {
  return cachedDefinitionCell(definition, type, &InterpreterModuleLoader::makeTransactionCell);
}

EvCell* InterpreterModuleLoader::buildBinaryFunction(BinaryFunctionDefinition& definition, const DataType& type) {
  return cachedDefinitionCell(definition, type, &InterpreterModuleLoader::makeBinaryFunctionCell);
}

EvCell* InterpreterModuleLoader::cachedDefinitionCell(NameDefinition& definition, const DataType& type,
                                                      Maker maker) {
  const DataType& key =
      definition.isNamedExpression() ? namedExpressionKey(static_cast<NamedExpDefinition&>(definition)) : type;
  DefinitionCells& cells = buildCache[&definition];
  auto found = cells.find(key);
  if (found != cells.end() && found->second.cell() != nullptr) return found->second.cell();
  const bool function =
      maker == &InterpreterModuleLoader::makeFunctionCell || maker == &InterpreterModuleLoader::makeTransactionCell;
  if (function && buildDepth_ != 0) return deferBuild(definition, type, maker, cells);

  const bool outermost = buildDepth_ == 0;
  BuildScope scope(*this, definition, key);
  BuiltCellReference& entry =
      cells.insert_or_assign(key, BuiltCellReference(FENU_Evaluator::newUpdatableSelfProxyCell())).first->second;
  // A chain of named expressions each built inside the one before goes on
  // stack blocks when the native stack runs low.
  EvCell* built = ogm::withStackSpace([&] { return (this->*maker)(definition, type, entry); });
  if (built == nullptr) return nullptr;
  // Every cell built meanwhile that points at the placeholder now reaches
  // the definition's cell.
  EvCell* placeholder = entry.cell();
  FENU_Evaluator::moveCellInto(built, *placeholder);
  // Inside the scope: a failure of a deferred build removes this one too.
  if (outermost) buildDeferred();
  scope.succeed();
  recordCellOrigin(*placeholder, definition, type);
  return placeholder;
}

EvCell* InterpreterModuleLoader::deferBuild(NameDefinition& definition, const DataType& type, Maker maker,
                                            DefinitionCells& cells) {
  EvCell* placeholder =
      cells.insert_or_assign(type, BuiltCellReference(FENU_Evaluator::newUpdatableSelfProxyCell())).first->second.cell();
  madeEntries_.push_back({&definition, type});
  DeferredBuild deferred{&definition, type, maker, placeholder, {}};
  // namedExpressionKey reads only the innermost entry of each kind.
  auto program = std::find_if(definitionContextStack.rbegin(), definitionContextStack.rend(),
                              [](const DefinitionContext& c) { return c.isProgram; });
  auto function = std::find_if(definitionContextStack.rbegin(), definitionContextStack.rend(),
                               [](const DefinitionContext& c) { return !c.isProgram; });
  if (program != definitionContextStack.rend() && function != definitionContextStack.rend() && function < program)
    deferred.contexts.emplace_back(true, *program->type);
  if (function != definitionContextStack.rend()) deferred.contexts.emplace_back(false, *function->type);
  if (program != definitionContextStack.rend() && (function == definitionContextStack.rend() || program < function))
    deferred.contexts.emplace_back(true, *program->type);
  deferredBuilds_.push_back(std::move(deferred));
  return placeholder;
}

void InterpreterModuleLoader::buildDeferred() {
  while (nextDeferred_ < deferredBuilds_.size()) {
    // A copy: the builds below append to the list.
    const DeferredBuild deferred = deferredBuilds_[nextDeferred_++];
    auto cells = buildCache.find(deferred.definition);
    if (cells == buildCache.end()) continue;
    auto found = cells->second.find(deferred.type);
    // Set meanwhile (a named expression worked the list off), or removed
    // with a failed build and made again by a later one.
    if (found == cells->second.end() || found->second.cell() != deferred.placeholder ||
        !isUnsetPlaceholder(*deferred.placeholder))
      continue;
    const std::size_t depth = definitionContextStack.size();
    for (const auto& [isProgram, type] : deferred.contexts) definitionContextStack.push_back({isProgram, &type});
    EvCell* built = (this->*deferred.maker)(*deferred.definition, deferred.type, found->second);
    definitionContextStack.resize(depth);
    if (built == nullptr) throw GraphBuildingException(2, 1);
    FENU_Evaluator::moveCellInto(built, *deferred.placeholder);
    recordCellOrigin(*deferred.placeholder, *deferred.definition, deferred.type);
  }
}

const DataType& InterpreterModuleLoader::namedExpressionKey(const NamedExpDefinition& definition) const {
  const bool program = isModuleLevel(definition);
  for (auto entry = definitionContextStack.rbegin(); entry != definitionContextStack.rend(); ++entry)
    if (entry->isProgram == program) return *entry->type;
  return FENU_DataTypes::UndefinedDataType;
}

void InterpreterModuleLoader::recordCellOrigin(const EvCell& cell, NameDefinition& definition,
                                               const DataType& type) {
  if ((evaluatorOptions() & kOptionKeepCellOrigins) == 0) return;
  const FENU_Evaluator::CellIdentity identity = FENU_Evaluator::cellIdentity(cell);
  if (!cellOrigins.try_emplace(identity, FENU_Evaluator::CellOrigin{&definition, type}).second) return;
  if (buildDepth_ != 0) madeOrigins_.push_back(identity);
}

EvCell* InterpreterModuleLoader::makeSystemFunctionValueCell(NameDefinition& definition, const DataType& type,
                                                             BuiltCellReference&) {
  return FENU_Evaluator::newBuiltinFunctionValueCell(definition.name(), type);
}

EvCell* InterpreterModuleLoader::makeBinaryFunctionCell(NameDefinition& definition, const DataType& type,
                                                        BuiltCellReference&) {
  auto& function = static_cast<BinaryFunctionDefinition&>(definition);
  if (function.entry() == nullptr) return nullptr;
  return FENU_Evaluator::newBinaryFunctionCell(function.entry(), type);
}

EvCell* InterpreterModuleLoader::makeNamedExpressionCell(NameDefinition& definition, const DataType& type,
                                                         BuiltCellReference&) {
  ExpressionImp* body = definition.body();
  if (body == nullptr) return nullptr;
  TypeChecker checker(&currentLoadState(), &definition);
  GraphBuilderContext builder(*this, checker, type);
  OwnedCell cell(builder.buildCell(*body, type));
  if (cell == nullptr) return nullptr;
  // A local one is read through its function's wrapper, once per call.
  if (!isModuleLevel(static_cast<NamedExpDefinition&>(definition))) return cell.release();
  // What its graph reaches is known once the functions it calls are built.
  buildDeferred();
  // A module-level one is computed once: for the process, unless its value
  // may differ between requests, whose users must not see each other's.
  const auto scope = reachesRequestState(*cell) ? FENU_Evaluator::CachedValueScope::kRequest
                                                : FENU_Evaluator::CachedValueScope::kProcess;
  EvCell* cached = FENU_Evaluator::newCachedNamedExpressionCell(cell.get(), scope);
  cell.release();
  return cached;
}

EvCell* InterpreterModuleLoader::makeFunctionCell(NameDefinition& definition, const DataType& type,
                                                  BuiltCellReference& entry) {
  ExpressionImp* body = definition.body();
  if (body == nullptr) return nullptr;
  DefinitionContextEntry context(definitionContextStack, false, type);
  ParameterTypes parameters(definition, type);

  TypeChecker checker(&currentLoadState(), &definition);
  GraphBuilderContext builder(*this, checker, type);
  OwnedCell cell(builder.buildCell(*body, type->GetArgumentType(0)));
  if (cell == nullptr) return nullptr;

  auto* function = dynamic_cast<FunctionDefinition*>(&definition);
  if (function != nullptr && function->isCached() && body->subExpressionCount() <= kMaxCachedBodySize) {
    // The memo names the body without owning it: the cache entry keeps it.
    OwnedCell cached(FENU_Evaluator::newCachedFunctionCell(cell.get()));
    entry.keep(cell.release());
    cell = std::move(cached);
  }

  NameContext* local = definition.localContext();
  if (local != nullptr && !local->namedExpressions().empty()) {
    NamedExpEnumeratorExpVisitor enumerator;
    enumerator.walk(*body);
    const std::vector<NamedExpDefinition*>& named = enumerator.list();
    auto* wrapper = static_cast<FENU_Evaluator::EvNamedExpContextWrapper*>(
        FENU_Evaluator::newNamedExpContextCell(cell.get(), static_cast<uint16_t>(named.size())));
    cell.release();
    cell.reset(wrapper);
    // The slots are raw copies of the cache's cells, which own them.
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (named[i] == nullptr) continue;
      auto cells = buildCache.find(named[i]);
      if (cells == buildCache.end()) continue;
      auto built = cells->second.find(type);
      if (built != cells->second.end() && built->second.cell() != nullptr)
        EvCell::rawCopy(&wrapper->local(static_cast<uint16_t>(i)), *built->second.cell());
    }
  }
  return cell.release();
}

EvCell* InterpreterModuleLoader::makeTransactionCell(NameDefinition& definition, const DataType& type,
                                                     BuiltCellReference& entry) {
  const NameContext* context = definition.localContext();
  const ParameterMap* parameters = context != nullptr ? context->parameters() : nullptr;
  std::vector<kvuStdString> names(parameters != nullptr ? parameters->size() : 0);
  checkBuiltArity(static_cast<uint32_t>(names.size()), "a transaction");
  if (parameters != nullptr)
    for (const auto& [name, parameter] : *parameters)
      if (parameter->index() >= 1 && static_cast<std::size_t>(parameter->index()) <= names.size())
        names[static_cast<std::size_t>(parameter->index() - 1)] = name;
  OwnedCell body(makeFunctionCell(definition, type, entry));
  if (body == nullptr) return nullptr;
  EvCell* transaction = FENU_Evaluator::newTransactionCell(std::move(names), body.get());
  body.release();
  return transaction;
}

EvCell* InterpreterModuleLoader::makeProgramCell(NameDefinition& definition, const DataType& type,
                                                 BuiltCellReference&) {
  ExpressionImp* body = definition.body();
  if (body == nullptr) return nullptr;
  DefinitionContextEntry context(definitionContextStack, true, type);
  TypeChecker checker(&currentLoadState(), &definition);
  GraphBuilderContext builder(*this, checker, type);
  return builder.buildCell(*body, type);
}

}  // namespace FENU_Interpreter
