#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fenucore/parser/ParserEngineInterface.h"
#include "fenucore/util/DateTime.h"
#include "fenucore/util/LockableAsMutex.h"
#include "fenucore/util/MessageReporter.h"

namespace FENU_Parser {

class LocalNameDefinition;

// How many units may be loading inside one another (a program, the library
// it imports, the library that one imports, ...): deeper nesting raises
// message 1260. A cycle of imports is refused earlier, with message 1259.
inline constexpr std::size_t kMaxLoadingDepth = 64;

// What a module loader does to read one unit; the interpreter's loader
// overrides these to type-check what it reads and to bind binary libraries.
class ModuleLoaderInterface {
 public:
  // One loaded unit in a cache. The entry holds one reference on the
  // module; whoever else holds one (a running job, a module that imports
  // a library) keeps the module alive after the entry has gone.
  struct CacheEntry {
    std::string key;
    kvu::DateTime time;  // the file's last-write time; the zero date for a text
    std::shared_ptr<LocalNameDefinition> module;
  };

  virtual ~ModuleLoaderInterface() = default;

  // Called when the entry leaves its cache, before it is removed.
  virtual void releaseModule(const CacheEntry& entry) = 0;
  // The unit's top definition, or null when it cannot be had. The errors
  // of parsing and binding pass to the caller.
  virtual std::shared_ptr<LocalNameDefinition> readProgramFile(const std::string& path) = 0;
  virtual std::shared_ptr<LocalNameDefinition> readProgramText(const kvuStdString& text) = 0;
  virtual std::shared_ptr<LocalNameDefinition> readLibraryFile(const std::string& path) = 0;
  virtual std::shared_ptr<LocalNameDefinition> readDbLibrary(const std::string& name) = 0;
  virtual std::shared_ptr<LocalNameDefinition> readBinaryLibrary(const std::string& path) = 0;
};

// Finds, loads and keeps the units programs need: program files, programs
// given as text, library files, binary libraries and database libraries.
// Files are looked for in the engine's search paths (":ref:" in a search
// directory stands for the directory of the unit being loaded, "." for a
// program given as text) and kept in a cache by path and last-write time:
// an unchanged file is parsed once, a changed one is parsed again at its
// next request, and a reloaded library drops the modules that used it.
// Every load writes its trace into the "ModuleLoader" reporter.
//
// All loads of one loader run one at a time under its recursive mutex; a
// library requested from inside the parse of a module re-enters on the
// same thread. A module handed out stays valid for as long as its holder
// keeps it, even after it has left the cache, and may be destroyed on
// whichever thread drops the last reference, without the loader's mutex.
class ParserModuleLoader : public ModuleLoaderInterface, public kvu::LockableAsMutex {
 public:
  // The engine is not owned and must outlive the loader; its parser
  // options are copied now.
  explicit ParserModuleLoader(FenuParserEngineInterface& engine);
  ParserModuleLoader(const ParserModuleLoader&) = delete;
  ParserModuleLoader& operator=(const ParserModuleLoader&) = delete;
  // Releases and drops every cached unit (a derived loader that overrides
  // releaseModule calls releaseAll in its own destructor to be called).
  ~ParserModuleLoader() override;

  // Each gives the unit's top definition, or null (the reason is in the
  // reporter). Errors of parsing and binding, and a cycle of imports,
  // are thrown.
  // seen: what stat of the absolute path gave when the caller has just
  // taken it; the cache is checked against it instead of a stat of its own.
  std::shared_ptr<LocalNameDefinition> loadModule(const std::string& path, const struct stat* seen = nullptr);
  std::shared_ptr<LocalNameDefinition> loadCommandLineModules(const kvuStdString& text);
  std::shared_ptr<LocalNameDefinition> loadLibraryFile(const std::string& path);
  std::shared_ptr<LocalNameDefinition> loadBinaryLibrary(const std::string& name);
  std::shared_ptr<LocalNameDefinition> loadDbLibrary(const std::string& name);
  // A library file, else a binary library of that name; null for "".
  std::shared_ptr<LocalNameDefinition> loadLibrary(const std::string& path);

