#pragma once

// The JIT's private cache directory and the checks on what is read from it.
// Other users must not be able to plant or change a module that the host
// then loads and runs: the directory must belong to the effective user and
// give no rights to group or others, a module file must be that user's
// regular file, writable by nobody else. What fails a check is refused,
// never repaired; the problem text names the directory or file.
#include <string>

namespace FENU_Jit {

// The cache directory: configured when not empty, else
// $XDG_CACHE_HOME/fenu/fenu_jit (default ~/.cache/fenu/fenu_jit), else
// $TMPDIR/fenu_jit-<uid> (default /tmp). Missing directories are made (the
// last one 0700). "" and the problem when it fails the check.
std::string openJitCache(const std::string& configured, std::string& problem);

// The directory at path passes the cache's check (lstat: a directory of the
// effective user without group or other bits).
bool isPrivateDirectory(const std::string& path, std::string& problem);
// The file at path may be loaded (lstat: a regular file of the effective
// user, not group- or other-writable).
bool isLoadableModuleFile(const std::string& path, std::string& problem);
// Writes text to path as a private file (0600, O_NOFOLLOW) through a
// temporary name in the same directory that is renamed over path.
bool writePrivateFile(const std::string& path, const std::string& text, std::string& problem);
// A new unique name beside path (path + ".tmp" + random hex), not created.
std::string temporaryNameBeside(const std::string& path);

}  // namespace FENU_Jit
