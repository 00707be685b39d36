/*
 * Names a generated C++ module after its content, decides whether a compiled copy in the cache can
 * be reused, and compiles a new one in a child process. place has to run before the other steps,
 * since it fixes the text and the base path from which the source, module and script names are
 * derived. isUpToDate then judges the cached file, while build writes the source, runs the
 * compiler and moves the result to the module path. Loading is left to the derived class.
 */
#include "fenucore/jit/JitModule.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "fenucore/jit/JitCache.h"
#include "fenucore/jit/Sha256.h"
#include "fenucore/util/IniFile.h"
#include "fenucore/util/Paths.h"

extern char** environ;

namespace FENU_Jit {

namespace {

// The modification time in nanoseconds; 0 for a missing file.
int64_t modificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Nanoseconds keep the order of two files written within the same second.
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The result is ignored, so a file that was never created, such as the output of a failed compile,
// is no error.
void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace

JitModule::JitModule(std::string sourceName, bool extendableStack)
    : sourceName_(std::move(sourceName)), extendableStack_(extendableStack) {}

void JitModule::addFunction(const kvu::kvuStdString& cppName, const kvu::kvuStdString& declaration,
                            const kvu::kvuStdString& definition, const kvu::kvuStdString& signature) {
  functions_.emplace(cppName, JitFunction{cppName, declaration, definition, signature});
}

const std::string& jitHostModuleFile() {
  static const std::string path = [] {
    Dl_info info{};
    // A name without a slash cannot be resolved against a directory here, so it falls through to
    // the /proc lookup below.
    if (::dladdr(reinterpret_cast<void*>(&jitHostModuleFile), &info) != 0 && info.dli_fname != nullptr &&
        std::strchr(info.dli_fname, '/') != nullptr) {
      // realpath allocates the result with malloc, hence the copy and the free.
      if (char* real = ::realpath(info.dli_fname, nullptr)) {
        std::string found(real);
        std::free(real);
        return found;
      }
    }
    // The program itself: dladdr names it as it was started.
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminating NUL, so the length must come from its return value. A failure
    // gives an empty path.
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
  }();
  return path;
}

std::string moduleHash(const std::string& text, const std::vector<std::string>& argv) {
  Sha256 hash;
  hash.update(text);
  // Each word with its terminating NUL, so word boundaries count.
  for (const std::string& word : argv) hash.update(std::string_view(word.c_str(), word.size() + 1));
  const Sha256::Digest digest = hash.finish();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(16, '0');
  // The first 8 of the 32 digest bytes give the 16 digits, high half first: byte 0xa7 becomes
  // "a7".
  for (int i = 0; i < 8; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  return hex;
}

std::string moduleBaseName(const std::string& prefix, bool extendableStack, const std::string& sourceName,
                           const std::string& cacheDirectory, const std::string& hash) {
  const std::string& named = sourceName.empty() ? cacheDirectory : sourceName;
  return prefix + (extendableStack ? "ext_" : "std_") + kvu::crc32Hex(named).str() + "_" + hash;
}

void JitModule::place(const std::string& cacheDirectory, const JitSettings& settings) {
  // Generated once: a second call keeps the text, so functions added after the first call do not
  // reach the source.
  if (generatedText_.empty()) generatedText_ = sourceText();
  const std::string hash = moduleHash(generatedText_.str(), settings.compilerArgv("", ""));
  baseName_ = moduleBaseName(moduleNamePrefix().str(), extendableStack_, sourceName_, cacheDirectory, hash);
  basePath_ = kvu::joinPath(cacheDirectory, baseName_);
}

bool JitModule::isUpToDate(const JitSettings& settings, std::string& problem) const {
  if (sourceName_.empty()) return false;
  struct stat st {};
  // A file that is simply absent returns here with problem untouched; only a file that exists and
  // is rejected sets it.
  if (::lstat(modulePath().c_str(), &st) != 0) return false;
  if (!isLoadableModuleFile(modulePath(), problem)) return false;
  const int64_t built = modificationTime(modulePath());
  const int64_t archive = modificationTime(kvu::joinPath(settings.corePath, "lib/libfenujit.a"));
  // Strictly older is required, so a module with the same time stamp as the host file or the
  // archive is built again.
  return modificationTime(jitHostModuleFile()) < built && archive < built;
}

// Expects at least one word in argv, the program. The pointer arrays given to the child borrow
// from argv and variables, which both stay alive until the call returns.
int runCommand(const std::vector<std::string>& argv, const std::string& childPath, std::string& problem) {
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  std::vector<std::string> variables;
  // The inherited PATH is left out so that the child sees a single entry, the one appended below.
  for (char** v = environ; *v != nullptr; ++v)
    if (std::strncmp(*v, "PATH=", 5) != 0) variables.emplace_back(*v);
  variables.push_back("PATH=" + childPath);
  std::vector<char*> environment;
  // Pointers are taken only once variables is complete, because growing the vector moves its
  // strings and would leave earlier pointers dangling.
  for (std::string& v : variables) environment.push_back(v.data());
  environment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  const int started = ::posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    // posix_spawnp returns the error number instead of setting errno.
    problem = argv[0] + ": " + std::strerror(started);
    return 127;
  }
  int status = 0;
  // A signal handled in this process can interrupt the wait, which is then repeated; otherwise the
  // child would be left unreaped.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 gives 137, as in a shell.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}

bool JitModule::build(const JitSettings& settings, const JitReport& report) const {
  std::string problem;
  // The compiler writes to a temporary name in the same directory, so that rename can replace the
  // module in one step and no other process sees a half-written file under the final name.
  const std::string temporary = temporaryNameBeside(modulePath());
  const std::vector<std::string> argv = settings.compilerArgv(sourcePath(), temporary);
  const std::string command = shellCommandText(argv);
  if (!writePrivateFile(sourcePath(), generatedText_.str(), problem) ||
      !writePrivateFile(scriptPath(), "#!/bin/sh\n# The command that built " + modulePath() + " (not run by the JIT)\n" +
                                          command + "\n",
                        problem)) {
    report(problem);
    return false;
  }
  const char* path = std::getenv("PATH");
  const int code = runCommand(argv, settings.childPath(path != nullptr ? path : ""), problem);
  if (code == 0) {
    // The mode is set before the rename, so the file already has it when it appears under its
    // final name.
    if (::chmod(temporary.c_str(), 0600) == 0 && ::rename(temporary.c_str(), modulePath().c_str()) == 0) {
      if (settings.keepSource == 0) {
        removeFile(sourcePath());
        removeFile(scriptPath());
      }
      return true;
    }
    removeFile(temporary);
    report("Cannot write file " + modulePath());
    return false;
  }
  removeFile(temporary);
  // Set when the compiler could not be started; a compiler that ran and failed has already written
  // its own messages.
  if (!problem.empty()) report(problem);
  report("JIT build error! [retcode = " + std::to_string(code) + "]");
  report(command);
  report("JIT build error! [" + std::to_string(code) + "]");
  return false;
}

}  // namespace FENU_Jit
