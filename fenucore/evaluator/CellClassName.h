#pragma once

#include <string>
#include <string_view>

namespace FENU_Evaluator {

// The readable class name of a cell made from its demangled C++ name:
// "class " + the qualified name, template arguments joined by "," without
// blanks, class-type arguments prefixed "class ", integer arguments as plain
// decimals ("8u" and "(unsigned short)8" give "8"). Built-in type arguments
// ("long long") stay as they are.
std::string formatCellClassName(std::string_view demangled);

// The demangled C++ name of a type_info name; the name itself when it does
// not demangle.
std::string demangledTypeName(const char* mangled);

}  // namespace FENU_Evaluator
