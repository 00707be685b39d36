// A plug-in test module, built several times with different declarations:
// DRIVER_KIND, DRIVER_PLATFORM, DRIVER_MIN_API, DRIVER_MAX_API, and
// DRIVER_UNDERSCORE (entry exported only as "_GetDbDriver") or DRIVER_NULL
// (the entry makes no object).
#include "fenucore/util/Export.h"
#include "fenucore/util/ProgramModuleManager.h"

namespace {

class TestDriver : public kvu::ProgramModule {
 public:
  TestDriver() {
    minApiVersion = DRIVER_MIN_API;
    maxApiVersion = DRIVER_MAX_API;
    kind = DRIVER_KIND;
    name = "test driver";
    platform = DRIVER_PLATFORM;
    version = "1.0";
  }
};

kvu::ProgramModule* makeDriver() {
#ifdef DRIVER_NULL
  return nullptr;
#else
  return new TestDriver();
#endif
}

}  // namespace

#ifdef DRIVER_UNDERSCORE
extern "C" FENU_EXPORT kvu::ProgramModule* underscoredEntry() __asm__("_GetDbDriver");
extern "C" kvu::ProgramModule* underscoredEntry() { return makeDriver(); }
#else
extern "C" FENU_EXPORT kvu::ProgramModule* GetDbDriver() { return makeDriver(); }
#endif
