#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fenucore/parser/ExpressionNodes.h"

namespace FENU_Parser {

// Finds the named expressions that refer to themselves, directly or through
// other named expressions. Walked over a definition, it collects the
// references of every named expression's body to other definitions
// (unqualified, bound, neither parameters nor built-ins; calls are not
// references), descending into every definition's local definitions but
// into no other body.
class ResursiveNamesDetectorVisitor : public DefaultExpressionVisitor_Full {
 public:
  void visitNameDefinition(NameDefinition& d) override;
  void visitNameRefExp(NameRefExp& e) override;
  void visitCompositeExp(CompositeExp& e) override { e.visitSubExpressions(*this); }

  // The recursive named expressions, in the order the walk met them.
  void markRecursiveNames(std::vector<NameDefinition*>& list) const;

 private:
  std::map<NameDefinition*, std::set<NameDefinition*>> references_;
  std::vector<NameDefinition*> walkOrder_;  // every definition once, as first met
  std::vector<NameDefinition*> stack_;      // the definitions being walked, innermost last
};

// Marks every call of a named function that stands in tail position of a
// function body: reached from the body through nothing but if-branches and
// switch results. Cached functions (their local functions included),
// libraries, queries and transactions get no marks; calls of function
// values, operators and selectors are never marked.
class TailCallDetectorVisitor : public DefaultExpressionVisitor_Full {
 public:
  void visitNameDefinition(NameDefinition& d) override;
  void visitFunctionDefinition(FunctionDefinition& d) override;
  void visitFunctionExp(FunctionExp& e) override;
  void visitTernaryOpExp(TernaryOpExp& e) override;

  void visitParameterDefinition(ParameterDefinition&) override {}
  void visitSystemFunctionNameDefinition(SystemFunctionNameDefinition&) override {}
  void visitLibraryDefinition(LibraryDefinition&) override {}
  void visitBinaryLibraryDefinition(BinaryLibraryDefinition&) override {}
  void visitQueryDefinition(QueryDefinition&) override {}
  void visitTransactionDefinition(TransactionDefinition&) override {}
  void visitBinaryFunctionDefinition(BinaryFunctionDefinition&) override {}
  void visitExternalNameDefinition(ExternalNameDefinition&) override {}
  void visitExtLibraryDef(ExtLibraryDef&) override {}
  void visitReservedExternalDefinition(ReservedExternalDefinition&) override {}

  // (the function that contains the call, or null; the call), as marked.
  const std::vector<std::pair<FunctionDefinition*, FunctionExp*>>& tailCalls() const { return tailCalls_; }

 private:
  std::vector<FunctionDefinition*> functions_;  // innermost last
  std::vector<std::pair<FunctionDefinition*, FunctionExp*>> tailCalls_;
};

}  // namespace FENU_Parser
