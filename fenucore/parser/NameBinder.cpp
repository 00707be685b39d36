/*
 * Resolves name references and calls through the scope chain, gathering failures instead of
 * stopping at the first. bindExpression walks the tree with a visitor whose name and call visits
 * both go to resolve, which either yields a definition to store in the node or appends a problem
 * and returns null, leaving the node unbound. Problems become an exception only after the walk, so
 * bindings already made stay set even when it throws.
 */
#include "fenucore/parser/NameBinder.h"

#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"

namespace FENU_Parser {

void BinderExpressionVisitor::visitNameRefExp(NameRefExp& e) {
  if (NameDefinition* definition = resolve(e.name(), e.qualifier(), "Name", e)) e.setDefinition(definition);
}

void BinderExpressionVisitor::visitFunctionExp(FunctionExp& e) {
  // With f(x) and both names unknown, x is reported before f.
  visitClosureExp(e);
  if (NameDefinition* definition = resolve(e.name(), e.qualifier(), "Fn", e)) e.setDefinition(definition);
}

NameDefinition* BinderExpressionVisitor::resolve(const kvuStdString& name, const kvuStdString& qualifier,
                                                 const char* kind, const ExpressionImp& node) {
  const SourcePosition* position = node.sourcePosition();
  const int32_t line = position != nullptr ? position->line : 0;
  const int32_t column = position != nullptr ? position->column : 0;
  if (qualifier.empty()) {
    if (NameDefinition* definition = context_.findLocal(name)) return definition;
    problems_.push_back(BindingProblem{name, kind, line, column});
    return nullptr;
  }
  // The qualifier is looked up like an ordinary name, so a parameter m hides an outer library m,
  // and m::x is then reported as "m is not a library".
  NameDefinition* library = context_.findLocal(qualifier);
  if (library == nullptr) {
    problems_.push_back(BindingProblem{qualifier, "Lib", line, column});
    return nullptr;
  }
  const NameContext* exports = library->localContext();
  if (exports == nullptr) {
    problems_.push_back(BindingProblem{qualifier + " is not a library", "Lib", line, column});
    return nullptr;
  }
  if (NameDefinition* definition = exports->findExported(name)) return definition;
  kvuStdString qualified = qualifier + "::";
  qualified += name;
  problems_.push_back(BindingProblem{qualified, "Name", line, column});
  return nullptr;
}

void bindExpression(ExpressionImp* expression, NameContext& context) {
  if (expression == nullptr) return;
  BinderExpressionVisitor binder(context);
  expression->accept(binder);
  const std::vector<BindingProblem>& problems = binder.problems();
  if (problems.empty()) return;
  if (problems.size() == 1) throw BindException(problems.front());
  kvuStdString message;
  {
    kvu::ExceptionSet set(0, -1, nullptr, nullptr);
    for (const BindingProblem& problem : problems) set.push(new BindException(problem));
    message = set.getMessage();
  }
  throw kvu::Exception(message);
}

}  // namespace FENU_Parser
