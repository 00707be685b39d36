/*
 * Loads programs and libraries from files, source text, binary files and databases, and keeps the
 * results in two caches. A load settles its key and time, looks for a cached match, reads on a
 * miss and stores a result that is not null. Units being parsed sit on the loading stack, which
 * catches cycles, limits depth, gives ":ref:" its directory and names the user to record under a
 * library. Releasing a library follows those records and drops its cached users too. Methods call
 * each other with the lock held, so the same thread must be able to take it again.
 */
#include "fenucore/parser/ParserModuleLoader.h"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <utility>

#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/Parser.h"
#include "fenucore/parser/TreeDeletion.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/MessageLibrary.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

namespace {

constexpr const char* kTextUnit = "src";
constexpr const char* kRefMarker = ":ref:";
constexpr uint32_t kTimeOfDayBits = 0x07FFFFFFu;  // milliseconds to hours

kvu::DateTime zeroDate() { return kvu::DateTime(kvu::DateTime::packDate(0, 0, 0, 0), 0); }

// Takes over a parsed tree; the tree is freed through the deletion work
// list on whichever thread drops the last reference.
template <class T>
std::shared_ptr<LocalNameDefinition> shared(Parser::DefinitionPtr<T> definition) {
  return std::shared_ptr<LocalNameDefinition>(definition.release(),
                                              [](LocalNameDefinition* d) { deleteTreeObject(d); });
}

// The last-write time of path when it names a file (a directory of the same
// name is passed over, so "lib" does not hide "lib.flib").
bool fileTime(const std::string& path, kvu::DateTime& time) {
  struct stat st;
  int64_t ticks = 0;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !kvu::fileTimeToTicks(st.st_mtim, ticks)) return false;
  time = kvu::DateTime::fromTicks(ticks);
  return true;
}

// Parser message 1200 + code with the chain of units as its argument.
[[noreturn]] void throwLoadingError(int code, const std::string& chain) {
  throw kvu::Exception(kvu::MessageLibrary::instance().getMessage(kParserErrorBase + code, chain.c_str()),
                       kvu::Exception::codeSuffix(kParserErrorBase + code, -1), kParserErrorBase + code, -1);
}

}  // namespace

bool sameFileTime(const kvu::DateTime& a, const kvu::DateTime& b) {
  // Bits of timeWord above the low 27 are ignored, so two times that differ only there count as
  // the same.
  return a.dateWord == b.dateWord && (a.timeWord & kTimeOfDayBits) == (b.timeWord & kTimeOfDayBits);
}

// ---- the loading stack ----

ParserModuleLoader::Loading::Loading(ParserModuleLoader& loader, LoadingUnit unit) : loader_(loader) {
  // Checked before the push: if this throws, no destructor runs for the half-built object, so the
  // stack must still be as it was.
  loader_.checkLoadable(unit);
  loader_.loadingStack_.push_back(std::move(unit));
}

// Pops whatever is on top, so Loading objects must end in the reverse order of their making, as
// nested scopes do, also when a parse throws.
ParserModuleLoader::Loading::~Loading() { loader_.loadingStack_.pop_back(); }

ParserModuleLoader::LoadingUnit ParserModuleLoader::fileUnit(const std::string& path) {
  return LoadingUnit{path, path, kvu::getAbsolutePath(path)};
}

bool ParserModuleLoader::seenFileTime(const struct stat& seen, kvu::DateTime& time) {
  int64_t ticks = 0;
  if (S_ISDIR(seen.st_mode) || !kvu::fileTimeToTicks(seen.st_mtim, ticks)) return false;
  // The last conversion is kept, so a run of files with one write time converts it once.
  if (ticks != seenTicks_) {
    seenTime_ = kvu::DateTime::fromTicks(ticks);
    seenTicks_ = ticks;
  }
  time = seenTime_;
  return true;
}

