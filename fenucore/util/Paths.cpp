/*
 * Cuts, joins and cleans path strings by working out positions from their separators. appendPath
 * and normalizePath edit the caller's string, while the others return new text. Pieces that get
 * cleaned go through toWindowsPath, which stops at a NUL and has toBackslashes turn each '\' into
 * '/'.
 */
#include "fenucore/util/Paths.h"

#include <algorithm>
#include <cstring>

namespace kvu {

namespace {

bool endsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

// The text from pos to the first NUL, '\' turned into '/'.
std::string cleanTail(const std::string& path, std::size_t pos) {
  return toWindowsPath(path.c_str() + pos, path.size() - pos);
}

}  // namespace

bool isDriveRooted(const char* path) { return path != nullptr && path[0] == '/'; }

std::string toWindowsPath(const char* path, std::size_t maxLength) {
  if (path == nullptr) return std::string();
  return toBackslashes(std::string(path, strnlen(path, maxLength)));
}

std::string& appendPath(std::string& dir, const std::string& name) {
  if (dir.empty()) {
    dir = name;
  } else if (isDriveRooted(name)) {
    // When dir already ends in '/', copying starts at index 1 of name: "/base/" and "/x" give
    // "/base/x".
    dir.append(name, endsWith(dir, '/') ? 1 : 0);
  } else {
    if (!endsWith(dir, '/')) dir.push_back('/');
    dir.append(name);
  }
  return dir;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  std::string joined(dir);
  appendPath(joined, name);
  return joined;
}

std::string getDirectoryPart(const std::string& path, char separator) {
  const char* first = std::strchr(path.c_str(), separator);
  // strchr finds the terminator when asked for '\0', so that separator needs its own test.
  if (first == nullptr || separator == '\0') return std::string();
  const std::size_t firstPos = static_cast<std::size_t>(first - path.c_str());
  const std::size_t lastPos = path.rfind(separator);
  // With '/', "/x" has its first and last separator at 0, so length 1 keeps "/".
  const std::size_t length = lastPos == firstPos && isDriveRooted(path) ? lastPos + 1 : lastPos;
  return toWindowsPath(path.c_str(), length);
}

std::string getFileNamePart(const std::string& path, char separator) {
  const std::size_t pos = path.rfind(separator);
  return pos == std::string::npos ? path : cleanTail(path, pos + 1);
}

std::string getExtension(const std::string& path, char separator) {
  const std::size_t pos = path.rfind(separator);
  return pos == std::string::npos ? std::string() : cleanTail(path, pos + 1);
}

std::string addExtension(const std::string& path, const std::string& extension) {
  if (extension.empty()) return path;
  std::string result(path);
  if (extension.front() == '.') {
    if (endsWith(result, '.')) result.pop_back();
  } else if (!endsWith(result, '.')) {
    result.push_back('.');
  }
  result.append(extension);
  return toBackslashes(std::move(result));
}

void normalizePath(std::string& path) {
  if (!isDriveRooted(path)) return;
  const bool endedWithSeparator = endsWith(path, '/');
  // The added '/' lets a final "." or ".." match the patterns below: "/a/.." is handled as
  // "/a/../".
  if (!endedWithSeparator) path.push_back('/');

  // This pass must come first: in "/a/./../b" the ".." would otherwise cancel the "." and leave
  // "/a/b" instead of "/b".
  for (std::size_t p; (p = path.find("/./")) != std::string::npos;) path.erase(p, 2);  // "/./" becomes "/"
  for (std::size_t p; (p = path.find("/../")) != std::string::npos;) {
    if (p == 0) break;  // ".." directly below the root stays
    const std::size_t q = path.rfind('/', p - 1);
    // Erases the parent segment and the ".." but not the '/' after them: in "/a/b/../c/" p is 4
    // and q is 2, so 5 characters go and "/a/c/" stays.
    path.erase(q, p + 3 - q);
  }

  // The root itself keeps its separator.
  if (!endedWithSeparator && path.size() > 1) path.pop_back();
}

std::string fileNameOfPath(const std::string& path) {
  const std::size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace kvu
