/*
 * Opens shared modules through dlopen and prepares them for use by the host. loadFromPaths() tries
 * the name as given and then with the default extension; each attempt finds the file, loads it and
 * hands over the string allocator, and a module refused at that last step is closed again. These
 * steps rest on the virtual load(), unload() and getSymbol(), which the Posix class supplies.
 */
#include "fenucore/util/DynamicLibrary.h"

#include <dlfcn.h>

#include <cstdio>

#include "fenucore/util/Files.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/kvuStdString.h"

namespace kvu {

void* DynamicLibraryImp::findSymbol(const std::string& name) const {
  if (!isLoaded()) return nullptr;
  if (void* symbol = getSymbol(name)) return symbol;
  if (name.empty() || name[0] == '_') return nullptr;
  return getSymbol("_" + name);
}

bool DynamicLibraryImp::loadFromPaths(const std::string& name, const std::vector<std::string>& dirs) {
  if (loadFromDirs(name, dirs)) return true;
  // Reached after any failure of the first attempt, a refused module included. A name that already
  // has the default extension is not tried a second time.
  if (getExtension(fileNameOfPath(name), '.') == defaultExtension()) return false;
  return loadFromDirs(addExtension(name, defaultExtension()), dirs);
}

bool DynamicLibraryImp::loadFromDirs(const std::string& name, const std::vector<std::string>& dirs) {
  std::string found;
  if (!findFile(name, dirs, found)) return false;
  if (!load(found)) return false;
  if (shareStringAllocator()) return true;
  unload();
  return false;
}

bool DynamicLibraryImp::shareStringAllocator() {
  using Body = kvuStdString::tBaseString;
  // The symbol is only a marker: its presence is tested, but it is not called.
  if (findSymbol("isUsingKvuString") == nullptr) return true;  // the module has no kvu strings
  auto setter = reinterpret_cast<void (*)(Body::AllocFn, Body::FreeFn)>(findSymbol("setKvuStringAllocAPI"));
  if (setter == nullptr) {
    std::fputs("Library not compatible! It does not support kvu::String advanced allocation!\n", stderr);
    return false;
  }
  setter(&Body::allocFnImp, &Body::freeFnImp);
  return true;
}

const std::string& DynamicLibraryImp::defaultExtension() {
  static const std::string extension = "so";
  return extension;
}

namespace Posix {

// The base destructor could not do this, since unload() is pure virtual there.
PosixDynamicLibraryImp::~PosixDynamicLibraryImp() { unload(); }

bool PosixDynamicLibraryImp::unload() {
  if (module_ == nullptr) return false;
  const bool closed = dlclose(module_) == 0;
  // Cleared even when dlclose fails, so the destructor does not close the same handle again.
  module_ = nullptr;
  return closed;
}

bool PosixDynamicLibraryImp::load(const std::string& path) {
  // dlopen searches the system's directories for a name without '/', never
  // the working directory: a file found there is opened by its path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  path_ = module_ != nullptr ? path : std::string();
  return module_ != nullptr;
}

void* PosixDynamicLibraryImp::getSymbol(const std::string& name) const {
  return module_ != nullptr ? dlsym(module_, name.c_str()) : nullptr;
}

}  // namespace Posix

DynamicLibraryImp* createDynamicLibrary() { return new Posix::PosixDynamicLibraryImp(); }

}  // namespace kvu