void ParserModuleLoader::checkLoadable(const LoadingUnit& unit) const {
  std::string chain;
  // Source text has an empty resolved path, so it skips the cycle test but still counts towards
  // the depth.
  if (!unit.resolved.empty()) {
    for (const LoadingUnit& loading : loadingStack_) {
      // The chain starts at the unit that is being loaded again and takes in everything above it:
      // with a, b, c on the stack, a request for b gives "b -> c -> b".
      if (chain.empty() && loading.resolved != unit.resolved) continue;
      chain += loading.path + " -> ";
    }
    if (!chain.empty()) throwLoadingError(59, chain + unit.path);
  }
  if (loadingStack_.size() >= kMaxLoadingDepth) {
    for (const LoadingUnit& loading : loadingStack_) chain += loading.path + " -> ";
    throwLoadingError(60, chain + unit.path);
  }
}

// ---- construction ----

ParserModuleLoader::ParserModuleLoader(FenuParserEngineInterface& engine)
    : engine_(&engine),
      options_(engine.options()),
      reporter_("ModuleLoader", 1, 4, 4, engine.options().echoLoaderMessages ? 5 : 0, engine.messageReporter(),
                100) {}

ParserModuleLoader::~ParserModuleLoader() { releaseAll(); }

void ParserModuleLoader::releaseAll() {
  std::lock_guard<ParserModuleLoader> lock(*this);
  for (Cache* cache : {&moduleCache_, &libraryCache_}) {
    while (!cache->empty()) {
      // Each round starts from begin() afresh, because releasing one entry may take others out of
      // either cache.
      auto node = cache->extract(cache->begin());
      releaseModule(node.mapped());
    }
  }
  dependents_.clear();
}

// ---- supporting operations ----

std::string ParserModuleLoader::currentModule() const {
  std::lock_guard<const ParserModuleLoader> lock(*this);
  return loadingStack_.empty() ? std::string() : loadingStack_.back().path;
}

std::string ParserModuleLoader::resolveSearchDir(const std::string& directory) const {
  // Only the first marker is replaced. With source text or nothing loading, ":ref:/lib" becomes
  // "./lib"; with a file loading, the marker gives way to that file's directory.
  const std::size_t marker = directory.find(kRefMarker);
  if (marker == std::string::npos) return directory;
  const std::string current = currentModule();
  std::string base = ".";
  if (!current.empty() && current != kTextUnit) {
    base = kvu::getDirectoryPart(current, '/');
    if (base.empty()) base = ".";  // a file found without a directory
  }
  std::string resolved(directory);
  resolved.replace(marker, std::char_traits<char>::length(kRefMarker), base);
  return resolved;
}

bool ParserModuleLoader::findInSearchPath(std::string& path, kvu::DateTime& time,
                                          const std::vector<std::string>& directories) const {
  if (kvu::isDriveRooted(path)) return fileTime(path, time);
  for (const std::string& directory : directories) {
    std::string candidate = resolveSearchDir(directory);
    kvu::appendPath(candidate, path);
    if (fileTime(candidate, time)) {
      path = std::move(candidate);
      return true;
    }
  }
  return false;
}

void ParserModuleLoader::logText(const std::string& text) { reporter_.report(4, 1, kvuStdString(text), kvuStdString(), false); }

void ParserModuleLoader::logError(const std::string& text) { reporter_.report(1, 1, kvuStdString(text), kvuStdString(), false); }

std::size_t ParserModuleLoader::cachedModuleCount() const {
  std::lock_guard<const ParserModuleLoader> lock(*this);
  return moduleCache_.size();
}

std::size_t ParserModuleLoader::cachedLibraryCount() const {
  std::lock_guard<const ParserModuleLoader> lock(*this);
  return libraryCache_.size();
}

std::size_t ParserModuleLoader::loadingDepth() const {
  std::lock_guard<const ParserModuleLoader> lock(*this);
  return loadingStack_.size();
}

// ---- the caches ----

ModuleLoaderInterface::CacheEntry* ParserModuleLoader::lookupEntry(Cache& cache, const std::string& key,
                                                                   const kvu::DateTime& time) {
  auto found = cache.find(key);
  if (found == cache.end()) return nullptr;
  // Any difference in time makes the entry stale, an older file as much as a newer one. The
  // pointer returned lasts only while the entry stays cached, so callers copy the shared module
  // out before they let go of the lock.
  if (sameFileTime(found->second.time, time)) return &found->second;
  auto node = cache.extract(found);
  releaseModule(node.mapped());
  return nullptr;
}

