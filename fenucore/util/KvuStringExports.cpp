// The string-allocator exports of a deliverable. Compiled into every shared
// module itself (not taken from the static library, whose symbols a module
// does not export), so that a host can find them with dlsym.
#include "fenucore/util/Export.h"
#include "fenucore/util/kvuStdString.h"

using Body = kvu::kvuStdString::tBaseString;

extern "C" {

FENU_EXPORT void* allocFnImp() { return Body::allocFnImp(); }
FENU_EXPORT void freeFnImp(void* block) { Body::freeFnImp(block); }
FENU_EXPORT bool isUsingKvuString() { return Body::isUsingKvuString(); }
FENU_EXPORT void setKvuStringAllocAPI(Body::AllocFn alloc, Body::FreeFn free) {
  Body::setKvuStringAllocAPI(alloc, free);
}

}
