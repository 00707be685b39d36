#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace FENU_LocalHttpServer {

// realpath for the paths one server thread is asked for, kept between
// requests: a kept result costs two stat calls (one when the caller has
// the path's stat already, none more when that came from statPath and the
// path is its own result) instead of one lstat per path segment. A result
// is used only while stat of the path and lstat of the result show the
// same file (device, inode and change time) and no link at the result, so
// a link turned elsewhere, a file replaced or moved away with a link left
// in its place resolves afresh. Not seen: a directory on the resolved path
// moved away with a link left in its place, which needs write access to
// that directory's parent and to its new place.
class ResolvedPaths {
 public:
  // Distinct paths kept; one more starts the cache again.
  static constexpr std::size_t kCapacity = 256;

  // The path with every link, "." and ".." resolved; "" when it names
  // nothing. file: what stat of the path saw (the file at the result).
  // seen: that stat when the caller has just taken it, else null;
  // seenIsEntry: seen is also what lstat of the path gave (statPath said
  // the path's own entry is no link).
  std::string resolve(const std::string& path, struct stat& file, const struct stat* seen = nullptr,
                      bool seenIsEntry = false);
  // stat of the path by way of lstat: for an entry that is no link (the
  // usual case) one system call gives both, and resolve needs no lstat of
  // its own when the path is its own result. False when the path names
  // nothing; link tells whether the entry is a link (file is then what it
  // leads to).
  static bool statPath(const std::string& path, struct stat& file, bool& link);
  std::size_t size() const noexcept { return entries_.size(); }

  // The calling thread's cache.
  static ResolvedPaths& ofThread();

 private:
  // Which file a stat saw, and when its inode last changed.
  struct FileIdentity {
    dev_t device;
    ino_t inode;
    long changeSeconds;
    long changeNanoseconds;
    bool operator==(const FileIdentity&) const = default;
  };
  struct Entry {
    std::string resolved;
    FileIdentity file;
  };

  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace FENU_LocalHttpServer
