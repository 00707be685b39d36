#pragma once

#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/Log.h"

namespace fenu_test {

// The application-data folder of this test process: a fresh directory that
// APPDATA names while the logger is made, so that the logger's own directory
// is below it. Removed when the process ends. A death test's child (gtest
// runs the binary again, and the child dies without running destructors)
// finds its parent's folder in FENU_TEST_APPDATA and makes its own below it,
// so the parent's removal takes the child's folder too.
inline const std::string& testAppDataDirectory() {
  struct Root {
    Root() {
      std::error_code missing;
      const char* parent = std::getenv("FENU_TEST_APPDATA");
      owned = parent == nullptr || !std::filesystem::is_directory(parent, missing);
      std::string pattern = (owned ? std::filesystem::temp_directory_path().string() + "/fenu_log_test"
                                   : std::string(parent) + "/child") +
                            "_XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      path = std::filesystem::canonical(pattern).string();
      if (owned) ::setenv("FENU_TEST_APPDATA", path.c_str(), 1);
      const char* old = std::getenv("APPDATA");
      const std::string saved = old != nullptr ? old : "";
      ::setenv("APPDATA", path.c_str(), 1);
      kvu::Logger::instance();
      if (old != nullptr)
        ::setenv("APPDATA", saved.c_str(), 1);
      else
        ::unsetenv("APPDATA");
    }
    ~Root() {
      if (!owned) return;
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    bool owned = false;
  };
  static const Root root;
  return root.path;
}

// The logger's directory (the logger is made on the first call).
inline std::string testLogDirectory() { return testAppDataDirectory() + "/Fenu/log"; }

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files in dir whose names start with prefix.
inline std::vector<std::string> filesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
  return found;
}

// The one log file of a channel ("Default" has its own prefix), "" when
// there is none or more than one.
inline std::string channelFile(const std::string& channel, const std::string& dir = testLogDirectory()) {
  const std::vector<std::string> files = filesStartingWith(dir, channel == "Default" ? "Fenu -" : "Fenu [" + channel + "]");
  return files.size() == 1 ? files[0] : std::string();
}

// The lines of a file that contain text.
inline std::vector<std::string> linesContaining(const std::string& path, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(readWholeFile(path));
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) lines.push_back(line);
  return lines;
}

}  // namespace fenu_test
