#pragma once

#include <cstddef>
#include <string>

#include "fenucore/util/StringOperations.h"

// Path texts. None of these touches the disk. The separator is '/'; the
// operations that clean a path on its way turn every '\' into '/', so that
// paths written with backslashes still work.
namespace kvu {

// True for an absolute path (it starts with '/').
bool isDriveRooted(const char* path);
inline bool isDriveRooted(const std::string& path) { return isDriveRooted(path.c_str()); }

// A path text in this system's form: the first maxLength characters of
// path, or those up to its first NUL when that comes first, with every '\'
// turned into '/'. A null path gives "".
std::string toWindowsPath(const char* path, std::size_t maxLength);

// Joins name to dir in place and returns dir: an empty dir becomes name; an
// absolute name is re-rooted below dir ("/base" and "/x" give "/base/x");
// otherwise one '/' goes between them (an empty name leaves dir with one
// trailing '/').
std::string& appendPath(std::string& dir, const std::string& name);
std::string joinPath(const std::string& dir, const std::string& name);

// The text before the last separator ("/x/y.txt" gives "/x"); the root keeps
// its separator ("/x" gives "/"); "" without a separator.
std::string getDirectoryPart(const std::string& path, char separator);
// The text after the last separator; the whole path, unchanged, without one.
std::string getFileNamePart(const std::string& path, char separator);
// The text after the last separator anywhere in the path (callers pass '.');
// "" without one.
std::string getExtension(const std::string& path, char separator);
// path + '.' + extension, without doubling the dot; an empty extension gives
// the path unchanged.
std::string addExtension(const std::string& path, const std::string& extension);

// Removes "." segments and resolves ".." segments of an absolute path in
// place; a ".." directly below the root stays, with everything after it. A
// relative path is left unchanged.
void normalizePath(std::string& path);

// The file-name part of a path: the text after its last '/' or '\'.
std::string fileNameOfPath(const std::string& path);

}  // namespace kvu
