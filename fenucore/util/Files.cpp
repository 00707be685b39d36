/*
 * Wraps the POSIX calls for files and directories and adds wildcard lookup, searches through
 * directory lists and absolute paths. Status checks go through statOf, which follows links;
 * createNewFile and pathExists use lstat, so that a link itself counts as something present.
 * Wildcard work runs through forEachMatch, which hands each matching name and the open directory
 * to a callback that decides whether to go on. File times pass from stat through fileTimeToTicks
 * to DateTime.
 */
#include "fenucore/util/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "fenucore/util/Paths.h"

namespace kvu {

namespace {

bool statOf(const char* path, struct stat& st) { return path != nullptr && ::stat(path, &st) == 0; }

// Calls visit (directory descriptor, entry name) for every entry of the
// pattern's directory whose name matches the pattern's last component,
// except "." and "..", until visit returns false.
template <class Visit>
void forEachMatch(const std::string& pattern, Visit visit) {
  const std::size_t slash = pattern.rfind('/');
  // "a/b*.txt" is split into "a" and "b*.txt", "/x*" into "/" and "x*", and a bare "x*" is looked
  // up in ".".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.substr(0, slash);
  const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  // A pattern that ends in '/' has no last component and matches nothing.
  if (namePattern.empty()) return;

  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  while (const dirent* entry = ::readdir(d.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // With flags 0 a '*' also matches a leading '.', so hidden names reach visit, and a caller
    // that does not want them must drop them itself.
    if (::fnmatch(namePattern.c_str(), name, 0) == 0 && !visit(::dirfd(d.get()), name)) return;
  }
}

// The status of the first entry that matches pattern.
bool firstMatch(const char* pattern, struct stat& st) {
  if (pattern == nullptr) return false;
  const std::string text(pattern);
  // Without wildcards one stat is enough, and the directory need not be readable.
  if (text.find_first_of("*?[") == std::string::npos) return statOf(pattern, st);
  bool found = false;
  forEachMatch(text, [&](int dirFd, const char* name) {
    // The name is relative to the open directory, hence fstatat. An entry whose status cannot be
    // read, such as a dangling link, is passed over and the search goes on.
    found = ::fstatat(dirFd, name, &st, 0) == 0;
    return !found;
  });
  return found;
}

}  // namespace

// The process's umask cuts the mode 0777 down.
bool createDirectory(const char* path) { return path != nullptr && ::mkdir(path, 0777) == 0; }

bool removeDirectory(const char* path) { return path != nullptr && ::rmdir(path) == 0; }

bool deleteFile(const char* path) { return path != nullptr && ::unlink(path) == 0; }

bool directoryExists(const char* path) {
  struct stat st;
  return statOf(path, st) && S_ISDIR(st.st_mode);
}

bool fileExists(const char* path) {
  struct stat st;
  return statOf(path, st) && !S_ISDIR(st.st_mode);
}

bool pathExists(const char* path) {
  struct stat st;
  return path != nullptr && ::lstat(path, &st) == 0;
}

bool changeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool createNewFile(const char* path, mode_t mode) {
  if (path == nullptr) return false;
  struct stat st;
  if (::lstat(path, &st) == 0) return false;
  // These three errors mean that nothing can be there, so they are left to open, which creates the
  // file or fails with false. Others, such as EACCES, leave the question open and are raised.
  if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG)
    throw std::filesystem::filesystem_error("exists", path, std::error_code(errno, std::system_category()));
  // O_EXCL makes the creation atomic and, with O_NOFOLLOW, never follows a
  // link that appeared at the path meanwhile.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool truncateFile(const char* path) {
  struct stat st;
  // A directory or a dangling link falls through to createNewFile, whose lstat finds it and
  // returns false.
  if (statOf(path, st) && !S_ISDIR(st.st_mode)) {
    // Opened for writing as a writer would, so that a device such as
    // /dev/stdout is accepted too (truncation does not apply to it).
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  return createNewFile(path);
}

bool createDirectories(const std::string& path) {
  const std::string dir = getDirectoryPart(path, '/');
  // Parents are made first, from the top down: for "a/b/c" with only "a" present, the inner call
  // makes "a/b" before this one makes "a/b/c".
  if (!dir.empty() && !directoryExists(dir.c_str()) && !createDirectories(dir)) return false;
  return createDirectory(path.c_str());
}

int64_t getFileSize(const char* path) {
  struct stat st;
  if (!statOf(path, st)) return -1;
  return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

bool fileTimeToTicks(const timespec& time, int64_t& out) {
  constexpr int64_t kTicksPerSecond = 10000000;
  // One second less than the quotient, so that adding the fraction of a second cannot overflow.
  constexpr int64_t kMaxSeconds = INT64_MAX / kTicksPerSecond - 1;
  if (time.tv_sec > kMaxSeconds || time.tv_sec < -kMaxSeconds || time.tv_nsec < 0 || time.tv_nsec >= 1000000000) {
    out = INT64_MIN;
    return false;
  }
  // The nanoseconds count forward from the second, also before 1970: 1 s and 234567890 ns give
  // 1234 ms, so 12340000 ticks; -1 s and 500000000 ns give -500 ms, so -5000000.
  out = (static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000) * 10000;
  return true;
}

bool getFileTime(const char* pattern, int64_t& out) {
  struct stat st;
  if (!firstMatch(pattern, st)) return false;
  return fileTimeToTicks(st.st_mtim, out);
}

bool getFileDateTime(const std::string& pattern, DateTime& out) {
  // getFileTime leaves this 0 untouched when nothing matches, which yields the 1970 time.
  int64_t ticks = 0;
  const bool found = getFileTime(pattern.c_str(), ticks);
  out = DateTime::fromTicks(ticks);
  return found;
}

bool listDirectory(const char* pattern, std::vector<std::string>& out, bool files) {
  if (pattern == nullptr) return true;
  const std::string text = toWindowsPath(pattern, std::string::npos);
  const std::string dir = getDirectoryPart(text, '/');
  forEachMatch(text, [&](int dirFd, const char* name) {
    struct stat st;
    // The status is that of a link's target, so a link to a directory is listed as a directory and
    // a dangling one is left out. The test of the name comes first to spare hidden entries the
    // system call.
    if (name[0] != '.' && ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode) != files)
      out.push_back(joinPath(dir, name));
    return true;
  });
  return true;
}

bool listDirectoryInto(const char* pattern, std::vector<std::string>& out, bool files) {
  // Collected apart, so that a listing that throws leaves out as it was.
  std::vector<std::string> found;
  listDirectory(pattern, found, files);
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool findFile(const std::string& name, const std::vector<std::string>& dirs, std::string& out) {
  if (fileExists(name.c_str())) {
    out = name;
    return true;
  }
  // Cleared because the result below is read from out. For this reason out must not be the same
  // string as name or an element of dirs.
  out.clear();
  if (isDriveRooted(getDirectoryPart(name, '/'))) return false;
  for (const std::string& dir : dirs) {
    std::string candidate = joinPath(dir, name);
    if (fileExists(candidate.c_str())) {
      out = std::move(candidate);
      break;
    }
  }
  return !out.empty();
}

bool findFirstFile(const std::vector<std::string>& names, const std::vector<std::string>& dirs,
                   std::string& out) {
  // The order of names outranks that of dirs: a first name found in the last directory wins over a
  // second name found in the first. With no names at all, out stays unchanged.
  for (const std::string& name : names)
    if (findFile(name, dirs, out)) return true;
  return false;
}

std::string getCurrentDirectory() {
  // A buffer on the stack holds every usual path: getcwd's own buffer costs
  // an allocation of a page and a shrinking copy, and servers ask per request.
  char buffer[1024];
  if (::getcwd(buffer, sizeof buffer) != nullptr) return toBackslashes(buffer);
  // ERANGE only says that the buffer was too short; after another error a larger one would not
  // help.
  if (errno != ERANGE) return std::string();
  // Given a null buffer, getcwd allocates one of the needed size with malloc, so free must release
  // it.
  const std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  return cwd ? toBackslashes(cwd.get()) : std::string();
}

std::string getAbsolutePath(const std::string& path) {
  std::string result;
  if (isDriveRooted(path)) {
    result = path;
  } else {
    result = getCurrentDirectory();
    appendPath(result, path);
  }
  normalizePath(result);
  return result;
}

}  // namespace kvu
