// Named log channels: flags, levels, file names, the header, missed lines
// and the "Default" fallback.
#include "fenucore/util/Log.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/Process.h"
#include "fenucore/util/ThreadId.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace {

using fenu_test::channelFile;
using fenu_test::linesContaining;
using fenu_test::readWholeFile;
using fenu_test::testLogDirectory;

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kvu::Logger::instance().baseDirectory, testLogDirectory());
    char tag[32];
    std::snprintf(tag, sizeof tag, "[T#%016llX] ", static_cast<unsigned long long>(kvu::currentThreadId()));
    threadTag_ = tag;
  }

  // The local time stamp at the start of a line, in whole seconds.
  static constexpr const char* kTime = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.000\] )";
  std::string threadTag_;
};

// The text as a regular expression that matches exactly it.
std::string escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([\[\]().*+?^$\\|{}])"), R"(\$&)");
}

TEST_F(Log, LevelNames) {
  const char* names[] = {"---", "ERROR", "DATA", "WARNING", "INFO", "---", "ERROR", "DATA", "WARNING", "INFO"};
  for (unsigned level = 0; level < 10; ++level) EXPECT_STREQ(kvu::logLevelName(level), names[level]) << level;
  EXPECT_STREQ(kvu::logLevelName(255), "---");
}

// Where a line goes and what it shows, by flags.
TEST_F(Log, FlagsChooseFileAndParts) {
  struct Case {
    uint8_t level;
    const char* channel;
    int flags;
    const char* text;
    const char* file;       // the channel whose file gets the line
    std::string expected;   // after the optional time stamp and the thread tag
    bool withTime;
  };
  const Case cases[] = {
      {1, "modules", 7, "seven to default", "Default", "[ERROR] (modules) seven to default", true},
      {1, "modules", 5, "five to own file", "modules", "[ERROR] five to own file", true},
      {6, "modules", 3, "level six", "Default", "[ERROR] (modules) level six", false},
      {5, "modules", 1, "level five", "modules", "[---] level five", false},
      {4, "", 1, "empty channel", "Default", "[INFO] empty channel", false},
      {3, "", 7, "tagged but empty", "Default", "[WARNING] tagged but empty", true},
      {2, "modules", 0, "no parts", "modules", "no parts", false},
  };
  for (const Case& c : cases) kvu::log(c.level, c.channel, c.text, c.flags);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file = channelFile(c.file);
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> lines = linesContaining(file, c.text);
    ASSERT_EQ(lines.size(), 1u);
    const std::string pattern = (c.withTime ? kTime : "") + escaped(threadTag_ + c.expected);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(pattern))) << lines[0];
  }
}

TEST_F(Log, FileNamesAndHeaderOnce) {
  kvu::log(4, "headers", "first", 5);
  kvu::log(4, "headers", "second", 5);
  kvu::log(4, "", "to default", 1);

  const std::string file = channelFile("headers");
  ASSERT_FALSE(file.empty());
  const std::string dir = escaped(testLogDirectory());
  EXPECT_TRUE(std::regex_match(file, std::regex(dir + R"(/Fenu \[headers\] \d{4}-\d\d-\d\d-\d{6}-\d{6}_0\.log)")))
      << file;
  EXPECT_TRUE(std::regex_match(channelFile("Default"), std::regex(dir + R"(/Fenu - \d{4}-\d\d-\d\d-\d{6}-\d{6}_0\.log)")))
      << channelFile("Default");

  const std::string header = "Module:   " + kvu::getModuleFilePath() + "\nLog type: headers\nLog file: " + file + "\n" +
                             std::string(49, '-') + "\n";
  const std::string content = readWholeFile(file);
  ASSERT_EQ(content.compare(0, header.size(), header), 0) << content;
  const std::string rest = content.substr(header.size());
  EXPECT_TRUE(std::regex_match(rest, std::regex(std::string(kTime) + escaped(threadTag_) + R"(\[INFO\] first\n)" +
                                                kTime + escaped(threadTag_) + R"(\[INFO\] second\n)")))
      << rest;
  EXPECT_EQ(linesContaining(channelFile("Default"), "Log type: Default").size(), 1u);
}

