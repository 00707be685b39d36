#pragma once

// The choice of the functions that the JIT compiles from the syntax tree:
// those whose types and bodies use only what generated code supports
// (Bool, Int, Float and String values, arrays of them as parameters, calls
// of named functions and operators), and the calls inside function bodies
// of each definition, which are later pointed at the compiled functions.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "fenucore/parser/ExpressionVisitor.h"

namespace FENU_Parser {

class AstJitExpressionVisitor : public DefaultExpressionVisitor_Full {
 public:
  // What the walk decided of a definition it visited.
  enum Status : uint8_t { kUnderVisit = 1, kRefused = 2, kChosen = 3 };

  // Walks the program once; status() then holds the result.
  explicit AstJitExpressionVisitor(NameDefinition& program);

  const std::map<const NameDefinition*, uint8_t>& status() const { return status_; }
  const std::map<const NameDefinition*, std::set<FunctionExp*>>& callsOf() const { return callsOf_; }
  // The definitions with status kChosen, in the order of their addresses.
  std::vector<NameDefinition*> chosen() const;

  void visitCompositeExp(CompositeExp& e) override;
  void visitClosureExp(ClosureExp& e) override;
  void visitFunctionExp(FunctionExp& e) override;
  void visitOperatorExp(OperatorExp& e) override;
  void visitNameDefinition(NameDefinition& d) override;
  void visitFunctionDefinition(FunctionDefinition& d) override;

  // Inside a function body: the call joins callsOf() of the definition it
  // calls.
  void recordCall(FunctionExp& call);
  void setStatus(const NameDefinition& definition, uint8_t status) { status_[&definition] = status; }
  // The definitions of the definition's local context (both tables) visited;
  // a definition that has any is refused.
  void visitLocalDefinitions(NameDefinition& definition);

 private:
  bool insideFunction() const { return !functionStack_.empty(); }
  void refuseEnclosingFunction();
  void visitEntries(CompositeExp& e);
  void visit(ExpressionImp* e);

  std::vector<NameDefinition*> functionStack_;
  std::map<const NameDefinition*, uint8_t> status_;
  std::map<const NameDefinition*, std::set<FunctionExp*>> callsOf_;
};

}  // namespace FENU_Parser
