#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kvu {

// A shared module opened at run time (database drivers, extension and
// JIT-built libraries). Loading hands the host's string allocator to a module
// that carries the kvu string, so that every string body of the process comes
// from the host's pool; a module that carries it but cannot take the host's
// allocator is refused.
class DynamicLibraryImp {
 public:
  DynamicLibraryImp(const DynamicLibraryImp&) = delete;
  DynamicLibraryImp& operator=(const DynamicLibraryImp&) = delete;
  virtual ~DynamicLibraryImp() = default;

  virtual bool isLoaded() const = 0;
  // True when a loaded module was closed; false when nothing was loaded.
  virtual bool unload() = 0;
  // Opens the module file at path; on success path() is path, else "".
  virtual bool load(const std::string& path) = 0;
  // The symbol of that exact name, or null.
  virtual void* getSymbol(const std::string& name) const = 0;

  // The symbol, or else the same name with a leading '_'; null when nothing
  // is loaded. Every entry point of the system is looked up this way.
  void* findSymbol(const std::string& name) const;
  // Loads name from the first of dirs that holds it (or name itself when it
  // is an existing file); when that fails and name has no defaultExtension,
  // tries again with it appended.
  bool loadFromPaths(const std::string& name, const std::vector<std::string>& dirs);
  // One search-and-load attempt with the name as it is.
  bool loadFromDirs(const std::string& name, const std::vector<std::string>& dirs);
  // The allocator hand-over on a freshly loaded module; false when the module
  // claims the kvu string but offers no way to take the host's allocator.
  bool shareStringAllocator();

  // The file that was loaded; "" before a load and after a failed one.
  const std::string& path() const { return path_; }

  // The extension of module files: "so".
  static const std::string& defaultExtension();

 protected:
  DynamicLibraryImp() = default;
  std::string path_;
};

namespace Posix {

// Modules are opened RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE: a module that made
// strings or cells is never unmapped, since their bodies carry its code.
class PosixDynamicLibraryImp : public DynamicLibraryImp {
 public:
  PosixDynamicLibraryImp() = default;
  ~PosixDynamicLibraryImp() override;

  bool isLoaded() const override { return module_ != nullptr; }
  bool unload() override;
  bool load(const std::string& path) override;
  void* getSymbol(const std::string& name) const override;

 private:
  void* module_ = nullptr;
};

}  // namespace Posix

// A new, empty dynamic library; the caller owns it.
DynamicLibraryImp* createDynamicLibrary();

}  // namespace kvu
