#pragma once

#include <vector>

namespace FENU_Parser {
class ExpressionImp;
class NamedExpDefinition;
}  // namespace FENU_Parser

namespace FENU_Interpreter {

// Whether the named expression belongs to a module (its local context's
// parent is a module's) rather than to a function's where block.
bool isModuleLevel(const FENU_Parser::NamedExpDefinition& definition);

// Gives the named expression its index the first time it is met: it joins
// the named-expression list of the context it is defined in and its index is
// the list's new length. Indexes thus follow the order of first reference
// and are shared by every build of the enclosing function.
void registerNamedExpression(FENU_Parser::NamedExpDefinition& definition);

// The local named expressions an expression reaches, directly or through
// the named expressions it uses, by index: entry index - 1 holds the
// definition, indexes not reached stay null. References to parameters,
// functions and module-level named expressions are not followed. The walk
// keeps its own stack, so any depth of tree is fine.
class NamedExpEnumeratorExpVisitor {
 public:
  // Registers what it meets; a second definition with an index already
  // taken throws kvu::Exception "ERROR - repeated name expression
  // enumeration!".
  void walk(FENU_Parser::ExpressionImp& expression);

  const std::vector<FENU_Parser::NamedExpDefinition*>& list() const noexcept { return list_; }

 private:
  std::vector<FENU_Parser::NamedExpDefinition*> list_;
};

}  // namespace FENU_Interpreter
