/*
 * Turns the settings group into the compiler's argument vector and the child's PATH, and renders
 * such a vector as shell text. read fills the structure, with defaults for what is unset, and the
 * other methods derive their results from it without changing it.
 */
#include "fenucore/jit/JitSettings.h"

#include <unistd.h>

#include <charconv>

#include "fenucore/util/Paths.h"

namespace FENU_Jit {

namespace {

const kvu::kvuStdString kGroup = "jit-gcc";

std::vector<std::string> listSetting(const kvu::IniSection& group, const char* key) {
  return splitWords(group.joinValues(key, " ", " ").str());
}

}  // namespace

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    // Without the cast, bytes above 127 would be negative where char is signed, and UTF-8 text
    // would be split.
    if (static_cast<unsigned char>(c) <= 32) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

JitSettings JitSettings::read(const kvu::IniFile& settings, const std::string& jitModuleDirectory) {
  const kvu::IniSection& group = settings.getSection(kGroup);
  JitSettings s;
  s.corePath = group.getItem("fenu-core-path").value.str();
  if (s.corePath.empty()) s.corePath = kvu::joinPath(jitModuleDirectory, "../lib/fenu-jit");
  kvu::normalizePath(s.corePath);
  if (const std::string compiler = group.getItem("compiler").value.str(); !compiler.empty()) s.compiler = compiler;
  // An empty list leaves the default in place, so a blank setting cannot switch the default
  // options off.
  if (auto options = listSetting(group, "compiler-options"); !options.empty()) s.compilerOptions = std::move(options);
  if (auto options = listSetting(group, "link-options"); !options.empty()) s.linkOptions = std::move(options);
  s.includePath = listSetting(group, "include-path");
  s.libPath = listSetting(group, "lib-path");
  s.toolsPath = listSetting(group, "tools-path");
  const std::string keep = group.getItem("keep-source").value.str();
  // Not a number: 0.
  if (std::from_chars(keep.data(), keep.data() + keep.size(), s.keepSource).ec != std::errc()) s.keepSource = 0;
  s.cachePath = group.getItem("cache-path").value.str();
  return s;
}

std::string JitSettings::compilerProgram() const {
  // A name with a slash is already a path and is not looked up in toolsPath.
  if (compiler.find('/') != std::string::npos) return compiler;
  for (const std::string& dir : toolsPath) {
    const std::string candidate = kvu::joinPath(dir, compiler);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return compiler;
}

std::vector<std::string> JitSettings::compilerArgv(const std::string& source, const std::string& output) const {
  std::vector<std::string> argv{compilerProgram(), "-std=c++20", "-fPIC", "-shared", "-fvisibility=hidden"};
  argv.insert(argv.end(), compilerOptions.begin(), compilerOptions.end());
  for (const std::string& dir : includePath) argv.push_back("-I" + dir);
  argv.push_back("-I" + kvu::joinPath(corePath, "include"));
  // The source stands before the entry object and the archive because the linker takes from an
  // archive only what earlier inputs still need.
  argv.insert(argv.end(), {source, "-o", output});
  for (const std::string& dir : libPath) argv.push_back("-L" + dir);
  const std::string lib = kvu::joinPath(corePath, "lib");
  argv.push_back("-L" + lib);
  argv.insert(argv.end(), {kvu::joinPath(lib, "fenujit_entry.o"), "-lfenujit"});
  argv.insert(argv.end(), linkOptions.begin(), linkOptions.end());
  return argv;
}

std::string JitSettings::childPath(const std::string& base) const {
  std::string path;
  for (const std::string& dir : toolsPath) path += dir + ":";
  // Without a base the last colon is dropped, as an empty PATH element means the current
  // directory: /a and /b give "/a:/b", and with base /bin "/a:/b:/bin".
  return base.empty() && !path.empty() ? path.substr(0, path.size() - 1) : path + base;
}

std::string shellCommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& word : argv) {
    if (!text.empty()) text += ' ';
    // An empty word is not plain: it must appear as a pair of quotes or the shell would lose it.
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789-_=+,./:@%") == std::string::npos;
    if (plain) {
      text += word;
      continue;
    }
    text += '\'';
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
    for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += '\'';
  }
  return text;
}

}  // namespace FENU_Jit
