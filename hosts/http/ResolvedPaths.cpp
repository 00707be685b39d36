#include "hosts/http/ResolvedPaths.h"

#include <stdlib.h>

#include <memory>

namespace FENU_LocalHttpServer {

std::string ResolvedPaths::resolve(const std::string& path, struct stat& named, const struct stat* seen,
                                   bool seenIsEntry) {
  if (seen != nullptr) {
    named = *seen;
  } else if (::stat(path.c_str(), &named) != 0) {
    entries_.erase(path);
    return std::string();
  }
  const auto identity = [](const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  };
  // The result's own entry: not a link, and the file the path leads to.
  // For the path itself, the caller's lstat has told already.
  const auto holdsFile = [&](const std::string& result, const FileIdentity& file) {
    if (seen != nullptr && seenIsEntry && result == path) return identity(named) == file;
    struct stat atResult {};
    return ::lstat(result.c_str(), &atResult) == 0 && !S_ISLNK(atResult.st_mode) && identity(atResult) == file;
  };
  if (const auto kept = entries_.find(path); kept != entries_.end()) {
    if (kept->second.file == identity(named) && holdsFile(kept->second.resolved, kept->second.file))
      return kept->second.resolved;
    entries_.erase(kept);
  }
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::string();
  std::string result(resolved.get());
  // Kept only when the file stat saw before realpath is the one now at the
  // result; otherwise something changed meanwhile and the next call looks
  // again.
  if (holdsFile(result, identity(named))) {
    if (entries_.size() >= kCapacity) entries_.clear();
    entries_.emplace(path, Entry{result, identity(named)});
  }
  return result;
}

bool ResolvedPaths::statPath(const std::string& path, struct stat& file, bool& link) {
  if (::lstat(path.c_str(), &file) != 0) return false;
  link = S_ISLNK(file.st_mode);
  return !link || ::stat(path.c_str(), &file) == 0;
}

ResolvedPaths& ResolvedPaths::ofThread() {
  static thread_local ResolvedPaths paths;
  return paths;
}

}  // namespace FENU_LocalHttpServer
