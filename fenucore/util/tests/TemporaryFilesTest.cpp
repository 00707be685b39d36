/*
 * Checks that each temporary name handed out is already a file on disk, that the numbering skips
 * what is taken, and that recorded files vanish on request or at process exit. A fixture points
 * TMPDIR at a scratch directory, so the tests can compare what the calls return with what the
 * directory holds. The record of files to delete belongs to the process, not to a test, which is
 * why setup empties it first.
 */
#include "fenucore/util/TemporaryFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/util/Files.h"
#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

// Temporary files go into the scratch directory for the test.
class TemporaryFiles : public fenu_test::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    kvu::deleteTempFiles();  // none of an earlier test in this process
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    ScratchDirectory::TearDown();
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().string());
    return names;
  }
};

TEST_F(TemporaryFiles, NamePatternAndMode) {
  EXPECT_EQ(kvu::getTempDirectory(), dir_);
  const std::string name = kvu::getTempFileName();
  EXPECT_TRUE(std::regex_match(name, std::regex(dir_ + "/fenutmpfile_[0-9]{6}_0\\.tmp"))) << name;
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_NE(kvu::getTempFileName(), name);  // each name is created before it is returned
  kvu::deleteTempFiles();
  EXPECT_TRUE(entries().empty());
}

TEST_F(TemporaryFiles, UniqueNamesAndPrefixes) {
  // A prefix that names a directory keeps it; backslashes in it are separators.
  ASSERT_TRUE(kvu::createDirectory(path("logs").c_str()));
  const std::string log = kvu::makeUniqueFileName(path("logs\\Fenu -"), ".log", false);
  EXPECT_TRUE(std::regex_match(log, std::regex(dir_ + "/logs/Fenu -[0-9]{6}_0\\.log"))) << log;
  EXPECT_TRUE(kvu::fileExists(log.c_str()));

  // Not recorded: it outlives deleteTempFiles; a recorded one does not.
  const std::string recorded = kvu::makeUniqueFileName("x_", ".dat", true);
  // rfind with position 0 can match only at the start, so this is a prefix test. A bare prefix
  // lands in the temporary directory.
  EXPECT_EQ(recorded.rfind(dir_ + "/x_", 0), 0u) << recorded;
  kvu::deleteTempFiles();
  EXPECT_TRUE(kvu::fileExists(log.c_str()));
  EXPECT_FALSE(kvu::pathExists(recorded.c_str()));

  EXPECT_EQ(kvu::makeUniqueFileName(path("missing/p"), ".tmp", true), "");
  const std::string digits = kvu::randomSixDigits();
  EXPECT_TRUE(std::regex_match(digits, std::regex("[0-9]{6}"))) << digits;
}

TEST_F(TemporaryFiles, NumberedFilesSkipWhatExists) {
  const std::string base = path("base");
  writeFile("base_0.x");
  ASSERT_EQ(::symlink(path("target").c_str(), path("base_1.x").c_str()), 0);  // a planted link
  // The end number is exclusive. Here 0 is a file and 1 a link to nothing, so 2 is the first free
  // number; following the link would have created its target.
  EXPECT_EQ(kvu::createNumberedFile(base, ".x", 0, 5), path("base_2.x"));
  EXPECT_FALSE(kvu::pathExists(path("target").c_str()));
  // Candidates 0, 1 and 2 are all taken now, the last by the call above, so the result is empty.
  EXPECT_EQ(kvu::createNumberedFile(base, ".x", 0, 3), "");
  EXPECT_EQ(kvu::createNumberedFile(base, ".x", 7, 7), "");
  EXPECT_EQ(kvu::createNumberedFile(base, ".x", -2, 0), path("base_-2.x"));
  EXPECT_EQ(kvu::createNumberedFile(path("sub\\b"), ".x", 0, 1), "");  // no directory "sub"
  ASSERT_TRUE(kvu::createDirectory(path("sub").c_str()));
  EXPECT_EQ(kvu::createNumberedFile(path("sub\\b"), ".x", 0, 1), path("sub/b_0.x"));
}

TEST_F(TemporaryFiles, ThreadedNamesAreDistinctAndCreated) {
  constexpr int kThreads = 2;
  constexpr int kNames = 500;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      // No lock is needed: the outer vector already has its final size, and each thread appends
      // only to its own element.
      for (int i = 0; i < kNames; ++i) made[t].push_back(kvu::getTempFileName());
    });
  for (std::thread& t : threads) t.join();

  std::set<std::string> distinct;
  for (const auto& names : made)
    for (const std::string& name : names) {
      EXPECT_FALSE(name.empty());
      EXPECT_TRUE(kvu::fileExists(name.c_str())) << name;
      distinct.insert(name);
    }
  // The set drops duplicates, so it reaches 2 * 500 = 1000 only if no name came up twice.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kNames));
  EXPECT_EQ(entries().size(), distinct.size());
  kvu::deleteTempFiles();
  EXPECT_TRUE(entries().empty());
}

TEST_F(TemporaryFiles, DeletedWhenTheProcessEnds) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    // Failures in the child reach the parent only through the exit code, so they are gathered here
    // instead of asserted.
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      const std::string name = kvu::getTempFileName() + "\n";
      ok = ok && kvu::fileExists(name.substr(0, name.size() - 1).c_str());
      ok = ok && ::write(pipeFds[1], name.data(), name.size()) == static_cast<ssize_t>(name.size());
    }
    ::close(pipeFds[1]);
    std::exit(ok ? 0 : 1);  // a normal exit, which runs the clean-up
  }
  ::close(pipeFds[1]);
  std::string names;
  char buffer[256];
  // Read before waiting, so the child cannot block on a full pipe. The loop ends once both
  // processes have closed their write ends.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) names.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  // The child closes the pipe before its clean-up runs, so the directory may be checked only after
  // it has ended.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Three names received show that files did exist, so the empty directory below means they were
  // deleted.
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 3);
  EXPECT_EQ(names.rfind(dir_ + "/fenutmpfile_", 0), 0u) << names;
  EXPECT_TRUE(entries().empty()) << names;
}

}  // namespace
