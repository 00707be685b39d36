// A test module that claims the kvu string but cannot take the host's
// allocator: it exports the marker without the setter.
#include "fenucore/util/Export.h"

extern "C" FENU_EXPORT bool isUsingKvuString() { return true; }
