// A native module as an extension library is: it does not link the
// evaluator, knows cells only as addresses and makes them only through the
// host's functions. Its entries read argument i at the cell i + 1 after the
// argument base.
#include <cstdint>

#include "fenucore/evaluator/tests/modules/BinaryModuleHost.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/Export.h"

using FENU_Evaluator::EvCell;

namespace {

fenu_test::BinaryModuleHost host;

EvCell* argument(EvCell* argumentBase, unsigned i) {
  return reinterpret_cast<EvCell*>(reinterpret_cast<char*>(argumentBase) + 16 * (i + 1));
}

}  // namespace

extern "C" {

FENU_EXPORT void initBinaryModule(const fenu_test::BinaryModuleHost* given) { host = *given; }

// The address of the argument base it was given.
FENU_EXPORT void moduleArgumentBase(EvCell* result, EvCell* argumentBase) {
  host.makeInt(result, static_cast<int64_t>(reinterpret_cast<uintptr_t>(argumentBase)));
}

// ( Int * Int -> Int )
FENU_EXPORT void moduleSubtract(EvCell* result, EvCell* argumentBase) {
  host.makeInt(result, host.asInt(argument(argumentBase, 0)) - host.asInt(argument(argumentBase, 1)));
}

// ( -> String )
FENU_EXPORT void moduleGreeting(EvCell* result, EvCell*) { host.makeString(result, "Hello from the module"); }

// ( Int -> Int ), failing with an error of the module's own.
FENU_EXPORT void moduleFail(EvCell*, EvCell* argumentBase) {
  throw kvu::Exception("Module failure", " [err 77:3]", 77, static_cast<int>(host.asInt(argument(argumentBase, 0))));
}
}
