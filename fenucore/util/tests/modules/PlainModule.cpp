// A test module that uses kvu strings internally but does not export the
// allocator functions, and exports its entry only with a leading '_'.
#include "fenucore/util/Export.h"
#include "fenucore/util/kvuStdString.h"

extern "C" {

FENU_EXPORT void* underscoredEntry() __asm__("_GetDbDriver");
void* underscoredEntry() { return nullptr; }

FENU_EXPORT kvu::kvuStdString* makeModuleString(const char* text) { return new kvu::kvuStdString(text); }
}
