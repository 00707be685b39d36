// The checks of expressions in their context: every node brings its own
// type, which is unified with the type the context expects; then the
// sub-expressions are checked against the parts of that type.

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/ShapeTypes.h"
#include "fenucore/types/TypeChecker.h"
#include "fenucore/util/StackLevels.h"

namespace FENU_Interpreter {

using FENU_DataTypes::tcUndefined;
using FENU_DataTypes::TypeVariableNumber;
using FENU_DataTypes::umSecondWider;
using FENU_Parser::ListExp;
using FENU_Parser::NameRefExp;
using FENU_Parser::RecordExp;
using FENU_Parser::TupleExp;

namespace {

bool isUndefined(const DataType& type) { return type->GetTypeCode() == tcUndefined; }

// Whether b is the function type a: one class, and the same objects as
// sub-types (only what has no variables is shared).
bool sameFunctionOverShared(FENU_DataTypes::DataTypeImp& a, FENU_DataTypes::DataTypeImp& b) {
  if (&a == &b) return true;
  const int n = a.GetArgumentCount();
  if (n < 0 || n != b.GetArgumentCount()) return false;
  for (int i = 0; i <= n; ++i)
    if (a.GetArgumentType(static_cast<unsigned>(i)).Get() != b.GetArgumentType(static_cast<unsigned>(i)).Get())
      return false;
  // The class last: its test compares names.
  return typeid(a) == typeid(b);
}

// Whether a copy of the type, once instantiated, is changed by nothing but
// the bindings in the table: unification writes into functions, combined
// primes, variables and the basic primes only through the table (records,
// tuples and collections it may close or narrow in place).
bool canBeMadeAgain(const DataType& type) {
  bool plain = true;
  FENU_DataTypes::DataTypeVisitorFunction visitor([&plain](DataType& handle) -> uint8_t {
    const FENU_DataTypes::cTypeCode code = handle->GetTypeCode();
    if (code < 0 || (code >= FENU_DataTypes::tcBool && code <= FENU_DataTypes::tcString)) return FENU_DataTypes::VisitSkip;
    if (code == FENU_DataTypes::tcFunction || FENU_DataTypes::IsCombinedPrimeCode(code))
      return FENU_DataTypes::VisitInside;
    plain = false;
    return FENU_DataTypes::VisitStop;
  });
  const_cast<DataType&>(type).VisitWholeType(visitor);
  return plain;
}

// A build needs a node's checked type once: the type is not held for the
// rest of the run (a later build of the node checks it again).
DataType takeCheckedType(ExpressionImp& node) {
  DataType type(node.checkedType());
  node.setCheckedType(FENU_DataTypes::UndefinedDataType);
  return type;
}

kvuStdString argumentProblemText(int i) {
  kvuStdString text("The argument (");
  text += std::to_string(i).c_str();
  text += ") type is not suitable for the context: ";
  return text;
}

}  // namespace

bool TypeChecker::checkSubExpression(DataType& expected, ExpressionImp& node, DataType* out, bool finalMode) {
  return ogm::withStackSpace([&] { return checkExpression(expected, node, out, finalMode); });
}

bool TypeChecker::checkExpression(DataType& expected, ExpressionImp& node, DataType* out, bool finalMode) {
  DataType local;
  DataType& t = out != nullptr ? *out : local;
  if (!startNodeType(node, t, finalMode)) return false;
  const int n = node.subExpressionCount();
  if (n < 0) return checkLeaf(expected, node, t, finalMode);
  return checkComposite(expected, node, t, n, finalMode);
}

bool TypeChecker::startNodeType(ExpressionImp& node, DataType& t, bool finalMode, uint32_t* instantiatedFrom) {
  if (instantiatedFrom != nullptr) *instantiatedFrom = PendingApplication::kKeepsType;
  const DataType* stored = nodeTypes_.find(&node);
  if (stored != nullptr && !isUndefined(*stored))
    t = *stored;
  else if (finalMode && !isUndefined(node.checkedType()))
    t = takeCheckedType(node);
  if (!isUndefined(t)) return true;
  return finalMode ? initialNodeType(node, t, instantiatedFrom) : initialNodeTypeChecked(node, t, instantiatedFrom);
}

bool TypeChecker::checkLeaf(DataType& expected, ExpressionImp& node, DataType& t, bool finalMode) {
  if (!unify(expected, t, umSecondWider)) {
    kvuStdString text("The expression type is not suitable for the context: ");
    const kvuStdString error = context_->reporterErrorSinceStart();
    if (!error.empty()) {
      text += "\n   ";
      text += error;
    }
    context_->addProblem(&node, text);
    return false;
  }

  // Most leaves are names and constants, told apart without a failing
  // dynamic_cast (which compares class names).
  const bool name = typeid(node) == typeid(NameRefExp);
  auto* list = name || node.isConstant() ? nullptr : dynamic_cast<ListExp*>(&node);
  if (list != nullptr && typeid(node) != typeid(TupleExp)) {
    DataType& element = t->GetElementType();
    if (finalMode) {
      // Settles the element type from the first elements that fix it.
      for (ExpressionImp* item : list->elements()) {
        if (item == nullptr || !checkSubExpression(element, *item, nullptr, false)) return false;
        resolve(element);
        if (element->IsEssentiallyNonPolymorphic()) break;
      }
    }
    for (ExpressionImp* item : list->elements()) {
      DataType e;
      if (item != nullptr && checkSubExpression(element, *item, &e, finalMode)) continue;
      const DefinitionCheckRecord* record = context_->currentRecord;
      if (!isUndefined(e) && record != nullptr && record->problems.size() == 1)
        context_->addProblemDetail("Exp.type is: " + resolvedTypeText(e));
      context_->addProblemDetail("List element type not compatible with:  " + resolvedTypeText(element));
      context_->addProblem(&node, "The list type is not correct: ");
      return false;
    }
  }

  resolve(t);
  if (t->IsEssentiallyNonPolymorphic()) {
    setNodeType(node, t);
    return true;
  }
  if (finalMode && t->IsPolymorphic()) {
    // A reference to a polymorphic definition takes the type that the
    // context gives its body. A body already being checked so is not
    // entered again: a definition that reaches itself would never end.
    NameDefinition* definition = name ? static_cast<NameRefExp&>(node).definition() : nullptr;
    ExpressionImp* body = definition != nullptr ? definition->body() : nullptr;
    if (body != nullptr && bodiesInFinalCheck_.insert(body).second) {
      const bool checked = checkSubExpression(expected, *body, nullptr, true);
      bodiesInFinalCheck_.erase(body);
      if (checked) storeResolvedNodeType(node, expected);
    }
  }
  return true;
}

bool TypeChecker::shapeAsFunction(ExpressionImp& node, DataType& t, int n) {
  if (!t->IsTypeVariable()) return true;
  // Applying something not yet known to n arguments makes it a function of
  // n arguments.
  if (n > static_cast<int>(FENU_DataTypes::kShapeTableArity)) {
    context_->addProblem(&node, "Not a function name, or wrong arity! ");
    return false;
  }
  const unsigned k = TypeVariableNumber(t->GetTypeCode());
  instantiate(t, FENU_DataTypes::SharedPolymorphicFunctionType(static_cast<unsigned>(n)));
  table_.entry(k).bind(t);
  return true;
}

bool TypeChecker::checkComposite(DataType& expected, ExpressionImp& node, DataType& t, int n, bool finalMode) {
  if (!shapeAsFunction(node, t, n)) return false;
  if (t->GetArgumentCount() == n) return checkApplication(expected, node, t, n, finalMode);

  ExpressionImp* const* subExpressions = node.subExpressions();
  auto sub = [&](int i) -> ExpressionImp* { return subExpressions != nullptr ? subExpressions[i] : nullptr; };

  if (t->GetTupleSize() == n) {
    if (!unify(expected, t, umSecondWider)) {
      context_->addProblem(&node, "Type checking failed for expression: ");
      return false;
    }
    for (int i = 0; i < n; ++i) {
      ExpressionImp* item = sub(i);
      if (item == nullptr ||
          !checkSubExpression(t->GetTupleElementType(static_cast<unsigned>(i)), *item, nullptr, finalMode))
        return false;
    }
  } else if (!FENU_DataTypes::IsRecordCode(t->GetTypeCode())) {
    context_->addProblem(&node, "Not a function name, or wrong arity! ");
    return false;
  } else {
    if (!unify(expected, t, umSecondWider)) {
      context_->addProblem(&node, "The record type is not suitable for the context: ");
      return false;
    }
    auto* record = dynamic_cast<RecordExp*>(&node);
    if (record == nullptr) {
      context_->addProblem(&node, "Record type assigned to another expression: ");
      return false;
    }
    for (const auto& [name, field] : record->fields()) {
      DataType* fieldType = t->GetFieldType(name);
      if (fieldType == nullptr || field == nullptr) return false;
      if (!checkSubExpression(*fieldType, *field, nullptr, finalMode)) return false;
    }
    storeResolvedNodeType(node, t);
    return true;
  }

  resolve(t);
  if (t->IsEssentiallyNonPolymorphic()) setNodeType(node, t);
  return true;
}

namespace {

// The levels of a chain that wait with their types; the deeper ones let
// them go (PendingApplication).
constexpr std::size_t kLevelsWithTypes = 16;

ExpressionImp* subExpressionOf(const ExpressionImp& node, int i) {
  ExpressionImp* const* subExpressions = node.subExpressions();
  return subExpressions != nullptr ? subExpressions[i] : nullptr;
}

}  // namespace

bool TypeChecker::checkApplication(DataType& expected, ExpressionImp& node, DataType& t, int n, bool finalMode) {
  // A chain of first arguments (1 + 2 + 3 ..., f(g(h(x), 1), 2)) is gone
  // down in this loop, an entry per level on the checker's list instead of
  // native stack: each application waits for its first argument, then
  // checks the rest. Checks of the other arguments stack their own chains
  // above this one's.
  std::vector<PendingApplication>& chain = pendingApplications_;
  const kvu::StackLevels levels(chain);
  const std::size_t base = levels.base();
  chain.push_back({&node, std::move(t), n, PendingApplication::kKeepsType});
  DataType* wanted = &expected;
  bool firstChecked = true;
  bool failedItself = false;
  DataType firstType;
  for (;;) {
    PendingApplication& at = chain.back();
    if (!unify(*wanted, at.type->GetArgumentType(0), umSecondWider)) {
      context_->addProblem(at.node, "The result type is not suitable for the context: ");
      failedItself = true;
      break;
    }
    // The level below has made its last use of its type.
    if (chain.size() > base + 1) {
      PendingApplication& waiting = chain[chain.size() - 2];
      if (waiting.rebuildFrom != PendingApplication::kKeepsType) waiting.type = FENU_DataTypes::UndefinedDataType;
    }
    if (at.count == 0) break;
    ExpressionImp* first = subExpressionOf(*at.node, 0);
    // A handle inside the type object, which stays where it is.
    DataType& argument = at.type->GetArgumentType(1);
    // The first levels keep their types: a short chain makes none twice.
    uint32_t instantiatedFrom = PendingApplication::kKeepsType;
    uint32_t* rebuildFrom = chain.size() - base >= kLevelsWithTypes ? &instantiatedFrom : nullptr;
    if (first == nullptr || !startNodeType(*first, firstType, finalMode, rebuildFrom)) {
      firstChecked = false;
      break;
    }
    const int m = first->subExpressionCount();
    if (m >= 0 && !shapeAsFunction(*first, firstType, m)) {
      firstChecked = false;
      break;
    }
    if (m >= 0 && firstType->GetArgumentCount() == m) {
      chain.push_back({first, std::move(firstType), m, instantiatedFrom});
      wanted = &argument;
      continue;
    }
    firstChecked = ogm::withStackSpace([&] {
      return m < 0 ? checkLeaf(argument, *first, firstType, finalMode)
                   : checkComposite(argument, *first, firstType, m, finalMode);
    });
    break;
  }

  // Back up the chain, innermost first; each level leaves the list before
  // its other arguments stack theirs.
  bool checked = firstChecked;
  DataType below = std::move(firstType);
  if (failedItself) {
    below = std::move(chain.back().type);
    chain.pop_back();
    checked = false;
  }
  FENU_DataTypes::PolyMapTable renumbered;
  while (chain.size() > base) {
    PendingApplication at = std::move(chain.back());
    chain.pop_back();
    if (at.rebuildFrom != PendingApplication::kKeepsType && isUndefined(at.type)) {
      // The same copy of the node's own type that the level was given: the
      // same numbers, which the table has bound since.
      at.type.AssignRenumberedCopy(at.node->dataType(), at.rebuildFrom, renumbered);
    }
    checked = finishApplication(*at.node, at.type, at.count, checked, below, finalMode);
    below = std::move(at.type);
  }
  t = std::move(below);
  return checked;
}

bool TypeChecker::finishApplication(ExpressionImp& node, DataType& t, int n, bool firstChecked,
                                    const DataType& firstType, bool finalMode) {
  if (n >= 1 && !firstChecked) {
    reportArgumentProblem(node, 1, firstType, t->GetArgumentType(1));
    return false;
  }
  for (int i = 2; i <= n; ++i) {
    DataType e;
    DataType& argument = t->GetArgumentType(static_cast<unsigned>(i));
    ExpressionImp* item = subExpressionOf(node, i - 1);
    if (item != nullptr && checkSubExpression(argument, *item, &e, finalMode)) continue;
    reportArgumentProblem(node, i, e, argument);
    return false;
  }
  resolve(t);
  if (t->IsEssentiallyNonPolymorphic()) setNodeType(node, t);
  return true;
}

void TypeChecker::reportArgumentProblem(ExpressionImp& node, int i, const DataType& e, const DataType& argument) {
  const DefinitionCheckRecord* record = context_->currentRecord;
  if (record != nullptr && !record->problems.empty() && record->problems.back().details.empty()) {
    if (!isUndefined(e)) context_->addProblemDetail("Exp.type is: " + resolvedTypeText(e));
    context_->addProblemDetail("Not compatible with: " + resolvedTypeText(argument));
    context_->addProblemDetail("Before simplification: " + argument->GetText());
  }
  context_->addProblem(&node, argumentProblemText(i));
}

bool TypeChecker::checkBody(DataType& type, ExpressionImp* body) {
  if (body == nullptr || !checkExpression(type, *body, nullptr, false)) return false;
  resolve(type);
  return true;
}

bool TypeChecker::getExpressionType(DataType& expected, ExpressionImp& node, DataType& out) {
  const DataType* stored = nodeTypes_.find(&node);
  if (stored != nullptr && !isUndefined(*stored)) {
    out = *stored;
    return true;
  }
  // The check phase's answer, when it holds for every build of the node.
  if (!isUndefined(node.checkedType())) {
    out = takeCheckedType(node);
    return true;
  }
  return checkExpression(expected, node, &out, true);
}

void TypeChecker::setNodeType(const ExpressionImp& node, const DataType& type) {
  // Operator nodes mostly have a few function types over primes, and a
  // prime is one object: equal function types are told by their sub-type
  // objects, and the nodes of one such type share one object.
  if (type->GetTypeCode() == FENU_DataTypes::tcFunction && !type->IsPolymorphic()) {
    for (DataType& recent : recentStoredTypes_)
      if (sameFunctionOverShared(*recent, *type)) {
        nodeTypes_.emplace(&node).assign(recent->Share());
        return;
      }
    DataType& replaced = recentStoredTypes_[nextRecentStoredType_];
    nextRecentStoredType_ = (nextRecentStoredType_ + 1) % kRecentStoredTypes;
    replaced = type;
    nodeTypes_.emplace(&node).assign(replaced->Share());
    return;
  }
  // Made before the entry: the type may be a handle in the table.
  FENU_DataTypes::DataTypeImp* stored = type->ShareOrClone();
  nodeTypes_.emplace(&node).assign(stored);
}

bool TypeChecker::storeResolvedNodeType(const ExpressionImp& node, DataType& type) {
  resolve(type);
  if (!type->IsEssentiallyNonPolymorphic()) return false;
  setNodeType(node, type);
  return true;
}

bool TypeChecker::initialNodeType(ExpressionImp& node, DataType& out, uint32_t* instantiatedFrom) {
  const auto flags = static_cast<uint32_t>(node.typeFlags());
  if (flags == 1) {
    const DataType& own = node.dataType();
    if (instantiatedFrom != nullptr && canBeMadeAgain(own)) *instantiatedFrom = table_.last();
    instantiate(out, own);
  } else {
    out = node.dataType();
    if (out->IsPolymorphic()) {
      // Variables this environment has no entries for (a type left by a
      // checker that has ended) are taken as new ones rather than read out
      // of range.
      unsigned lowest = 0;
      unsigned highest = 0;
      out.FindMinMaxPolyTypesContinue(lowest, highest);
      if (highest >= table_.count()) instantiate(out);
    }
  }
  if (out->IsTypeVariable()) {
    if (instantiatedFrom != nullptr) *instantiatedFrom = PendingApplication::kKeepsType;
    unsigned k = TypeVariableNumber(out->GetTypeCode());
    out = table_.representative(k);
  }
  return true;
}

bool TypeChecker::initialNodeTypeChecked(ExpressionImp& node, DataType& out, uint32_t* instantiatedFrom) {
  const auto flags = static_cast<uint32_t>(node.typeFlags());
  if (flags != 0 && (flags < 3 || flags == workingFlags())) return initialNodeType(node, out, instantiatedFrom);
  context_->addProblem(&node, "Cannot normalize undefined expression type: ");
  return false;
}

kvuStdString TypeChecker::resolvedTypeText(const DataType& type) {
  DataType copy(type);
  if (copy->IsPolymorphic()) resolve(copy);
  return copy->GetText();
}

}  // namespace FENU_Interpreter
