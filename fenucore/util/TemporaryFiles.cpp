/*
 * Builds unique files from random digits plus a counter, and keeps the recorded ones in a
 * process-wide set until they are unlinked. makeUniqueFileName draws the name, puts it in the
 * temporary directory when it has no slash, and lets createNumberedFile claim it on disk. Only a
 * name that was really created enters the set, which deleteTempFiles or the set's destructor
 * empties.
 */
#include "fenucore/util/TemporaryFiles.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "fenucore/util/Files.h"
#include "fenucore/util/Paths.h"

namespace kvu {

namespace {

// The temporary files of this process, deleted when it ends. Files are made
// from many threads (File-library calls in parallel evaluations), so the set
// has its own mutex.
class TemporaryFileSet {
 public:
  static TemporaryFileSet& instance() {
    static TemporaryFileSet set;
    return set;
  }

  void record(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    names_.insert(name);
  }

  void deleteAll() {
    std::set<std::string> names;
    {
      // Only the swap runs under the lock, so the unlink calls hold up no thread in record; a name
      // recorded after the swap stays for the next deleteAll.
      const std::lock_guard<std::mutex> lock(mutex_);
      names.swap(names_);
    }
    for (const std::string& name : names) ::unlink(name.c_str());
  }

  ~TemporaryFileSet() { deleteAll(); }

 private:
  TemporaryFileSet() = default;

  std::mutex mutex_;
  std::set<std::string> names_;
};

}  // namespace

std::string getTempDirectory() {
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : dir.string();
}

std::string randomSixDigits() {
  std::random_device source;  // the kernel's random source
  std::uniform_int_distribution<unsigned> digits(0, 999999);
  // Six digits and the terminating zero take 7 of the 8 bytes; a draw of 42 gives "000042".
  char text[8];
  std::snprintf(text, sizeof text, "%06u", digits(source));
  return text;
}

std::string createNumberedFile(const std::string& base, const std::string& suffix, int first, int end,
                               mode_t mode) {
  for (int n = first; n < end; ++n) {
    std::string candidate = toBackslashes(base + "_" + std::to_string(n) + suffix);
    if (createNewFile(candidate.c_str(), mode)) return candidate;
  }
  return std::string();
}

std::string makeUniqueFileName(const std::string& prefix, const std::string& suffix, bool record) {
  std::string name = toBackslashes(prefix + randomSixDigits());
  // toBackslashes has already turned '\' into '/', so a prefix with either separator counts as
  // having a directory.
  if (name.find('/') == std::string::npos) {
    std::string dir = getTempDirectory();
    name = appendPath(dir, name);
  }
  std::string result = createNumberedFile(name, suffix, 0, 999, 0600);
  if (record && !result.empty()) TemporaryFileSet::instance().record(result);
  return result;
}

std::string getTempFileName() { return makeUniqueFileName("fenutmpfile_", ".tmp", true); }

void deleteTempFiles() { TemporaryFileSet::instance().deleteAll(); }

}  // namespace kvu
