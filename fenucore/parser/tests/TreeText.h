#pragma once

#include <string>

#include "fenucore/parser/ExpressionNodes.h"

namespace FENU_Parser::testing {

// A compact S-expression of a parsed tree, for comparing parser results:
// calls "(f a b)", operators "(+ a b)" ("and"/"or" for the words),
// prefix "(pre- x)", postfix "(post$ x)", "(apply F a)", "(partial F _ b)",
// "(. x f)", "(^ x a.b v)", "(if c a b)", "(switch s labels results)",
// lists "[a b]", "[# a #]", "{# a #}", records "{a: 1}" in name order,
// "(query \"text\")", "(sql \"text\")"; a hole or missing entry is "_".
std::string treeText(const ExpressionImp* expression);

}  // namespace FENU_Parser::testing
