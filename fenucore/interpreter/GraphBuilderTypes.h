#pragma once

#include "fenucore/types/DataType.h"
#include "fenucore/util/Exception.h"

namespace FENU_Parser {
class ExpressionImp;
}

namespace FENU_Interpreter {

class TypeChecker;

// The concrete type an expression is built at, asked of the checker in
// its final mode for the expected type: type variables of the expected type
// and of the answer become Int. Throws NameException 10 (sub-code 1: the
// expected type stays polymorphic, 2: the answer does not resolve, 3: it
// stays polymorphic) and, when the checker has no type for the node, the
// problem report of problemReport.
FENU_DataTypes::DataType buildTypeOf(TypeChecker& checker, FENU_Parser::ExpressionImp& expression,
                                     const FENU_DataTypes::DataType& expected);

// Message 1509 with three lines appended to its details, each after a line
// break and four blanks: the expression's source text and position, the
// type the checker found (Undefined for none) and the expected type. A
// plain kvu::Exception, so that handlers of name errors do not take it.
kvu::Exception problemReport(const FENU_Parser::ExpressionImp& expression, const FENU_DataTypes::DataType& found,
                             const FENU_DataTypes::DataType& expected);

}  // namespace FENU_Interpreter