// A line that cannot be written waits and is written, marked, in front of
// the channel's next line that can.
TEST_F(Log, MissedLinesAreReplayed) {
  kvu::Logger& logger = kvu::Logger::instance();
  const std::string dir = testLogDirectory() + "/missed";
  const std::string moved = testLogDirectory() + "/moved";
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  logger.baseDirectory = dir;  // read when the channel's prefix is made
  logger.pathCheckInterval = {};  // a check at every line
  kvu::log(1, "flaky", "before", 5);
  logger.baseDirectory = testLogDirectory();
  logger.pathCheckInterval = std::chrono::seconds(1);
  const std::string file = channelFile("flaky", dir);
  ASSERT_FALSE(file.empty());

  // The directory becomes a regular file: neither the file nor its "_x.log"
  // twin can be opened, and the directory cannot be made again.
  std::filesystem::rename(dir, moved);
  std::ofstream(dir).put('x');
  kvu::log(1, "flaky", "lost", 5);
  std::filesystem::remove(dir);
  std::filesystem::rename(moved, dir);
  kvu::log(1, "flaky", "back", 5);
  kvu::log(1, "flaky", "again", 5);

  std::string content = readWholeFile(file);
  content = content.substr(content.find("] before\n") + 9);
  const std::string prefix = kTime + escaped(threadTag_);
  const std::string expected = prefix + R"(\[MISSED\] Can not open log file \()" + escaped(file) +
                               R"(\) : ERROR: \(20\) Not a directory\n)" + prefix +
                               R"(\[MISSED\] Error: Cannot open log file!\n)" + prefix +
                               R"(\[MISSED\] \[ERROR\] lost\n\n)" + prefix + R"(\[ERROR\] back\n)" + prefix +
                               R"(\[ERROR\] again\n)";
  EXPECT_TRUE(std::regex_match(content, std::regex(expected))) << content;
  EXPECT_FALSE(std::filesystem::exists(file.substr(0, file.size() - 4) + "_x.log"));
}

// The file stays open between lines, yet a log moved away, deleted or
// replaced while the process runs gets the next line after the path check
// in a file made anew at its path, and the moved file gets nothing more.
TEST_F(Log, MovedOrDeletedFileIsMadeAgain) {
  kvu::Logger& logger = kvu::Logger::instance();
  logger.pathCheckInterval = {};  // a check at every line
  kvu::log(4, "kept", "first", 5);
  logger.pathCheckInterval = std::chrono::seconds(1);
  const std::string file = channelFile("kept");
  ASSERT_FALSE(file.empty());
  const std::string moved = testLogDirectory() + "/kept-moved.log";
  struct Step {
    const char* change;
    std::function<void()> apply;
  };
  const Step steps[] = {
      {"moved", [&] { std::filesystem::rename(file, moved); }},
      {"deleted", [&] { std::filesystem::remove(file); }},
      {"replaced", [&] { std::filesystem::remove(file); std::ofstream(file) << "other\n"; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    kvu::log(4, "kept", std::string("before ") + step.change, 5);
    step.apply();
    kvu::log(4, "kept", std::string("after ") + step.change, 5);
    EXPECT_EQ(linesContaining(file, std::string("after ") + step.change).size(), 1u);
    EXPECT_TRUE(linesContaining(file, std::string("before ") + step.change).empty());
  }
  EXPECT_EQ(linesContaining(moved, "before moved").size(), 1u);
  EXPECT_TRUE(linesContaining(moved, "after moved").empty());
  EXPECT_EQ(readWholeFile(file).rfind("other\n", 0), 0u);  // the replacing file is appended to
}

// Between path checks the open file takes the lines, even when it was moved;
// the first line after the interval finds the move and makes the file anew.
TEST_F(Log, PathIsCheckedOncePerInterval) {
  kvu::Logger& logger = kvu::Logger::instance();
  logger.pathCheckInterval = std::chrono::milliseconds(500);
  kvu::log(4, "checked", "first", 5);
  logger.pathCheckInterval = std::chrono::seconds(1);
  const std::string file = channelFile("checked");
  ASSERT_FALSE(file.empty());
  const std::string moved = testLogDirectory() + "/checked-moved.log";
  std::filesystem::rename(file, moved);
  kvu::log(4, "checked", "within the interval", 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  kvu::log(4, "checked", "after the interval", 5);
  EXPECT_EQ(linesContaining(moved, "within the interval").size(), 1u);
  EXPECT_TRUE(linesContaining(moved, "after the interval").empty());
  EXPECT_EQ(linesContaining(file, "after the interval").size(), 1u);
}

// A channel whose file cannot be made: its lines go to "Default" as they
// are, without level, time or tag.
TEST_F(Log, UnmadeChannelFallsBackToDefault) {
  kvu::log(4, "", "default exists", 1);
  kvu::Logger& logger = kvu::Logger::instance();
  logger.baseDirectory = testLogDirectory() + "/absent";
  kvu::log(1, "unmade", "to default untagged", 7 & ~2);
  kvu::log(1, "unmade", "tagged", 7);  // meant for "Default" anyway
  logger.baseDirectory = testLogDirectory();
  kvu::log(1, "unmade", "still unmade", 5);  // the prefix stays where it was first made

  const std::string defaultFile = channelFile("Default");
  const std::vector<std::string> untagged = linesContaining(defaultFile, "to default untagged");
  ASSERT_EQ(untagged.size(), 1u);
  EXPECT_EQ(untagged[0], threadTag_ + "to default untagged");
  EXPECT_EQ(linesContaining(defaultFile, "[ERROR] (unmade) tagged").size(), 1u);
  EXPECT_EQ(linesContaining(defaultFile, threadTag_ + "still unmade"), std::vector<std::string>{threadTag_ + "still unmade"});
  EXPECT_TRUE(channelFile("unmade").empty());
}

TEST_F(Log, LogDirectoryIsMadeBelowAppData) {
  const std::string appData = fenu_test::testAppDataDirectory();
  ::setenv("APPDATA", appData.c_str(), 1);
  EXPECT_EQ(kvu::getLogDirectory(nullptr), appData + "/Fenu/log");
  EXPECT_EQ(kvu::getLogDirectory("svc\\web"), appData + "/Fenu/log/svc/web");
  ::unsetenv("APPDATA");
  EXPECT_TRUE(std::filesystem::is_directory(appData + "/Fenu/log/svc/web"));
}

TEST_F(Log, LastErrorText) {
  errno = ENOENT;
  EXPECT_EQ(kvu::getLastErrorText(""), "ERROR: (2) No such file or directory");
  errno = EACCES;
  EXPECT_EQ(kvu::getLastErrorText("opening x"), "ERROR: (13) Permission denied [opening x]");
}

// Several threads on one channel, with and without batches: every line
// arrives whole, and each thread's lines in the order it logged them (one
// thread writes the lines others hand over meanwhile).
TEST(LogThreaded, LinesNeverInterleave) {
  const std::string dir = testLogDirectory();
  static constexpr int kThreads = 4, kLines = 100, kBatchLines = 3;
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batched" : "one by one");
    const char* channel = batched ? "batched" : "threads";
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t, batched, channel] {
        const std::string text(3000, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; i += kBatchLines) {
          std::optional<kvu::LogBatch> batch;
          if (batched) batch.emplace();
          for (int j = i; j < std::min(i + kBatchLines, kLines); ++j)
            kvu::log(4, channel, text + std::to_string(1000 + j), 5);
        }
      });
    for (std::thread& thread : threads) thread.join();

    const std::vector<std::string> lines = linesContaining(channelFile(channel, dir), "[INFO]");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // [time] [T#id] [INFO], 3000 times one letter, then the line's number.
    const size_t head = std::string("[2026-01-01 00:00:00.000] [T#0000000000000000] [INFO] ").size();
    int next[kThreads] = {};
    int previous = -1;
    for (const std::string& line : lines) {
      ASSERT_EQ(line.size(), head + 3004) << line.substr(0, 80);
      const int thread = line[head] - 'a';
      ASSERT_TRUE(thread >= 0 && thread < kThreads) << line.substr(0, 80);
      EXPECT_EQ(line.find_first_not_of(line[head], head), head + 3000) << line.substr(0, 80);
      // A batch's lines stay together.
      if (batched && next[thread] % kBatchLines != 0) {
        EXPECT_EQ(thread, previous) << line.substr(head + 3000);
      }
      EXPECT_EQ(line.substr(head + 3000), std::to_string(1000 + next[thread]++));
      previous = thread;
    }
  }
}

