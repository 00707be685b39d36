/*
 * Checks the file helpers against real files, directories and symbolic links in a scratch
 * directory. The fixture supplies that directory as dir_, builds names in it with path() and fills
 * files with writeFile(). Most checks look at both the returned value and what is on disk or in
 * the output argument afterwards, since failure is mostly reported by value and not raised. The
 * working directory and the time zone belong to the whole process, so tests that use relative
 * names first change into the scratch directory, and the time zone is dropped again after use.
 */
#include "fenucore/util/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

using Files = fenu_test::ScratchDirectory;
using Names = std::vector<std::string>;

// Directory entries come in no fixed order, so listings are sorted before they are compared.
Names sorted(Names v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(Files, ExistenceCreationAndDeletion) {
  const std::string file = writeFile("f", "abc");
  const std::string sub = path("d");
  const std::string dangling = path("dangling");
  // The two links separate the checks that follow a link from the one that looks at the name
  // itself.
  ASSERT_EQ(::symlink(path("missing").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(::symlink(dir_.c_str(), path("dirlink").c_str()), 0);

  EXPECT_TRUE(kvu::createDirectory(sub.c_str()));
  EXPECT_FALSE(kvu::createDirectory(sub.c_str()));                     // exists
  EXPECT_FALSE(kvu::createDirectory(path("no/such").c_str()));         // missing parent

  struct Case {
    std::string path;
    bool directory, file, exists;
  };
  // A dangling link exists, but is neither file nor directory. A link to a directory counts as a
  // directory.
  const Case cases[] = {
      {file, false, true, true},       {sub, true, false, true},      {path("missing"), false, false, false},
      {dangling, false, false, true},  {path("dirlink"), true, false, true}, {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvu::directoryExists(c.path.c_str()), c.directory) << c.path;
    EXPECT_EQ(kvu::fileExists(c.path.c_str()), c.file) << c.path;
    EXPECT_EQ(kvu::pathExists(c.path.c_str()), c.exists) << c.path;
  }
  EXPECT_FALSE(kvu::fileExists(nullptr));

  // The order matters from here: the inner file first blocks the removal of its directory, and
  // deleting it makes the same removal succeed.
  writeFile("d/inner");
  EXPECT_FALSE(kvu::removeDirectory(sub.c_str()));  // not empty
  EXPECT_FALSE(kvu::deleteFile(sub.c_str()));        // a directory is no file
  EXPECT_TRUE(kvu::deleteFile(path("d/inner").c_str()));
  EXPECT_FALSE(kvu::deleteFile(path("d/inner").c_str()));
  EXPECT_TRUE(kvu::removeDirectory(sub.c_str()));
  EXPECT_FALSE(kvu::pathExists(sub.c_str()));
}

TEST_F(Files, CreateNewFileNeverReplacesOrFollows) {
  const std::string file = path("new");
  EXPECT_TRUE(kvu::createNewFile(file.c_str()));
  EXPECT_EQ(kvu::getFileSize(file.c_str()), 0);
  // Four bytes in the file let the size check below tell a refused creation from one that emptied
  // the file.
  writeFile("new", "keep");
  EXPECT_FALSE(kvu::createNewFile(file.c_str()));
  EXPECT_EQ(kvu::getFileSize(file.c_str()), 4);

  // A planted link is something that exists: the target is not created.
  const std::string link = path("planted");
  ASSERT_EQ(::symlink(path("target").c_str(), link.c_str()), 0);
  EXPECT_FALSE(kvu::createNewFile(link.c_str()));
  EXPECT_FALSE(kvu::pathExists(path("target").c_str()));

  EXPECT_FALSE(kvu::createNewFile(path("no/such/file").c_str()));  // not found: just false
  EXPECT_FALSE(kvu::createNewFile(path("new/below").c_str()));     // a file as directory: just false

  // A status that cannot be read for another reason is raised.
  ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0);
  // The link points to itself, so resolving it fails with an error that means neither "not found"
  // nor "not a directory". Those two only return false above; this one throws.
  EXPECT_THROW(kvu::createNewFile(path("loop/x").c_str()), std::filesystem::filesystem_error);
}

// Truncating empties an existing file and creates a missing one. It refuses a directory, leaving
// the contents alone, and a dangling link, without creating the target.
TEST_F(Files, TruncateFile) {
  const std::string file = writeFile("f", "content");
  EXPECT_TRUE(kvu::truncateFile(file.c_str()));
  EXPECT_EQ(kvu::getFileSize(file.c_str()), 0);

  const std::string missing = path("missing");
  EXPECT_TRUE(kvu::truncateFile(missing.c_str()));
  EXPECT_TRUE(kvu::fileExists(missing.c_str()));

  ASSERT_TRUE(kvu::createDirectory(path("d").c_str()));
  writeFile("d/inside", "x");
  EXPECT_FALSE(kvu::truncateFile(path("d").c_str()));
  EXPECT_TRUE(kvu::fileExists(path("d/inside").c_str()));

  EXPECT_TRUE(kvu::truncateFile("/dev/null"));  // a device is opened, not cut

  const std::string dangling = path("dangling");
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(kvu::truncateFile(dangling.c_str()));
  EXPECT_FALSE(kvu::pathExists(path("elsewhere").c_str()));
}

// The result is true only if something was created, so an existing directory gives false. Missing
// parents are made on the way, and a file in the place of a parent stops the chain.
TEST_F(Files, CreateDirectories) {
  EXPECT_FALSE(kvu::createDirectories(dir_));  // exists
  EXPECT_TRUE(kvu::createDirectories(path("a/b/c")));
  EXPECT_TRUE(kvu::directoryExists(path("a").c_str()));
  EXPECT_TRUE(kvu::directoryExists(path("a/b").c_str()));
  EXPECT_TRUE(kvu::directoryExists(path("a/b/c").c_str()));
  EXPECT_TRUE(kvu::createDirectories(path("a/b/d")));  // below an existing chain

  writeFile("file");
  EXPECT_FALSE(kvu::createDirectories(path("file/x/y")));

  // Relative names are resolved against the working directory, so it must be the scratch directory
  // before they are used.
  ASSERT_TRUE(kvu::changeDirectory(dir_));
  EXPECT_TRUE(kvu::createDirectories("single"));  // a relative name is created directly
  EXPECT_TRUE(kvu::directoryExists(path("single").c_str()));
  EXPECT_TRUE(kvu::createDirectories("rel/sub"));
  EXPECT_TRUE(kvu::directoryExists(path("rel/sub").c_str()));
  // The root is already there, hence false as for any existing directory.
  EXPECT_FALSE(kvu::createDirectories("/"));
}

TEST_F(Files, FileSize) {
  EXPECT_EQ(kvu::getFileSize(writeFile("empty").c_str()), 0);
  EXPECT_EQ(kvu::getFileSize(writeFile("five", "12345").c_str()), 5);
  EXPECT_EQ(kvu::getFileSize(path("missing").c_str()), -1);
  // A directory reports 0, so a size of 0 alone does not prove an empty file. Only failures, such
  // as a missing or null path, give -1.
  EXPECT_EQ(kvu::getFileSize(dir_.c_str()), 0);
  EXPECT_EQ(kvu::getFileSize(nullptr), -1);

  // Sizes are 64-bit: 2 GiB and a sparse 3 GiB file report their sizes.
  for (const int64_t size : {int64_t{2147483648}, int64_t{3} << 30}) {
    const std::string big = writeFile("big");
    // Extending with truncate sets the size without writing the data. The first size, 2^31, is one
    // more than a signed 32-bit integer can hold.
    ASSERT_EQ(::truncate(big.c_str(), size), 0);
    EXPECT_EQ(kvu::getFileSize(big.c_str()), size);
  }
}

TEST_F(Files, FileTimes) {
  const std::string file = writeFile("stamp.txt");
  const timespec modified = {1710504000, 123456789};  // 2024-03-15 12:00:00.123456789 UTC
  const timespec times[2] = {modified, modified};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Ticks are 100 ns long and the time is cut to milliseconds first: 1710504000123 ms times 10000
  // is 17105040001230000, and the remaining 456789 ns are lost.
  const int64_t expected = (int64_t{1710504000} * 1000 + 123) * 10000;

  // The directory holds a single file, so each pattern can match only that one.
  for (const std::string& pattern : {file, path("*.txt"), path("st?mp.t*"), path("s*")}) {
    int64_t ticks = 0;
    EXPECT_TRUE(kvu::getFileTime(pattern.c_str(), ticks)) << pattern;
    EXPECT_EQ(ticks, expected) << pattern;
  }
  // On failure getFileTime leaves its output alone, whereas getFileDateTime below overwrites it
  // with the time for tick 0.
  int64_t untouched = 42;
  EXPECT_FALSE(kvu::getFileTime(path("*.log").c_str(), untouched));
  EXPECT_FALSE(kvu::getFileTime(path("nodir/*").c_str(), untouched));
  EXPECT_EQ(untouched, 42);

  // The zone is one hour ahead of UTC, and its summer time starts on the last Sunday of March.
  // March 15 is before that, so 12:00 UTC reads 13:00. tzset makes the C library read the new
  // value.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  kvu::DateTime when;
  EXPECT_TRUE(kvu::getFileDateTime(file, when));
  EXPECT_EQ(when.toString(), "2024-03-15-13:00:00.123");
  EXPECT_FALSE(kvu::getFileDateTime(path("*.none"), when));
  EXPECT_EQ(when, kvu::DateTime::fromTicks(0));  // the local time of 1970-01-01 00:00:00 UTC
  EXPECT_EQ(when.toString(), "1970-01-01-01:00:00.000");
  // Without this the zone would stay in force for the tests that run later in the same process.
  unsetenv("TZ");
  tzset();
}

TEST(FileTimeToTicks, RangeAndRounding) {
  struct Case {
    timespec time;
    bool ok;
    int64_t ticks;
  };
  // For the time before 1970, -1 s plus 500 ms is -500 ms, or -5000000 ticks. The last two
  // overflow, because a second is 10000000 ticks and these seconds are the 64-bit limits divided
  // by only 10000.
  const Case cases[] = {
      {{0, 0}, true, 0},
      {{1, 999999}, true, 10000000},           // cut to whole milliseconds
      {{1, 1999999}, true, 10010000},
      {{-1, 500000000}, true, -5000000},       // before 1970
      {{INT64_MAX / 10000, 0}, false, INT64_MIN},
      {{INT64_MIN / 10000, 0}, false, INT64_MIN},
  };
  for (const Case& c : cases) {
    // Starting from 7 shows that a failed conversion also writes its output, setting it to
    // INT64_MIN.
    int64_t ticks = 7;
    EXPECT_EQ(kvu::fileTimeToTicks(c.time, ticks), c.ok) << c.time.tv_sec;
    EXPECT_EQ(ticks, c.ticks) << c.time.tv_sec;
  }
}

TEST_F(Files, ListDirectory) {
  writeFile("a.txt");
  writeFile("b.log");
  writeFile(".hidden.txt");
  ASSERT_TRUE(kvu::createDirectory(path("sub").c_str()));
  ASSERT_TRUE(kvu::createDirectory(path(".hiddendir").c_str()));
  ASSERT_TRUE(kvu::createDirectory(path("sub.txt").c_str()));
  // Links are listed by what they lead to: sublink among the directories, alink among the files,
  // and the dangling one in neither list.
  ASSERT_EQ(::symlink(path("sub").c_str(), path("sublink").c_str()), 0);
  ASSERT_EQ(::symlink(path("a.txt").c_str(), path("alink").c_str()), 0);
  ASSERT_EQ(::symlink(path("missing").c_str(), path("dangling").c_str()), 0);

  struct Case {
    std::string pattern;
    bool files;
    Names expected;
  };
  const Case cases[] = {
      {path("*"), true, {path("a.txt"), path("alink"), path("b.log")}},
      {path("*"), false, {path("sub"), path("sub.txt"), path("sublink")}},
      {path("*.txt"), true, {path("a.txt")}},
      {path("*.txt"), false, {path("sub.txt")}},
      {path("a.txt"), true, {path("a.txt")}},      // no wildcard: the entry itself
      {path("A.TXT"), true, {}},                   // names are case-sensitive
      {path("?.*"), true, {path("a.txt"), path("b.log")}},
      {path(".*"), true, {}},                      // hidden entries never come
      {path(".*"), false, {}},
      {path("nodir/*"), true, {}},
      {path(""), true, {}},                        // a pattern ending in '/'
  };
  for (const Case& c : cases) {
    Names found;
    // The call returns true even when nothing matches or the directory is missing, so an empty
    // list is the only sign of that.
    EXPECT_TRUE(kvu::listDirectory(c.pattern.c_str(), found, c.files));
    EXPECT_EQ(sorted(found), c.expected) << c.pattern << (c.files ? " files" : " directories");
  }

  // Backslashes in the pattern are separators; a relative pattern gives
  // relative entries.
  Names found{"kept"};
  ASSERT_TRUE(kvu::changeDirectory(dir_));
  // listDirectoryInto appends, so the entry already in the list stays. The directory part is
  // returned as written, with its separators turned but "sub/.." not folded.
  EXPECT_TRUE(kvu::listDirectoryInto("sub\\..\\*.txt", found, true));
  EXPECT_EQ(found, (Names{"kept", "sub/../a.txt"}));
  found.clear();
  kvu::listDirectory("*.log", found, true);
  EXPECT_EQ(found, Names{"b.log"});
}

TEST_F(Files, FindFile) {
  writeFile("first/lib.so");
  writeFile("second/lib.so");
  writeFile("second/only.so");
  ASSERT_TRUE(kvu::createDirectories(path("first/dironly.so")));
  writeFile("second/dironly.so");
  writeFile("here.so");
  // The missing directory comes first to show that the search passes over it and goes on.
  const Names dirs = {path("missing"), path("first"), path("second")};

  struct Case {
    std::string name;
    bool found;
    std::string out;
  };
  // "here.so" and the "../" name are found as they stand only because they resolve from the
  // scratch directory.
  ASSERT_TRUE(kvu::changeDirectory(dir_));
  const Case cases[] = {
      {"lib.so", true, path("first/lib.so")},          // the first directory that holds it
      {"only.so", true, path("second/only.so")},
      {"dironly.so", true, path("second/dironly.so")}, // a directory of that name does not count
      {"here.so", true, "here.so"},                    // an existing file as it is
      {path("second/only.so"), true, path("second/only.so")},
      {"/lib.so", false, ""},                          // an absolute directory part is not searched
      {path("nothing.so"), false, ""},
      {"none.so", false, ""},
      {"../" + std::filesystem::path(dir_).filename().string() + "/here.so", true,
       "../" + std::filesystem::path(dir_).filename().string() + "/here.so"},
  };
  for (const Case& c : cases) {
    // A value left from before must not survive a failed search: the output is then emptied.
    std::string out = "stale";
    EXPECT_EQ(kvu::findFile(c.name, dirs, out), c.found) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }

  std::string out;
  // The order of names outranks the order of directories. "only.so" wins over "lib.so" although
  // the latter lies in the earlier directory.
  EXPECT_TRUE(kvu::findFirstFile({"none.so", "only.so", "lib.so"}, dirs, out));
  EXPECT_EQ(out, path("second/only.so"));
  EXPECT_FALSE(kvu::findFirstFile({"none.so", "nothing.so"}, dirs, out));
  EXPECT_EQ(out, "");
}

TEST_F(Files, WorkingDirectoryAndAbsolutePaths) {
  ASSERT_TRUE(kvu::changeDirectory(dir_));
  // A failed change leaves the working directory as it was, which the comparison with dir_ below
  // confirms.
  EXPECT_FALSE(kvu::changeDirectory(path("missing")));
  const std::string cwd = kvu::getCurrentDirectory();
  EXPECT_EQ(cwd, dir_);
  // A working directory longer than the usual buffer is still read whole.
  std::string deep = dir_;
  // Twelve levels of 101 characters each, separator included, add 1212 to the path.
  for (int i = 0; i < 12; ++i) {
    deep += "/" + std::string(100, static_cast<char>('a' + i));
    ASSERT_TRUE(kvu::createDirectory(deep.c_str()));
  }
  ASSERT_TRUE(kvu::changeDirectory(deep));
  EXPECT_EQ(kvu::getCurrentDirectory(), deep);
  // The expected values below are built from the earlier cwd, so the deep directory has to be left
  // first.
  ASSERT_TRUE(kvu::changeDirectory(dir_));

  // Folding works on the text alone: no "x" exists in the scratch directory, yet "x/../y" becomes
  // "/y" below it. A trailing slash is kept, and an empty name gives the working directory with a
  // slash.
  const std::pair<std::string, std::string> cases[] = {
      {"x/../y", cwd + "/y"},
      {"./x/./y/", cwd + "/x/y/"},
      {"", cwd + "/"},
      {"/y", "/y"},
      {"/a/../b", "/b"},
      {"x\\..\\y", cwd + "/x\\..\\y"},  // backslashes are not turned on joining
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kvu::getAbsolutePath(in), out) << in;
}

}  // namespace
