#pragma once

// The settings group "jit-gcc" of the merged settings, and the compiler's
// argument vector that they give. List values are split at blanks into
// argument words; several keys beginning with a list's name (compiler-options,
// compiler-options2, ...) add to it in key order.
#include <string>
#include <vector>

#include "fenucore/util/IniFile.h"

namespace FENU_Jit {

struct JitSettings {
  // The SDK: include/ and lib/ (libfenujit.a, fenujit_entry.o).
  std::string corePath;
  std::string compiler = "g++";
  std::vector<std::string> compilerOptions{"-O2"};
  std::vector<std::string> linkOptions{"-Wl,-z,defs", "-Wl,--exclude-libs,ALL", "-pthread"};
  std::vector<std::string> includePath, libPath, toolsPath;
  int keepSource = 0;
  // Empty: the default cache directory.
  std::string cachePath;

  // The group of settings; jitModuleDirectory is the directory of the module
  // file that holds the JIT code (the SDK's default is its ../lib/fenu-jit).
  static JitSettings read(const kvu::IniFile& settings, const std::string& jitModuleDirectory);

  // The compiler found first in toolsPath, else the name for PATH.
  std::string compilerProgram() const;
  // The command that builds source into the module output: the fixed
  // options, then the configured ones, the include directories (the SDK's
  // last), the files, the library directories (the SDK's last), the SDK's
  // entry object and archive, and the link options.
  std::vector<std::string> compilerArgv(const std::string& source, const std::string& output) const;
  // The child's PATH: toolsPath first, then base.
  std::string childPath(const std::string& base) const;
};

// The words of text, split at bytes of value 32 or less.
std::vector<std::string> splitWords(const std::string& text);

// The argument vector as a shell line (each word quoted where needed), for
// messages and the kept ".sh" file.
std::string shellCommandText(const std::vector<std::string>& argv);

}  // namespace FENU_Jit
