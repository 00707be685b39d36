/*
 * Hands out plug-in objects by name, from the map of accepted modules or by loading the library,
 * calling its entry function and checking the object it returns. The map owns each accepted object
 * together with a hold on its library, and callers get a borrowed pointer. An object's code lives
 * in its library, so on every path the object is deleted first. The search path and platform text
 * are computed once, on first use.
 */
#include "fenucore/util/ProgramModuleManager.h"

#include <tuple>

#include "fenucore/util/Environment.h"
#include "fenucore/util/Log.h"
#include "fenucore/util/ModuleInfo.h"
#include "fenucore/util/ModulePlatform.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/Process.h"

namespace kvu {

namespace {

bool kindMatches(const std::string& requested, const std::string& kind) {
  return requested.empty() || requested == "Universal" || requested == kind;
}

ProgramModule* refuse(const std::string& text) {
  log(1, "modules", text, kLogUsualFlags);
  return nullptr;
}

}  // namespace

ProgramModuleManager::~ProgramModuleManager() {
  // Module objects run code of their libraries: delete them all before any
  // library is released.
  for (auto& [name, cached] : modules) {
    delete cached.module;
    cached.module = nullptr;
  }
  modules.clear();
}

ProgramModule* ProgramModuleManager::getModule(const std::string& kind, const std::string& name) {
  auto found = modules.find(name);
  if (found != modules.end() && found->second.module != nullptr)
    return kindMatches(kind, found->second.module->kind) ? found->second.module : nullptr;
  // A refused load leaves no entry, so the next request for that name searches and checks again.
  return loadModule(kind, name);
}

ProgramModule* ProgramModuleManager::loadModule(const std::string& kind, const std::string& name) {
  const std::string file = moduleFileName(name);
  const std::string module = "Module " + name + " (" + file + ")";
  std::shared_ptr<DynamicLibraryImp> library(createDynamicLibrary());
  if (!library->loadFromPaths(file, searchPath()))
    return refuse("Can not load dynamic module " + name + " (" + file + ")" + "!");

  auto entry = reinterpret_cast<ProgramModule* (*)()>(library->findSymbol(entryPointName()));
  if (entry == nullptr) return refuse(module + " is not valid plug-in module!");
  ProgramModule* object = entry();
  if (object == nullptr) return refuse(module + " can not create plug-in module object!");

  // A refused object is deleted while its library is still held: its
  // destructor is the module's code.
  auto refuseObject = [&](const std::string& text) {
    // The text was built from the object's fields before this call, so it outlives the object.
    delete object;
    return refuse(text);
  };
  if (!kindMatches(kind, object->kind))
    return refuseObject(module + " has the type " + object->kind + " and cannot be used as " + kind + "!");
  if (object->platform != hostPlatform())
    return refuseObject(module + " architecture is " + object->platform + " and is not compatible with host of " +
                        hostPlatform() + "!");
  const uint32_t host = hostApiVersion();
  // Both ends are included: a host at version 2 accepts a module with 1-2 and refuses one with
  // 1-1.
  if (object->minApiVersion > host || host > object->maxApiVersion)
    return refuseObject(module + " uses API versions " + std::to_string(object->minApiVersion) + "-" +
                        std::to_string(object->maxApiVersion) + " but Host requires API version " +
                        std::to_string(host) + "!");

  // Overwriting an entry would drop its object without deleting it, so loadModule must run only
  // for a name with no live module, as getModule ensures.
  modules[name] = CachedModule{object, library, file};
  return object;
}

const std::vector<std::string>& ProgramModuleManager::searchPath() {
  static const std::vector<std::string> path = [] {
    std::string moduleDir = getDirectoryPart(getModuleFilePath(), '/');
    std::string moduleLib = moduleDir;
    std::string fenuBin = toBackslashes(getEnv("FENU_PATH"));
    // appendPath changes its first argument, so "bin" and "lib" each need their own copy of the
    // base. With an empty base they become the relative paths "bin" and "lib".
    std::string fenuLib = fenuBin;
    return std::vector<std::string>{".", moduleDir, appendPath(moduleLib, "lib"), appendPath(fenuBin, "bin"),
                                    appendPath(fenuLib, "lib")};
  }();
  return path;
}

const std::string& ProgramModuleManager::hostPlatform() {
  static const std::string platform = kModulePlatform;
  return platform;
}

uint32_t ProgramModuleManager::hostApiVersion() {
  const VersionInfo& v = ModuleInformation::instance().version;
  // Tuples compare from the left: 0.7.0 gives 2 because 7 exceeds 6, while 0.6.9 gives 1.
  return std::tie(v.major, v.minor, v.patch) >= std::make_tuple(0, 6, 12) ? 2 : 1;
}

}  // namespace kvu
