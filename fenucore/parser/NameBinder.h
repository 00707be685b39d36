#pragma once

#include <vector>

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/FrontEndExceptions.h"

namespace FENU_Parser {

class NameContext;

// Binds the name references of one expression tree to their definitions in
// a name context: every NameRefExp and FunctionExp it reaches (a call's
// arguments before its name), through every composite node, including the
// parameter references of query nodes but not a query's embedded
// expressions. Definitions met are not entered. A name that cannot be
// resolved becomes a problem, in the order met; the binder never throws.
class BinderExpressionVisitor : public DefaultExpressionVisitor_Full {
 public:
  explicit BinderExpressionVisitor(NameContext& context) : context_(context) {}

  void visitCompositeExp(CompositeExp& e) override { e.visitSubExpressions(*this); }
  void visitNameRefExp(NameRefExp& e) override;
  void visitFunctionExp(FunctionExp& e) override;

  const std::vector<BindingProblem>& problems() const { return problems_; }

 private:
  // The definition that name (qualified by the library written before "::",
  // when there is one) denotes; null after recording the problem.
  NameDefinition* resolve(const kvuStdString& name, const kvuStdString& qualifier, const char* kind,
                          const ExpressionImp& node);

  NameContext& context_;
  std::vector<BindingProblem> problems_;
};

// Binds one expression tree (null: nothing) in a context. One problem is
// thrown as a BindException; several as one kvu::Exception (code 0) whose
// text holds their messages one per line, in the order met.
void bindExpression(ExpressionImp* expression, NameContext& context);

}  // namespace FENU_Parser
