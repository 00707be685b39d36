/*
 * Settles the type an expression's cell is built at: the expected type is made concrete, the
 * checker is asked with it, and its answer is resolved and made concrete in turn. When the checker
 * has no type, the same two types go into a readable report.
 */
#include "fenucore/interpreter/GraphBuilderTypes.h"

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/types/TypeChecker.h"

namespace FENU_Interpreter {

using FENU_DataTypes::DataType;
using kvu::kvuStdString;

namespace {

kvuStdString shown(const kvuStdString& text) { return text.isNull() ? kvuStdString("Null") : text; }

// Makes a polymorphic type concrete on a copy of its own; false when it
// stays polymorphic.
bool depolymorphized(DataType& type) {
  if (!type->IsPolymorphic()) return true;
  // The replacement by Int works on the type object itself, so it needs a clone; otherwise other
  // holders of a shared type would change with it.
  type.assign(type->Clone());
  type.DepolymorphizeToInt();
  return type->IsEssentiallyNonPolymorphic();
}

}  // namespace

DataType buildTypeOf(TypeChecker& checker, FENU_Parser::ExpressionImp& expression, const DataType& expected) {
  DataType t(expected->ShareOrClone());
  if (!depolymorphized(t)) throw FENU_Parser::NameException(10, 1);
  DataType found;
  if (!checker.getExpressionType(t, expression, found)) throw problemReport(expression, found, t);
  if (!checker.resolve(found)) throw FENU_Parser::NameException(10, 2);
  // Only what is still polymorphic after resolving becomes Int.
  if (!depolymorphized(found)) throw FENU_Parser::NameException(10, 3);
  return found;
}

kvu::Exception problemReport(const FENU_Parser::ExpressionImp& expression, const DataType& found,
                             const DataType& expected) {
  // Serves only as the source of text, details and codes for the plain exception returned below.
  FENU_Parser::NameException report(9, -1);
  const kvuStdString position = FENU_Parser::positionText(expression);
  report.details += "\n    Exp:         " + shown(FENU_Parser::expressionSourceText(expression)) + " " +
                    shown(position);
  report.details += "\n    Exp.type:    " + shown(found->GetText());
  report.details += "\n    Result type: " + shown(expected->GetText());
  return kvu::Exception(report.text, report.details, report.code, report.subCode);
}

}  // namespace FENU_Interpreter
