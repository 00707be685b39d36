#pragma once

#include <sys/types.h>

#include <string>

// Files with unique names, created before their name is returned, and the
// temporary files that disappear when the process ends.
namespace kvu {

// The system's temporary directory: $TMPDIR (or TMP, TEMP, TEMPDIR) when it
// names a directory, else "/tmp".
std::string getTempDirectory();

// Six decimal digits (leading zeros kept) from a source seeded afresh in
// every process, so that processes started together draw different names.
std::string randomSixDigits();

// Tries base + "_" + n + suffix for n = first .. end - 1 and returns the
// first name that could be created as a new file (createNewFile: atomic,
// never through a link); "" when none could.
std::string createNumberedFile(const std::string& base, const std::string& suffix, int first, int end,
                               mode_t mode = 0666);

// Creates a new empty file, readable by its owner only, named prefix + six
// random digits + "_" + the first free number from 0 to 998 + suffix, and
// returns its path ("" when none could be created). A prefix without a
// directory goes into the temporary directory. With record set the file is
// deleted when the process ends.
std::string makeUniqueFileName(const std::string& prefix, const std::string& suffix, bool record);

// A new temporary file "fenutmpfile_<digits>_<n>.tmp", deleted at exit.
std::string getTempFileName();

// Deletes every recorded temporary file now (failures ignored) and forgets
// them. Runs by itself when the process ends.
void deleteTempFiles();

}  // namespace kvu
