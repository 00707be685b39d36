#pragma once

// The C++ names of Fenu type texts and built-in functions in generated
// sources: the value and array types of the JIT runtime and the functions
// of namespace jitlib (JitMapping.h).
#include <map>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Jit {

// The table, made once on first use from any thread, never changed.
const std::map<kvu::kvuStdString, kvu::kvuStdString>& aegCppNames();

// The C++ name of name, or name itself when it has none (found cleared).
kvu::kvuStdString aegCppName(const kvu::kvuStdString& name);
kvu::kvuStdString aegCppName(const kvu::kvuStdString& name, bool& found);

}  // namespace FENU_Jit