void ParserModuleLoader::recordDependent(const std::string& key) {
  if (loadingStack_.empty()) return;
  dependents_[key].insert(loadingStack_.back().key);
}

void ParserModuleLoader::releaseModule(const std::string& key) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  auto found = dependents_.find(key);
  if (found == dependents_.end()) return;
  // Taken out first, so that the releases below cannot meet it again.
  const std::set<std::string> users = std::move(found->second);
  dependents_.erase(found);
  // With library L used by module M, dependents_[L] holds M's key, and releasing L takes M out of
  // its cache, so the next request reads M again. Code that still holds the old M keeps it alive.
  for (const std::string& user : users) {
    for (Cache* cache : {&moduleCache_, &libraryCache_}) {
      auto entry = cache->find(user);
      // A recorded user need not be cached: its own load may have failed, or it was dropped
      // earlier.
      if (entry == cache->end()) continue;
      auto node = cache->extract(entry);
      releaseModule(node.mapped());
      break;
    }
  }
}

// ---- loads ----

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::loadModule(const std::string& requested,
                                                                   const struct stat* seen) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  const std::string path = kvu::toBackslashes(requested);
  std::string p = path;
  kvu::DateTime time;
  // An absolute path is not searched for: the caller's stat is of the very
  // file the search would stat.
  const bool known = seen != nullptr && path == requested && kvu::isDriveRooted(path);
  if (known ? !seenFileTime(*seen, time) : !findInSearchPath(p, time, engine_->moduleSearchPath())) {
    logError("--- Cannot open file: " + path);
    return nullptr;
  }
  // The key is the path as found, not as requested, so one name that leads to two files has two
  // entries.
  if (CacheEntry* entry = lookupEntry(moduleCache_, p, time)) return entry->module;

  logText("--- Loading: " + path);
  std::shared_ptr<LocalNameDefinition> module = readProgramFile(p);
  // The time was taken before the read, so a file rewritten meanwhile with a new write time no
  // longer matches at the next lookup. A null result is not stored, so the load is tried again.
  if (module != nullptr) moduleCache_[p] = CacheEntry{p, time, module};
  logText("--- End loading: " + path);
  return module;
}

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::loadCommandLineModules(const kvuStdString& text) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  // The exact text: "8/2" and "8\2" are two programs.
  const std::string key = "::" + text.str();
  // Text has no write time. The same fixed date on storing and on lookup makes an entry match
  // until it is released.
  const kvu::DateTime time = zeroDate();
  if (CacheEntry* entry = lookupEntry(moduleCache_, key, time)) return entry->module;

  logText("--- Loading from command line");
  std::shared_ptr<LocalNameDefinition> module = readProgramText(text);
  if (module != nullptr) moduleCache_[key] = CacheEntry{key, time, module};
  logText("--- End loading from command line");
  return module;
}

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::loadLibraryFile(const std::string& requested) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  const std::string path = kvu::toBackslashes(requested);
  const std::vector<std::string>& directories = engine_->librarySearchPath();
  std::string p = path;
  kvu::DateTime time;
  // The bare name is tried in all directories before the extension is added: a "util" in the last
  // directory wins over a "util.flib" in the first.
  if (!findInSearchPath(p, time, directories)) {
    p = kvu::addExtension(path, ".flib");
    if (!findInSearchPath(p, time, directories)) {
      logError("--- Cannot open file: " + path);
      return nullptr;
    }
  }
  if (CacheEntry* entry = lookupEntry(libraryCache_, p, time)) {
    recordDependent(p);
    return entry->module;
  }

  logText("*** Loading: " + path);
  std::shared_ptr<LocalNameDefinition> library = readLibraryFile(p);
  if (library != nullptr) {
    libraryCache_[p] = CacheEntry{p, time, library};
    recordDependent(p);
  }
  logText("*** End loading: " + path);
  return library;
}

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::loadBinaryLibrary(const std::string& requested) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  const std::string name = kvu::toBackslashes(requested);
  std::vector<std::string> candidates{name};
  // For "util" the candidates are util and libfutil, followed by both with the so extension. A
  // name with a slash, or with "libf" anywhere in it, gets no prefixed form.
  if (!name.empty() && name.find('/') == std::string::npos && name.find("libf") == std::string::npos)
    candidates.push_back("libf" + name);
  if (kvu::getExtension(kvu::getFileNamePart(name, '/'), '.') != "so") {
    const std::size_t plain = candidates.size();
    for (std::size_t i = 0; i < plain; ++i) candidates.push_back(kvu::addExtension(candidates[i], "so"));
  }
  std::vector<std::string> directories;
  // Resolved before this library goes on the stack, so ":ref:" means the directory of the unit
  // that asks for it.
  for (const std::string& directory : engine_->librarySearchPath())
    directories.push_back(resolveSearchDir(directory));

  std::string file;
  if (!kvu::findFirstFile(candidates, directories, file)) {
    logError("*** Can not find binary library file: " + name);
    return nullptr;
  }
  kvu::DateTime time;
  if (!kvu::getFileDateTime(file, time)) {
    logError("*** Can not access binary library file: " + file);
    return nullptr;
  }
  if (CacheEntry* entry = lookupEntry(libraryCache_, file, time)) {
    recordDependent(file);
    return entry->module;
  }

  std::shared_ptr<LocalNameDefinition> library;
  {
    // The library leaves the stack at the end of this block, before recordDependent reads the top.
    // Otherwise it would be recorded as a user of itself.
    Loading loading(*this, fileUnit(file));
    library = readBinaryLibrary(file);
  }
  if (library != nullptr) {
    libraryCache_[file] = CacheEntry{file, time, library};
    recordDependent(file);
  }
  logText("*** End loading: " + file);
  return library;
}

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::loadDbLibrary(const std::string& name) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  const std::string key = kvu::toBackslashes("dblib:" + name);
  // The key names no file, so there is no time to match: a kept entry is
  // always read again.
  if (auto found = libraryCache_.find(key); found != libraryCache_.end()) {
    // The old entry goes before the read, so a failed read leaves nothing cached under this key.
    auto node = libraryCache_.extract(found);
    releaseModule(node.mapped());
  }

  logText("*** Loading: dblib:" + name);
  std::shared_ptr<LocalNameDefinition> library = readDbLibrary(name);
  if (library != nullptr) {
    libraryCache_[key] = CacheEntry{key, zeroDate(), library};
    recordDependent(key);
  }
  logText("*** End loading: dblib:" + name);
  return library;
}

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::loadLibrary(const std::string& path) {
  if (path.empty()) return nullptr;
  std::lock_guard<ParserModuleLoader> lock(*this);
  std::shared_ptr<LocalNameDefinition> library = loadLibraryFile(path);
  // The binary search follows any null from loadLibraryFile, so an error about the missing file
  // may be logged even when a binary library is then found.
  return library != nullptr ? library : loadBinaryLibrary(path);
}

