#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "fenucore/util/DateTime.h"

// Files and directories on disk. Failures are reported by the results
// (false, "", -1), never by messages.
namespace kvu {

bool createDirectory(const char* path);  // the last component only
bool removeDirectory(const char* path);  // an empty directory only
bool deleteFile(const char* path);
bool directoryExists(const char* path);
bool fileExists(const char* path);  // anything there that is not a directory
bool pathExists(const char* path);  // anything there, a dangling link too
bool changeDirectory(const std::string& path);

// Creates an empty file where nothing exists, atomically: something already
// at the path (a link too, even a dangling one) is never replaced or
// followed. True when the file was created. Raises
// std::filesystem::filesystem_error (operation "exists") when the path's
// status cannot be read for another reason than its absence.
bool createNewFile(const char* path, mode_t mode = 0666);
// Cuts an existing file to length 0, or creates a missing one empty; false
// for a directory, which is left alone.
bool truncateFile(const char* path);
// Creates the directory with any missing parents; false when it exists.
bool createDirectories(const std::string& path);

// The size in bytes (64-bit); 0 for a directory; -1 when the path cannot be
// examined.
int64_t getFileSize(const char* path);
// A file time as 100 ns ticks since 1970-01-01 UTC, cut to whole
// milliseconds. False, with out the smallest 64-bit value, when the time does
// not fit.
bool fileTimeToTicks(const timespec& time, int64_t& out);
// The last-write time of the first entry that matches pattern (wildcards in
// the last component); false, with out left alone, when nothing matches.
bool getFileTime(const char* pattern, int64_t& out);
// The same as a local DateTime; when nothing matches, out is the local time
// of 1970-01-01 00:00:00 UTC and the result is false.
bool getFileDateTime(const std::string& pattern, DateTime& out);

// Appends the entries matching pattern (wildcards in the last component, as
// fnmatch reads them), each joined to the pattern's directory part: with
// files set the plain files, else the directories. Hidden entries (a name
// starting with '.') are left out. Entries come in the order the directory
// holds them. Always true.
bool listDirectory(const char* pattern, std::vector<std::string>& out, bool files);
bool listDirectoryInto(const char* pattern, std::vector<std::string>& out, bool files);

// out = name when name is an existing file; else, unless name's directory
// part is absolute, the first directory of dirs that holds it, joined with
// name. True when something was found; out is "" otherwise.
bool findFile(const std::string& name, const std::vector<std::string>& dirs, std::string& out);
// findFile for each name in order, until one is found.
bool findFirstFile(const std::vector<std::string>& names, const std::vector<std::string>& dirs, std::string& out);

// The process's working directory; "" when it cannot be had. The working
// directory is shared by all threads.
std::string getCurrentDirectory();
// An absolute path is kept; any other is joined to the working directory.
// Then normalizePath.
std::string getAbsolutePath(const std::string& path);

}  // namespace kvu
