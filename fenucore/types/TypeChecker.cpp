// The definition checks: the entry points, the fixpoint over the
// definitions of a context, functions and named expressions.

#include "fenucore/types/TypeChecker.h"

#include <atomic>
#include <typeinfo>
#include <unordered_map>

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/ShapeTypes.h"
#include "fenucore/types/SimpleTypes.h"

namespace FENU_Interpreter {

using FENU_DataTypes::DataTypePurePolymorphic;
using FENU_DataTypes::TypeVariableCode;
using FENU_DataTypes::TypeVariableEntry;
using FENU_Parser::CompositeExp;
using FENU_Parser::DefinitionMap;
using FENU_Parser::FunctionExp;
using FENU_Parser::NameRefExp;
using FENU_Parser::SqlQueryDBExp;
using FENU_Parser::TypedNameDefinition;

namespace {

std::atomic<uint32_t> checkerIds{0};

uint32_t flagsOf(const NameDefinition& definition) { return static_cast<uint32_t>(definition.typeFlags()); }

// The definitions of a context in enumeration order: the private map, then
// the public one, each by name.
std::vector<NameDefinition*> definitionsOf(const NameContext& context) {
  std::vector<const DefinitionMap*> maps;
  context.nonEmptyDefinitionMaps(maps);
  std::vector<NameDefinition*> definitions;
  for (const DefinitionMap* map : maps)
    for (const auto& entry : *map)
      if (entry.second != nullptr) definitions.push_back(entry.second);
  return definitions;
}

// Logs the error of a definition that is neither a function nor a named
// expression and throws it.
[[noreturn]] void refuseSubdefinition(int subCode) {
  FENU_Parser::NameException error(7, subCode);
  error.logDefault();
  throw kvu::Exception(error);
}

// The definitions that the body and the local definitions of one
// definition refer to.
void collectReferences(const NameDefinition& root, std::vector<const NameDefinition*>& referenced) {
  std::vector<const NameDefinition*> definitions{&root};
  std::vector<const ExpressionImp*> nodes;
  while (!definitions.empty()) {
    const NameDefinition* definition = definitions.back();
    definitions.pop_back();
    if (definition->body() != nullptr && !definition->isParameter()) nodes.push_back(definition->body());
    if (const NameContext* local = definition->localContext()) {
      for (NameDefinition* inner : definitionsOf(*local)) definitions.push_back(inner);
    }
    while (!nodes.empty()) {
      const ExpressionImp* node = nodes.back();
      nodes.pop_back();
      // Most nodes are names and constants: the final classes are told by
      // typeid, since a failing dynamic_cast compares class names.
      const std::type_info& kind = typeid(*node);
      if (kind == typeid(NameRefExp)) {
        const NameDefinition* definition = static_cast<const NameRefExp*>(node)->definition();
        if (definition != nullptr) referenced.push_back(definition);
        continue;
      }
      if (node->isConstant()) continue;
      if (kind == typeid(FunctionExp)) {
        const NameDefinition* definition = static_cast<const FunctionExp*>(node)->definition();
        if (definition != nullptr) referenced.push_back(definition);
      }
      // Applications and tuples hand out their entries without a cast.
      if (ExpressionImp* const* entries = node->subExpressions()) {
        for (int i = 0, n = node->subExpressionCount(); i < n; ++i)
          if (entries[i] != nullptr) nodes.push_back(entries[i]);
        continue;
      }
      if (const auto* composite = dynamic_cast<const CompositeExp*>(node)) {
        for (const ExpressionImp* entry : composite->entries())
          if (entry != nullptr) nodes.push_back(entry);
      }
    }
  }
}

// The definitions reordered so that each comes after the siblings it
// refers to (depth first, in enumeration order); definitions on a cycle
// keep the order in which the walk meets them. With this order the first
// phase settles a chain of definitions in one pass instead of one pass per
// link.
std::vector<NameDefinition*> dependencyOrder(const std::vector<NameDefinition*>& definitions) {
  const std::size_t n = definitions.size();
  if (n < 2) return definitions;
  std::unordered_map<const NameDefinition*, std::size_t> position;
  for (std::size_t i = 0; i < n; ++i) position.emplace(definitions[i], i);
  std::vector<std::vector<std::size_t>> uses(n);
  std::vector<const NameDefinition*> referenced;
  for (std::size_t i = 0; i < n; ++i) {
    referenced.clear();
    collectReferences(*definitions[i], referenced);
    for (const NameDefinition* r : referenced) {
      auto found = position.find(r);
      if (found != position.end() && found->second != i) uses[i].push_back(found->second);
    }
  }
  enum : uint8_t { kNew, kOnPath, kDone };
  std::vector<uint8_t> state(n, kNew);
  std::vector<NameDefinition*> order;
  order.reserve(n);
  struct Step {
    std::size_t index;
    std::size_t next;
  };
  std::vector<Step> path;
  for (std::size_t root = 0; root < n; ++root) {
    if (state[root] != kNew) continue;
    state[root] = kOnPath;
    path.push_back(Step{root, 0});
    while (!path.empty()) {
      Step& top = path.back();
      if (top.next == uses[top.index].size()) {
        state[top.index] = kDone;
        order.push_back(definitions[top.index]);
        path.pop_back();
        continue;
      }
      std::size_t used = uses[top.index][top.next++];
      if (state[used] == kNew) {
        state[used] = kOnPath;
        path.push_back(Step{used, 0});
      }
    }
  }
  return order;
}

// After a check ended by an exception no checker of it is alive any more:
// every definition of the tree that is still marked as being checked goes
// back to not checked, so that a later check can take it up.
void clearCheckMarks(NameDefinition& root) {
  std::vector<NameDefinition*> pending{&root};
  while (!pending.empty()) {
    NameDefinition* definition = pending.back();
    pending.pop_back();
    if (flagsOf(*definition) > 2 && dynamic_cast<TypedNameDefinition*>(definition) != nullptr)
      definition->setTypeFlags(0);
    if (NameContext* local = definition->localContext())
      for (NameDefinition* inner : definitionsOf(*local)) pending.push_back(inner);
  }
}

}  // namespace

// --- environment ---

ExpressionTypeCheckingEnvironment::ExpressionTypeCheckingEnvironment()
    : id_(checkerIds.fetch_add(8, std::memory_order_relaxed) + 8) {}

// The node types go first, then the table (the base).
ExpressionTypeCheckingEnvironment::~ExpressionTypeCheckingEnvironment() { nodeTypes_.clear(); }

void ExpressionTypeCheckingEnvironment::reset() {
  TypeCheckingEnvironment::reset();
  nodeTypes_.clear();
}

const DataType* ExpressionTypeCheckingEnvironment::nodeType(const ExpressionImp* node) const {
  return nodeTypes_.find(node);
}

void ExpressionTypeCheckingEnvironment::publishNodeTypes() {
  nodeTypes_.forEach([](const ExpressionImp* node, const DataType& type) {
    if (type->IsFullyDefined() && !type->IsPolymorphic()) const_cast<ExpressionImp*>(node)->setCheckedType(type);
  });
}

// --- checker ---

TypeChecker::TypeChecker(TypeCheckContext* context, NameDefinition* definition)
    : context_(context), definition_(definition) {
  if (!context_->reporterMarkStarted()) context_->startReporterMark();
}

TypeChecker::~TypeChecker() = default;

bool TypeChecker::checkLibraryDefinition(TypeCheckContext& context, NameDefinition& library) {
  context.startReporterMark();
  TypeChecker checker(&context, &library);
  context.pushCheckedDefinition(&library);
  context.enterDefinition(&library);
  bool result = false;
  try {
    result = checker.checkLocalDefinitions(library.localContext());
    library.dataType().assign(FENU_DataTypes::PrimeDataTypeInstance(FENU_DataTypes::tcLibrary));
    if (result) result = checker.closeBindings() && checker.countUnresolvedTypes(library) <= 0;
    checker.setTypeFlags(library, result ? 1 : 0);
    if (result) checker.publishNodeTypes();
  } catch (...) {
    result = false;
    clearCheckMarks(library);
  }
  context.leaveDefinition(result);
  context.popCheckedDefinition();
  return result;
}

bool TypeChecker::checkProgramDefinition(TypeCheckContext& context, NameDefinition& program) {
  context.startReporterMark();
  TypeChecker checker(&context, &program);
  context.pushCheckedDefinition(&program);
  bool answer = false;
  try {
    bool result = checker.checkNamedExpression(program);
    if (result) result = checker.closeBindings() && checker.countUnresolvedTypes(program) <= 0;
    checker.setTypeFlags(program, result ? 1 : 0);
    if (result) checker.publishNodeTypes();
    answer = result;
    if (result && !program.dataType()->IsEssentiallyNonPolymorphic()) {
      // What is still open in the main expression's type is made Int.
      DataType concrete(program.dataType());
      concrete.DepolymorphizeToInt();
      if (concrete->IsEssentiallyNonPolymorphic())
        program.dataType() = concrete;
      else
        answer = false;
    }
  } catch (...) {
    answer = false;
    clearCheckMarks(program);
  }
  context.popCheckedDefinition();
  return answer;
}

bool TypeChecker::checkLocalDefinitions(NameContext* context) {
  if (context == nullptr) return false;
  // Definitions nest as deeply as the program's blocks.
  return ogm::withStackSpace([&] { return checkLocalDefinitionsHere(*context); });
}

bool TypeChecker::checkLocalDefinitionsHere(NameContext& context) {
  const std::vector<NameDefinition*> definitions = definitionsOf(context);

  // Each alone, in a checker of its own, while that makes progress.
  bool lastPassFailed = false;
  const std::vector<NameDefinition*> ordered = dependencyOrder(definitions);
  for (;;) {
    int successes = 0;
    int failures = 0;
    for (NameDefinition* definition : ordered) {
      if (flagsOf(*definition) == 1) continue;
      if (checkAlone(*definition))
        ++successes;
      else
        ++failures;
    }
    lastPassFailed = failures > 0;
    if (successes == 0) break;
    if (failures == 0) return true;
  }
  if (!lastPassFailed) return true;

  // The rest together in this checker, where they see each other's types
  // in progress.
  int previous = 0;
  for (;;) {
    int successes = 0;
    int failures = 0;
    for (NameDefinition* definition : definitions) {
      if (flagsOf(*definition) == 1) continue;
      if (checkTogether(*definition))
        ++successes;
      else
        ++failures;
    }
    if (failures == 0) return true;
    if (successes <= previous) return false;
    previous = successes;
  }
}

bool TypeChecker::checkAlone(NameDefinition& definition) {
  if (definition.isFunction()) return context_->checkFunctionInNewChecker(definition);
  if (definition.isNamedExpression()) return checkNamedExpressionAlone(definition);
  refuseSubdefinition(1);
}

bool TypeChecker::checkTogether(NameDefinition& definition) {
  if (definition.isFunction()) return checkFunctionDefinition(definition);
  if (definition.isNamedExpression()) return checkNamedExpression(definition);
  refuseSubdefinition(2);
}

bool TypeChecker::checkNamedExpressionAlone(NameDefinition& definition) {
  // One that uses a parameter of the enclosing function needs the
  // function's checker.
  const ExpressionImp* body = definition.body();
  if (body != nullptr && body->refersToParameter()) return false;
  TypeChecker checker(context_, &definition);
  context_->pushCheckedDefinition(&definition);
  bool result = checker.checkNamedExpression(definition);
  if (result) result = checker.closeBindings() && checker.countUnresolvedTypes(definition) <= 0;
  checker.setTypeFlags(definition, result ? 1 : 0);
  if (result) checker.publishNodeTypes();
  context_->popCheckedDefinition();
  return result;
}

bool TypeChecker::checkFunctionDefinition(NameDefinition& function) {
  context_->enterDefinition(&function);
  const uint32_t flags = flagsOf(function);
  NameContext* local = function.localContext();
  const int arity = local != nullptr ? local->arity() : -1;

  DataType binding;
  if (flags == 0) {
    if (arity < 0 || arity > static_cast<int>(FENU_DataTypes::kShapeTableArity)) {
      if (arity >= 0) context_->addProblem(function.body(), "Not a function name, or wrong arity! ");
      context_->leaveDefinition(false);
      return false;
    }
    const int v = table_.newVariable();
    function.dataType().assign(new DataTypePurePolymorphic(TypeVariableCode(static_cast<uint32_t>(v)), 0));
    DataType generic;
    instantiate(generic, FENU_DataTypes::SharedPolymorphicFunctionType(static_cast<unsigned>(arity)));
    table_.entry(static_cast<std::size_t>(v)).bind(generic);
    binding = generic;
    for (const auto& [name, parameter] : *local->parameters())
      parameter->dataType() = binding->GetArgumentType(static_cast<unsigned>(parameter->index()));
  } else if (flags == workingFlags() && function.dataType()->IsTypeVariable()) {
    // Checked again in a later pass: the function type made the first time.
    unsigned k = FENU_DataTypes::TypeVariableNumber(function.dataType()->GetTypeCode());
    binding = table_.representative(k);
  } else {
    context_->leaveDefinition(false);
    return false;
  }

  function.setTypeFlags(static_cast<int>(workingFlags()));
  if (!checkLocalDefinitions(local)) {
    context_->leaveDefinition(false);
    return false;
  }
  bool result = checkBody(binding->GetArgumentType(0), function.body());

  // A query's parameters take the types that the database gave them.
  auto* functionDefinition = dynamic_cast<FENU_Parser::FunctionDefinition*>(&function);
  if (result && functionDefinition != nullptr && functionDefinition->isQuery()) {
    if (const auto* query = dynamic_cast<const SqlQueryDBExp*>(function.body())) {
      DataType parameters(query->queryFunctionType());
      if (parameters->GetArgumentCount() > 0) {
        for (const auto& [name, parameter] : *local->parameters()) {
          if (!result) break;
          result = unify(parameter->dataType(), parameters->GetArgumentType(static_cast<unsigned>(parameter->index())),
                         FENU_DataTypes::umFirstWider);
        }
      }
    }
  }
  context_->leaveDefinition(result);
  return result;
}

bool TypeChecker::checkNamedExpression(NameDefinition& definition) {
  context_->enterDefinition(&definition);
  const uint32_t flags = flagsOf(definition);
  if (flags == 0) {
    const int v = table_.newVariable();
    definition.dataType().assign(new DataTypePurePolymorphic(TypeVariableCode(static_cast<uint32_t>(v)), 0));
  } else if (flags > 2 && flags != workingFlags()) {
    context_->leaveDefinition(false);
    return false;
  }
  definition.setTypeFlags(static_cast<int>(workingFlags()));
  bool result = checkLocalDefinitions(definition.localContext());
  if (result) result = checkBody(definition.dataType(), definition.body());
  context_->leaveDefinition(result);
  return result;
}

int TypeChecker::countUnresolvedTypes(NameDefinition& definition) {
  return ogm::withStackSpace([&] {
    int count = 0;
    if (auto* typed = dynamic_cast<TypedNameDefinition*>(&definition)) {
      if (resolve(typed->dataType()))
        typed->dataType().NormalizePolyTypes();
      else
        count = 1;
    }
    if (NameContext* local = definition.localContext()) {
      for (NameDefinition* inner : definitionsOf(*local))
        if (flagsOf(*inner) == workingFlags()) count += countUnresolvedTypes(*inner);
    }
    return count;
  });
}

void TypeChecker::setTypeFlags(NameDefinition& definition, uint32_t value) {
  ogm::withStackSpace([&] {
    if (NameContext* local = definition.localContext()) {
      for (NameDefinition* inner : definitionsOf(*local))
        if (flagsOf(*inner) == workingFlags()) setTypeFlags(*inner, value);
    }
    if (dynamic_cast<TypedNameDefinition*>(&definition) != nullptr) definition.setTypeFlags(static_cast<int>(value));
  });
}

}  // namespace FENU_Interpreter