// ---- parses ----

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::parseProgramFile(const std::string& path) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  // On the stack before the parser is made, so that a library loaded during the parse resolves
  // ":ref:" to this file's directory and records this file as its user.
  Loading loading(*this, fileUnit(path));
  std::unique_ptr<Parser> parser = newParserForFile(*engine_, path, options_);
  return shared(parser->parseProgramAndBind());
}

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::parseProgramText(const kvuStdString& text) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  // The key is the one loadCommandLineModules caches under, so releaseModule can find the program
  // when a library it uses is released.
  Loading loading(*this, LoadingUnit{kTextUnit, "::" + text.str(), std::string()});
  std::unique_ptr<Parser> parser = newParserForText(*engine_, text, options_);
  return shared(parser->parseProgramAndBind());
}

std::shared_ptr<LocalNameDefinition> ParserModuleLoader::parseLibraryFile(const std::string& path) {
  std::lock_guard<ParserModuleLoader> lock(*this);
  // A library is cached only after it has been read, so one that reaches itself through others
  // misses the cache. If it is parsed again while still on the stack, checkLoadable stops it here.
  Loading loading(*this, fileUnit(path));
  std::unique_ptr<Parser> parser = newParserForFile(*engine_, path, options_);
  return shared(parser->parseLibraryAndBind());
}

}  // namespace FENU_Parser
