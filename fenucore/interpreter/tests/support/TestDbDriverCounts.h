#pragma once

#include <dlfcn.h>

#include <string>

#include "fenucore/interpreter/tests/modules/TestDbDriver.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/Process.h"

namespace fenu_test {

// The test driver's counters (zero before its first load); the driver is
// loaded by the first open of a session on it.
inline TestDbDriverCounters testDbDriverCounts() {
  const std::string path = kvu::getDirectoryPart(kvu::getModuleFilePath(), '/') + "/dbxTest.so";
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return {};
  auto entry = reinterpret_cast<const TestDbDriverCounters* (*)()>(::dlsym(library, "TestDbDriverCounts"));
  const TestDbDriverCounters result = *entry();
  ::dlclose(library);
  return result;
}

}  // namespace fenu_test
