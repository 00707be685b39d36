/*
 * Decides which functions of a program can be compiled, in a walk of the syntax tree that the
 * constructor starts. functionStack_ holds the functions around the current node, and a visit that
 * meets an unsupported type or call marks the innermost of them as refused in status_. A function
 * becomes chosen only after its body and its local definitions have been walked without a refusal.
 * The walk goes on after a refusal, so callsOf_ also receives the calls made inside refused
 * functions.
 */
#include "fenucore/jit/AstJitExpressionVisitor.h"

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeCode.h"

namespace FENU_Parser {

namespace {

using FENU_DataTypes::DataType;

bool isPrime(const DataType& type) {
  const FENU_DataTypes::cTypeCode code = type->GetTypeCode();
  return code == FENU_DataTypes::tcBool || code == FENU_DataTypes::tcInt || code == FENU_DataTypes::tcFloat ||
         code == FENU_DataTypes::tcString;
}

bool isArrayOfPrime(DataType& type) {
  return type->GetTypeCode() == FENU_DataTypes::tcArray && isPrime(type->GetElementType());
}

// Prime, an array of a prime type or an array of such arrays.
bool isParameterType(DataType& type) {
  // An Int, an array of Int and an array of arrays of Int pass; one more level of nesting does
  // not.
  if (isPrime(type) || isArrayOfPrime(type)) return true;
  return type->GetTypeCode() == FENU_DataTypes::tcArray && isArrayOfPrime(type->GetElementType());
}

// Result and parameters of a function type (none for another type).
template <class Test>
bool allComponents(const DataType& type, Test test) {
  const int n = type->GetArgumentCount();
  // Index 0 is the result and 1 to n are the parameters, hence the inclusive bound.
  for (int i = 0; i <= n; ++i)
    if (!test(type->GetArgumentType(unsigned(i)))) return false;
  return true;
}

}  // namespace

// During construction the virtual visits resolve to this class's overrides, so a class derived
// from it could not change the walk.
AstJitExpressionVisitor::AstJitExpressionVisitor(NameDefinition& program) { program.accept(*this); }

std::vector<NameDefinition*> AstJitExpressionVisitor::chosen() const {
  std::vector<NameDefinition*> definitions;
  for (const auto& [definition, status] : status_)
    if (status == kChosen) definitions.push_back(const_cast<NameDefinition*>(definition));
  return definitions;
}

void AstJitExpressionVisitor::visit(ExpressionImp* e) {
  if (e != nullptr) ogm::withStackSpace([&] { e->accept(*this); });
}

void AstJitExpressionVisitor::visitEntries(CompositeExp& e) {
  for (ExpressionImp* entry : e.entries()) visit(entry);
}

void AstJitExpressionVisitor::refuseEnclosingFunction() {
  // Marks the innermost function only; one that surrounds it is refused by visitLocalDefinitions()
  // for having a local definition at all.
  if (insideFunction()) setStatus(*functionStack_.back(), kRefused);
}

void AstJitExpressionVisitor::recordCall(FunctionExp& call) {
  if (insideFunction() && call.definition() != nullptr) callsOf_[call.definition()].insert(&call);
}

void AstJitExpressionVisitor::visitLocalDefinitions(NameDefinition& definition) {
  const NameContext* context = definition.localContext();
  if (context == nullptr) return;
  bool any = false;
  for (const DefinitionMap* map : {&context->definitions(), &context->privateDefinitions()})
    for (const auto& entry : *map) {
      any = true;
      NameDefinition* local = entry.second;
      ogm::withStackSpace([&] { local->accept(*this); });
    }
  // The refusal concerns the holder alone: a local function visited above has its own status and
  // may still be chosen.
  if (any) setStatus(definition, kRefused);
}

// Lists, arrays, tuples and records: their elements.
void AstJitExpressionVisitor::visitCompositeExp(CompositeExp& e) { visitEntries(e); }

void AstJitExpressionVisitor::visitClosureExp(ClosureExp& e) {
  visitEntries(e);
  if (!insideFunction()) return;
  const DataType& type = e.dataType();
  if (!type->IsFullyDefined() || !allComponents(type, isPrime)) refuseEnclosingFunction();
}

void AstJitExpressionVisitor::visitFunctionExp(FunctionExp& e) {
  if (insideFunction()) {
    if (e.definition() == nullptr || !e.qualifier().empty()) {
      refuseEnclosingFunction();
    } else {
      const DataType& type = e.dataType();
      if (!type->IsFullyDefined() || !allComponents(type, isPrime)) refuseEnclosingFunction();
    }
  }
  recordCall(e);
  visitEntries(e);
}

void AstJitExpressionVisitor::visitOperatorExp(OperatorExp& e) {
  if (insideFunction()) {
    const DataType& type = e.dataType();
    const bool supported = type->IsFullyDefined() && allComponents(type, [](const DataType& component) {
      const FENU_DataTypes::cTypeCode code = component->GetTypeCode();
      return isPrime(component) || code < 0 || (code & FENU_DataTypes::tcCombinedPrime) != 0;
    });
    if (!supported) refuseEnclosingFunction();
  }
  visitEntries(e);
}

// Named expressions and every definition kind that is no function (the
// program and libraries included): never chosen, and a function that
// holds one is refused.
void AstJitExpressionVisitor::visitNameDefinition(NameDefinition& d) {
  if (status_.count(&d) != 0) return;
  setStatus(d, kRefused);
  refuseEnclosingFunction();
  if (d.body() != nullptr) {
    visit(d.body());
    visitLocalDefinitions(d);
  }
}

void AstJitExpressionVisitor::visitFunctionDefinition(FunctionDefinition& d) {
  if (status_.count(&d) != 0) return;
  functionStack_.push_back(&d);
  // Set before the body is walked, so that another visit of the same definition returns at the
  // check above.
  setStatus(d, kUnderVisit);
  DataType& type = d.dataType();
  // The result must be a prime type; arrays are accepted for parameters only.
  bool supported = type->IsFullyDefined() && isPrime(type->GetArgumentType(0));
  for (int i = 1; supported && i <= type->GetArgumentCount(); ++i)
    supported = isParameterType(type->GetArgumentType(unsigned(i)));
  if (!supported) setStatus(d, kRefused);
  if (d.body() != nullptr) {
    visit(d.body());
    visitLocalDefinitions(d);
  } else {
    setStatus(d, kRefused);
  }
  // A refusal set anywhere during the walk of the body is final; only a status still at
  // kUnderVisit is raised to kChosen.
  if (status_[&d] != kRefused) setStatus(d, kChosen);
  functionStack_.pop_back();
}

}  // namespace FENU_Parser
