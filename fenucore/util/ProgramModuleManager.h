#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/util/DynamicLibrary.h"

namespace kvu {

// The object a plug-in module's entry function returns. Host and modules
// share this layout; the object lives in the module's code and is deleted
// before its module is closed.
class ProgramModule {
 public:
  virtual ~ProgramModule() = default;

  uint32_t minApiVersion = 0;  // lowest host API version the module works with
  uint32_t maxApiVersion = 0;  // highest
  std::string kind;            // "FenuDbDriver" for the database drivers
  std::string name;
  std::string platform;        // kModulePlatform of the module's build
  std::string version;
};

// Loads plug-in modules by name: finds the file on the search path, calls its
// entry, checks kind, platform and API version, and caches what it accepts
// until the manager ends. Refusals are logged on channel "modules". Callers
// serialise getModule.
class ProgramModuleManager {
 public:
  ProgramModuleManager() = default;
  ProgramModuleManager(const ProgramModuleManager&) = delete;
  ProgramModuleManager& operator=(const ProgramModuleManager&) = delete;
  // Deletes every module object, then closes the libraries.
  virtual ~ProgramModuleManager();

  // The file name to search for a module name.
  virtual std::string moduleFileName(const std::string& name) const = 0;
  virtual const char* entryPointName() const { return "GetProgramModule"; }

  // The cached or newly loaded module; null when it cannot be loaded or is
  // not of the requested kind ("" and "Universal" match every kind).
  ProgramModule* getModule(const std::string& kind, const std::string& name);

  // ".", the directory of the module file holding this code and its "lib",
  // then FENU_PATH + "/bin" and FENU_PATH + "/lib".
  static const std::vector<std::string>& searchPath();
  static const std::string& hostPlatform();
  // 2 from module version 0.6.12 on, else 1.
  static uint32_t hostApiVersion();

 protected:
  ProgramModule* loadModule(const std::string& kind, const std::string& name);

 private:
  struct CachedModule {
    ProgramModule* module;
    std::shared_ptr<DynamicLibraryImp> library;
    std::string fileName;
  };
  std::map<std::string, CachedModule> modules;
};

}  // namespace kvu
