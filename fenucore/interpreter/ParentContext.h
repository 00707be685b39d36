#pragma once

#include "fenucore/libExternBase/LibExternBase.h"

namespace FENU_Interpreter {

// The host's callback table, handed to every extension library and
// JIT-built module. It is constant for the whole process.
const FENU_ExternLib::ParentContext* parentContextTable() noexcept;

}  // namespace FENU_Interpreter
