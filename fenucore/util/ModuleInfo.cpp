/*
 * Keeps what the running module can say about itself: version and build facts fixed at compile
 * time, and named values entered at run time. set and add store each value twice under one mutex,
 * as a set for getValues and as one joined text for display. getSummary and getBanner combine both
 * kinds of facts into text for people.
 */
#include "fenucore/util/ModuleInfo.h"

#include <sstream>

#include "fenucore/util/Process.h"

// The build supplies the version, the build number and the build times.
#ifndef FENU_VERSION_MAJOR
#error "the build defines FENU_VERSION_MAJOR, FENU_VERSION_MINOR, FENU_VERSION_PATCH and FENU_BUILD_NUMBER"
#endif

namespace kvu {

namespace {

#ifdef NDEBUG
constexpr const char* kConfiguration = "RELEASE";
#else
constexpr const char* kConfiguration = "DEBUG";
#endif
constexpr const char* kCompiler = "GCC";
// Taken from the size of a pointer in this build: 8 bytes give 64.
constexpr int kPointerBits = static_cast<int>(sizeof(void*) * 8);

}  // namespace

VersionInfo::VersionInfo(int maj, int min, int pat, const char* buildText)
    : major(maj), minor(min), patch(pat), build(buildText != nullptr ? buildText : "") {
  // One stream serves both texts: version is copied out before the build is appended. With 2, 5, 1
  // and "77" they read "2.5.1" and "2.5.1 (77)"; a null or empty build leaves them equal.
  std::ostringstream text;
  text << major << '.' << minor << '.' << patch;
  version = text.str();
  if (!build.empty()) text << " (" << build << ')';
  versionWithBuild = text.str();
}

const BuildStamp& BuildStamp::instance() {
  static const BuildStamp stamp{"CMake", FENU_BUILD_TIME_UTC, FENU_BUILD_TIME_LOCAL};
  return stamp;
}

ModuleInformation& ModuleInformation::instance() {
  // Made on the first call; the language makes that initialisation happen once even when threads
  // race to it.
  static ModuleInformation info;
  return info;
}

ModuleInformation::ModuleInformation()
    : version(FENU_VERSION_MAJOR, FENU_VERSION_MINOR, FENU_VERSION_PATCH, FENU_BUILD_NUMBER) {}

const std::string& ModuleInformation::keyModuleName() {
  static const std::string key = "modulename";
  return key;
}
const std::string& ModuleInformation::keyOption() {
  static const std::string key = "option";
  return key;
}
const std::string& ModuleInformation::keyExperimental() {
  static const std::string key = "experimental";
  return key;
}

void ModuleInformation::set(const std::string& key, const std::string& value) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Drops whatever add collected under the key, in both maps, so that they stay in step.
  values_[key] = {value};
  joined_[key] = value;
}

void ModuleInformation::add(const std::string& key, const std::string& value) {
  const std::lock_guard<std::mutex> lock(mutex_);
  values_[key].insert(value);
  std::string& joined = joined_[key];
  // The joined text keeps the order of the calls while the set is sorted: adding "b" then "a"
  // gives "b, a".
  joined = joined.empty() ? value : joined + ", " + value;
}

const std::string& ModuleInformation::getJoined(const std::string& key, const std::string& defaultText) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return joinedOf(key, defaultText);
}

// Takes no lock itself: callers must hold mutex_, which is not recursive, so the methods below use
// this instead of getJoined. A missing key returns defaultText itself, so that string must outlive
// the reference.
const std::string& ModuleInformation::joinedOf(const std::string& key, const std::string& defaultText) const {
  const auto found = joined_.find(key);
  return found != joined_.end() ? found->second : defaultText;
}

std::string ModuleInformation::getModuleName() const {
  // A named string, because joinedOf may return a reference to it; the result is copied before it
  // goes away.
  const std::string none;
  const std::lock_guard<std::mutex> lock(mutex_);
  return joinedOf(keyModuleName(), none);
}

std::set<std::string> ModuleInformation::getValues(const std::string& key) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = values_.find(key);
  // A missing key gives an empty set and, thanks to find, adds no entry to the map.
  return found != values_.end() ? found->second : std::set<std::string>();
}

// The texts are built under the mutex and returned as copies, so that server
// threads can ask for them at the same time.
std::string ModuleInformation::getSummary() const {
  const std::string none;
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::string& options = joinedOf(keyOption(), none);
  const std::string& experimental = joinedOf(keyExperimental(), none);
  std::ostringstream text;
  // With options "a, b" the line reads like "name 2.5.1  (RELEASE, GCC 64 bit :: a, b)"; without
  // options the "::" part is left out.
  text << joinedOf(keyModuleName(), none) << ' ' << version.version << "  (" << kConfiguration << ", " << kCompiler
       << ' ' << kPointerBits << " bit";
  if (!options.empty()) text << " :: " << options;
  text << ')';
  if (!experimental.empty()) text << "\nExperimental: " << experimental;
  return text.str();
}

std::string ModuleInformation::getBanner() const {
  const std::string none;
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::string& options = joinedOf(keyOption(), none);
  const std::string& experimental = joinedOf(keyExperimental(), none);
  std::ostringstream text;
  text << joinedOf(keyModuleName(), none) << "\n    Fenu Project " << version.versionWithBuild;
  // __VERSION__ is the compiler's own version text, put in when this file is compiled.
  text << "\n    " << kConfiguration << " Build, " << kCompiler << ' ' << kPointerBits << " bit (" << __VERSION__
       << ") " << BuildStamp::instance().utcTime;
  if (!options.empty()) text << "\n    Optional components: " << options;
  if (!experimental.empty()) text << "\n    Experimental: " << experimental;
  text << "\n    [" << getModuleFilePath() << ']';
  return text.str();
}

}  // namespace kvu