  // Drops the units recorded as users of the library under key, and the
  // users of those, from the caches; the entry of key itself stays.
  void releaseModule(const std::string& key);
  void releaseModule(const CacheEntry& entry) override { releaseModule(entry.key); }

  // Parse and bind; the plain loader reads units with these.
  std::shared_ptr<LocalNameDefinition> parseProgramFile(const std::string& path);
  std::shared_ptr<LocalNameDefinition> parseProgramText(const kvuStdString& text);
  std::shared_ptr<LocalNameDefinition> parseLibraryFile(const std::string& path);

  std::shared_ptr<LocalNameDefinition> readProgramFile(const std::string& path) override {
    return parseProgramFile(path);
  }
  std::shared_ptr<LocalNameDefinition> readProgramText(const kvuStdString& text) override {
    return parseProgramText(text);
  }
  std::shared_ptr<LocalNameDefinition> readLibraryFile(const std::string& path) override {
    return parseLibraryFile(path);
  }
  // Database and binary libraries are bound by the interpreter's loader.
  std::shared_ptr<LocalNameDefinition> readDbLibrary(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> readBinaryLibrary(const std::string&) override { return nullptr; }

  // The path of the unit being loaded now ("src" for a program given as
  // text), or "" outside any load.
  std::string currentModule() const;
  // The directory with its first ":ref:" replaced by the directory of the
  // current module ("." for none or for a text).
  std::string resolveSearchDir(const std::string& directory) const;
  // True when path is found: an absolute path as it is, any other joined to
  // each directory in order (never as given). path becomes the file found
  // and time its last-write time.
  bool findInSearchPath(std::string& path, kvu::DateTime& time, const std::vector<std::string>& directories) const;

  void logText(const std::string& text);
  void logError(const std::string& text);

  kvu::MessageReporter& reporter() { return reporter_; }
  FenuParserEngineInterface& engine() { return *engine_; }
  // The number of units in the caches (for tests and reports).
  std::size_t cachedModuleCount() const;
  std::size_t cachedLibraryCount() const;
  std::size_t loadingDepth() const;

 protected:
  // Releases and removes every cached unit, programs first.
  void releaseAll();

 private:
  using Cache = std::map<std::string, CacheEntry>;

  // One unit being loaded: its path (what ":ref:" and the users of a
  // library are taken from), its cache key, and its absolute path for
  // the cycle check ("" for a text).
  struct LoadingUnit {
    std::string path;
    std::string key;
    std::string resolved;
  };
  // Keeps a unit on the loading stack for its scope.
  class Loading {
   public:
    Loading(ParserModuleLoader& loader, LoadingUnit unit);
    Loading(const Loading&) = delete;
    Loading& operator=(const Loading&) = delete;
    ~Loading();

   private:
    ParserModuleLoader& loader_;
  };

  // The valid entry of key, or null; an entry of another time is released
  // and removed.
  CacheEntry* lookupEntry(Cache& cache, const std::string& key, const kvu::DateTime& time);
  // Records the current unit as a user of the library under key.
  void recordDependent(const std::string& key);
  // Raises 1259 when the file is being loaded already, 1260 when the
  // loading stack is full.
  void checkLoadable(const LoadingUnit& unit) const;
  static LoadingUnit fileUnit(const std::string& path);
  // fileTime of a caller's stat, under the mutex: the date of the last
  // write time seen is kept, as a server's every request hands in the
  // same one and the calendar arithmetic cost more than the cache lookup.
  bool seenFileTime(const struct stat& seen, kvu::DateTime& time);

  FenuParserEngineInterface* engine_;
  FenuParserEngineInterface::Options options_;
  Cache moduleCache_;
  Cache libraryCache_;
  std::map<std::string, std::set<std::string>> dependents_;
  std::vector<LoadingUnit> loadingStack_;
  kvu::MessageReporter reporter_;
  int64_t seenTicks_ = -1;
  kvu::DateTime seenTime_;
};

// Two file times are the same when their dates agree and their times agree
// from the milliseconds to the hours.
bool sameFileTime(const kvu::DateTime& a, const kvu::DateTime& b);

}  // namespace FENU_Parser
