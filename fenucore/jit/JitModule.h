#pragma once

// One JIT module: the compiled functions of one program's source, the
// module's files in the cache, the up-to-date rule and the build by the
// system C++ compiler.
//
// The files are named after the program and a hash of the module's text
// and the compiler's command, so an edit of the program or a change of a
// setting gives a file of its own and never reuses an older one:
//   prefix + ("ext_" | "std_") + crc32Hex(source name) + "_" + 16 hex digits
//   of SHA-256(text, argv) + ".cpp" / ".so" / ".cpp.sh".
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/jit/JitSettings.h"
#include "fenucore/util/DynamicLibrary.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {
class BinaryFunctionDefinition;
}

namespace FENU_Jit {

// Where the JIT's texts go: the caller writes each to the standard error
// stream and to the job's messages.
using JitReport = std::function<void(const std::string& text)>;

class JitModule {
 public:
  struct JitFunction {
    kvu::kvuStdString cppName, declaration, definition, signature;
    // The definition the loaded module registered under cppName.
    FENU_Parser::BinaryFunctionDefinition* bound = nullptr;
  };

  // sourceName: the program's path, absolute and normalised ("" for a
  // program without a file); extendableStack: the evaluation the module
  // serves runs on the extendable stack.
  JitModule(std::string sourceName, bool extendableStack);
  JitModule(const JitModule&) = delete;
  JitModule& operator=(const JitModule&) = delete;
  virtual ~JitModule() = default;

  // Loads the built module from modulePath (its file checked first).
  virtual bool load(const JitReport& report) = 0;
  virtual const kvu::kvuStdString& moduleNamePrefix() const = 0;
  // The module's whole C++ source.
  virtual kvu::kvuStdString sourceText() const = 0;

  // A name already present keeps its first entry.
  void addFunction(const kvu::kvuStdString& cppName, const kvu::kvuStdString& declaration,
                   const kvu::kvuStdString& definition, const kvu::kvuStdString& signature);
  const std::map<kvu::kvuStdString, JitFunction>& functions() const { return functions_; }

  // Fixes the text (from sourceText) and, from it and the settings'
  // command, the module's names in the cache directory.
  void place(const std::string& cacheDirectory, const JitSettings& settings);
  const std::string& baseName() const { return baseName_; }
  const std::string& basePath() const { return basePath_; }
  std::string sourcePath() const { return basePath_ + ".cpp"; }
  std::string modulePath() const { return basePath_ + ".so"; }
  std::string scriptPath() const { return sourcePath() + ".sh"; }
  const kvu::kvuStdString& generatedText() const { return generatedText_; }
  const std::string& sourceName() const { return sourceName_; }
  bool extendableStack() const { return extendableStack_; }

  // The built module exists, passes the file check and is newer than both
  // the module file that holds the JIT and the SDK's archive. Never for an
  // empty source name. A module file that fails the check sets problem.
  bool isUpToDate(const JitSettings& settings, std::string& problem) const;
  bool isLoaded() const { return library_ != nullptr && library_->isLoaded(); }
  // Writes the source (and the command as a ".sh" text, never run) and
  // runs the compiler with an argument vector; its output goes to the
  // standard error stream. A success leaves the module file 0600, and
  // removes source and command unless keep-source is set; a failure keeps
  // them and reports the code and the command.
  bool build(const JitSettings& settings, const JitReport& report) const;

 protected:
  std::map<kvu::kvuStdString, JitFunction>& mutableFunctions() { return functions_; }
  std::shared_ptr<kvu::DynamicLibraryImp> library_;

 private:
  std::string sourceName_;
  bool extendableStack_;
  std::map<kvu::kvuStdString, JitFunction> functions_;
  kvu::kvuStdString generatedText_;
  std::string baseName_, basePath_;
};

// The path of the module file that holds this code (the program, or the
// shared object it is linked into).
const std::string& jitHostModuleFile();

// The first 16 hex digits of the SHA-256 of the text and the argument
// vector with the two file names (after the source, and after "-o") left
// empty, since they contain the hash.
std::string moduleHash(const std::string& text, const std::vector<std::string>& argv);

// The module's base name for a source name (empty: the cache directory's
// path stands for it).
std::string moduleBaseName(const std::string& prefix, bool extendableStack, const std::string& sourceName,
                           const std::string& cacheDirectory, const std::string& hash);

// Runs argv (no shell) with the child's PATH; its standard output goes to
// the standard error stream. The exit code; 128 + N for a signal, 127 and
// the reason in problem when it cannot start.
int runCommand(const std::vector<std::string>& argv, const std::string& childPath, std::string& problem);

}  // namespace FENU_Jit