// A batch holds its thread's lines until the last batch on the thread ends,
// while other threads' lines go out at once; a batch past its size goes out
// at once, in order.
TEST(LogThreaded, ABatchHoldsItsThreadsLinesUntilItEnds) {
  kvu::log(4, "batch", "before", 5);
  const std::string file = channelFile("batch");
  ASSERT_FALSE(file.empty());
  const auto has = [&file](const std::string& text) { return !linesContaining(file, text).empty(); };
  {
    const kvu::LogBatch outer;
    kvu::log(4, "batch", "one", 5);
    {
      const kvu::LogBatch inner;
      kvu::log(4, "batch", "two", 5);
    }
    EXPECT_FALSE(has("one"));
    EXPECT_FALSE(has("two"));
    std::thread([] { kvu::log(4, "batch", "other", 5); }).join();
    EXPECT_TRUE(has("other"));
    EXPECT_FALSE(has("one"));
    kvu::log(4, "batch", std::string(kvu::kLogBatchBytes, 'x') + "large", 5);
    const std::string text = readWholeFile(file);
    EXPECT_LT(text.find("] other"), text.find("] one")) << text.substr(0, 400);
    EXPECT_LT(text.find("] one"), text.find("] two")) << text.substr(0, 400);
    EXPECT_LT(text.find("] two"), text.find("xxlarge")) << text.substr(0, 400);
    kvu::log(4, "batch", "last", 5);
  }
  EXPECT_TRUE(has("last"));
}

}  // namespace
