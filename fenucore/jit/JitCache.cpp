/*
 * Finds or makes the directory for JIT modules, checks what lies in it and writes files into it.
 * openJitCache picks a path, makes the missing directories and only then applies
 * isPrivateDirectory, so a directory that already existed meets the same test as a new one.
 * writePrivateFile fills a new file under a name from temporaryNameBeside and renames it, so path
 * never shows half a text. Failures come back as false or "" with the reason in problem.
 */
#include "fenucore/jit/JitCache.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fenucore/util/Paths.h"

namespace FENU_Jit {

namespace {

// An unset, empty or relative value gives the fallback, so the cache place never depends on the
// working directory through a variable.
std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : fallback;
}

// Makes each missing directory of path (the last 0700, the others 0755 as
// mkdir -p would).
bool makeDirectories(const std::string& path, std::string& problem) {
  // Starting at 1 keeps the leading slash from giving an empty prefix: "/a/b" makes "/a" with
  // 0755, then "/a/b" with 0700.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    // EEXIST counts as success and leaves the existing mode alone; the caller's isPrivateDirectory
    // has to judge it.
    if (::mkdir(prefix.c_str(), at == path.size() ? 0700 : 0755) != 0 && errno != EEXIST) {
      problem = "JIT cache directory " + path + " cannot be made: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

bool isPrivateDirectory(const std::string& path, std::string& problem) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    problem = "JIT cache directory " + path + " not usable: " + std::strerror(errno);
    return false;
  }
  // lstat does not follow a symbolic link, so a link fails S_ISDIR even when its target would
  // pass.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    problem = "JIT cache directory " + path + " refused: not a directory of this user closed to group and others";
    return false;
  }
  return true;
}

bool isLoadableModuleFile(const std::string& path, std::string& problem) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    problem = "JIT module " + path + " not usable: " + std::strerror(errno);
    return false;
  }
  // Reading by others is allowed here: 0644 passes, 0664 does not.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    problem = "JIT module " + path + " refused: not a regular file of this user writable by no one else";
    return false;
  }
  return true;
}

std::string openJitCache(const std::string& configured, std::string& problem) {
  std::string path = configured;
  if (path.empty()) {
    const char* home = std::getenv("HOME");
    const std::string cacheHome = envOr("XDG_CACHE_HOME", home != nullptr && home[0] == '/' ? std::string(home) + "/.cache" : "");
    path = !cacheHome.empty() ? cacheHome + "/fenu/fenu_jit"
                              : envOr("TMPDIR", "/tmp") + "/fenu_jit-" + std::to_string(::geteuid());
  }
  // Trailing slashes must go before the next two calls: makeDirectories would give "/a/b" of
  // "/a/b/" 0755 instead of 0700, and lstat would follow a link named with a final slash.
  kvu::normalizePath(path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!makeDirectories(path, problem) || !isPrivateDirectory(path, problem)) return "";
  return path;
}

std::string temporaryNameBeside(const std::string& path) {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) std::memset(bytes, 0, sizeof bytes);
  char hex[2 * sizeof bytes + 1];
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return path + ".tmp" + hex;
}

bool writePrivateFile(const std::string& path, const std::string& text, std::string& problem) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporaryNameBeside(path);
    // O_EXCL refuses a name that already exists, links included; only that case is tried again
    // with a new name, up to 16 times.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    problem = "Cannot write file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += std::size_t(n);
  }
  // close comes first in the chain so that the descriptor is released after a short write too;
  // rename is reached only with the whole text written.
  const bool ok = ::close(fd) == 0 && written == text.size() && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    problem = "Cannot write file " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
  }
  return ok;
}

}  // namespace FENU_Jit
