#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kvu {

// A version: numbers, an optional build text and the two texts made of
// them ("0.6.12" and "0.6.12 (26071)").
struct VersionInfo {
  VersionInfo(int major, int minor, int patch, const char* build);  // null build: none

  int major;
  int minor;
  int patch;
  std::string build;
  std::string version;           // major.minor.patch
  std::string versionWithBuild;  // version + " (" + build + ")", or version without a build
};

// When and by what this deliverable was built.
struct BuildStamp {
  static const BuildStamp& instance();

  std::string tool;  // what supplied the times
  std::string utcTime;    // 2026-07-11T17:50:01Z
  std::string localTime;  // 2026-07-11T19:50:01
};

// What this deliverable is: its version, module name, the optional
// components built into it and experimental features. A host's start-up
// function fills it (set, add) before it starts threads; the texts are read
// from any thread.
class ModuleInformation {
 public:
  static ModuleInformation& instance();

  static const std::string& keyModuleName();    // "modulename"
  static const std::string& keyOption();        // "option"
  static const std::string& keyExperimental();  // "experimental"

  // The key holds only value afterwards.
  void set(const std::string& key, const std::string& value);
  // Adds value to the key's set and appends it to its joined text (", "
  // between values; appended again when the set already holds it).
  void add(const std::string& key, const std::string& value);

  // The key's joined text, or defaultText itself when the key was never set.
  // The reference stays valid until the key is set or added to again.
  const std::string& getJoined(const std::string& key, const std::string& defaultText) const;
  std::string getModuleName() const;
  // The values of the key, sorted; empty for an unknown key.
  std::set<std::string> getValues(const std::string& key) const;

  // One line (and an "Experimental:" line when there are any):
  // name version  (CONFIG, compiler bits bit :: options)
  std::string getSummary() const;
  // The full banner: name, version with build, build line, options,
  // experimental features and the module path, lines indented by four.
  std::string getBanner() const;

  const VersionInfo version;

 private:
  ModuleInformation();
  // The key's joined text or defaultText; the caller holds the mutex.
  const std::string& joinedOf(const std::string& key, const std::string& defaultText) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>> values_;
  std::map<std::string, std::string> joined_;
};

}  // namespace kvu
