// The message reporter: keep, write and parent levels, prefixes, the last
// error and the closing block. Written lines are read back from the log.
#include "fenucore/util/MessageReporter.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/tests/TestLogDirectory.h"

namespace {

using kvu::MessageReporter;

// Runs reporters for real and judges them by two results: the records they keep, and the lines
// they add to the "Default" log. That log is read by all the tests, so the checks pick out lines
// by the reporter's name in parentheses, and a test that counts lines needs names under which no
// other test writes.
class Reporter : public ::testing::Test {
 protected:
  // Called for its effect; the returned path is not needed. The tests below that do not use this
  // fixture make the same call first.
  void SetUp() override { fenu_test::testLogDirectory(); }

  // The "Default" log lines that show channel in parentheses and end with
  // text.
  static size_t written(const std::string& channel, const std::string& text) {
    size_t n = 0;
    // The search also finds lines that go on after text, so the ending is compared as well. The
    // size test comes first because the unsigned subtraction would wrap on a shorter line.
    for (const std::string& line : fenu_test::linesContaining(defaultLog(), "(" + channel + ") " + text))
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) ++n;
    return n;
  }
  static std::string defaultLog() { return fenu_test::channelFile("Default"); }
};

// A child (keep 1, parent level 2, write level as given) below a parent that
// keeps everything.
TEST_F(Reporter, LevelsDecideKeepingWritingAndPassingOn) {
  struct Case {
    uint8_t childWrite, parentWrite, level;
    bool childKeeps;
    size_t childLines;
    bool parentKeeps;
    size_t parentLines;
  };
  // A lower number is more severe, and a message passes a level when its number is not above it.
  // In the third row level 2 is above the child's keep level 1, so it is not kept there, but it is
  // within write level 4 and parent level 2: the child writes it, and the parent keeps it without
  // writing it again. In the last row the child writes nothing and the parent's write level 1 is
  // below 2, so the message is kept by the parent and written nowhere.
  const Case cases[] = {
      {4, 4, 4, false, 1, false, 0},   // written only
      {4, 4, 3, false, 1, false, 0},   // beyond keep and parent levels
      {4, 4, 2, false, 1, true, 0},    // passed on as written already
      {4, 4, 1, true, 1, true, 0},
      {4, 100, 1, true, 1, true, 1},   // 100 writes what a child wrote
      {0, 4, 1, true, 0, true, 1},     // a silent child: the parent writes it
      {0, 1, 2, false, 0, true, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    // The case number goes into both names and the text, so one case's lines cannot be counted for
    // another.
    const std::string n = std::to_string(i++);
    SCOPED_TRACE("case " + n);
    // The parent is declared first and so destroyed last; the child reports to it through a plain
    // pointer.
    MessageReporter parent(kvu::kvuStdString(("P" + n).c_str()), 0, 0, 4, c.parentWrite, nullptr, 0);
    MessageReporter child(kvu::kvuStdString(("C" + n).c_str()), 0, 0, 1, c.childWrite, &parent, 2);
    const std::string text = "message of case " + n;
    child.report(c.level, 0, text.c_str(), "", false);
    EXPECT_EQ(child.recordCount(), c.childKeeps ? 1u : 0u);
    EXPECT_EQ(parent.recordCount(), c.parentKeeps ? 1u : 0u);
    // The marker ":*:" stands after the prefix of the reporter that wrote the line. "P0::C0" is
    // thus the child's own line, "P0:*:C0" one the parent wrote for it.
    EXPECT_EQ(written("P" + n + "::C" + n, text), c.childLines);
    EXPECT_EQ(written("P" + n + ":*:C" + n, text), c.parentLines);
  }
}

TEST_F(Reporter, PrefixesAndChannelsAlongTheChain) {
  MessageReporter loader("Loader", 0, 0, 4, 100, nullptr, 0);
  MessageReporter thread("Thread", 0, 0, 4, 4, &loader, 4);
  EXPECT_EQ(thread.prefix().str(), "Loader::Thread");
  EXPECT_EQ(loader.prefix().str(), "Loader");
  thread.report(1, 0, "chain with channel", "db", false);
  thread.report(2, 0, "chain without channel", "", false);
  // The message's channel follows the marker in the child's line. In the parent's line the marker
  // moves up behind "Loader", and the child's name and the channel follow it, joined by "::".
  EXPECT_EQ(written("Loader::Thread:*:db", "chain with channel"), 1u);
  EXPECT_EQ(written("Loader:*:Thread::db", "chain with channel"), 1u);
  EXPECT_EQ(written("Loader::Thread", "chain without channel"), 1u);
  EXPECT_EQ(written("Loader:*:Thread", "chain without channel"), 1u);
  EXPECT_EQ(written("Loader", "Log started."), 1u);
  EXPECT_EQ(fenu_test::linesContaining(defaultLog(), "] [ERROR] (Loader::Thread:*:db) chain with channel").size(), 1u);
}

TEST_F(Reporter, KeptTextsJoinedByNewlines) {
  MessageReporter r("Joiner", 0, 0, 4, 0, nullptr, 0);
  for (const char* text : {"a", "b\n", "c"}) r.report(3, 0, text, "", false);
  // A newline is put only between texts and only where the earlier one does not end in one, so
  // "b\n" and "c" give a single break.
  EXPECT_EQ(r.getAllMessages().str(), "a\nb\nc");
  EXPECT_EQ(r.getMessagesFrom(1).str(), "b\nc");
  // Records are numbered from 0, so 3 is already past the last of the three; a start beyond the
  // end gives an empty text, not a failure.
  EXPECT_EQ(r.getMessagesFrom(3).str(), "");
  EXPECT_EQ(r.getMessagesFrom(99).str(), "");
  // A null string still makes a record, number 3, with the text "Null".
  r.report(3, 0, kvu::kvuStdString::nullString(), "", false);
  EXPECT_EQ(r.getMessagesFrom(3).str(), "Null");
  EXPECT_EQ(r.recordCount(), 4u);
}

// A limited reporter drops its oldest records; numbers stay absolute, so a
// mark taken before the drop still reads what came after it.
TEST_F(Reporter, RecordLimitDropsTheOldestAndKeepsNumbers) {
  MessageReporter r("Limited", 0, 0, 4, 0, nullptr, 0);
  r.setRecordLimit(3);
  for (const char* text : {"a", "b", "c"}) r.report(3, 0, text, "", false);
  const uint64_t mark = r.recordCount();
  for (const char* text : {"d", "e"}) r.report(3, 0, text, "", false);
  // The count covers dropped records too. The five texts have numbers 0 to 4, and with a limit of
  // 3 those from 2 on remain; the mark, 3, therefore still begins at "d".
  EXPECT_EQ(r.recordCount(), 5u);
  EXPECT_EQ(r.getAllMessages().str(), "c\nd\ne");
  EXPECT_EQ(r.getMessagesFrom(mark).str(), "d\ne");
  EXPECT_EQ(r.getMessagesFrom(1).str(), "c\nd\ne");  // from the oldest still kept
  // Lowering the limit drops records at once, without waiting for the next report.
  r.setRecordLimit(1);
  EXPECT_EQ(r.getAllMessages().str(), "e");
  EXPECT_EQ(r.recordCount(), 5u);
}

TEST_F(Reporter, LastError) {
  MessageReporter r("Errors", 5, 0, 4, 4, nullptr, 0);
  EXPECT_TRUE(r.lastError().empty());
  EXPECT_EQ(r.errorCount(), 0u);
  r.reportError("first failure");
  // The error count serves as a mark: lastErrorAfter stays empty until an error is reported beyond
  // that count.
  const uint64_t mark = r.errorCount();
  EXPECT_TRUE(r.lastErrorAfter(mark).empty());
  EXPECT_EQ(r.lastErrorAfter(0).str(), "first failure");
  r.reportError("second failure");
  EXPECT_EQ(r.lastError().str(), "second failure");
  EXPECT_EQ(r.lastErrorAfter(mark).str(), "second failure");
  EXPECT_EQ(r.errorCount(), 2u);
  EXPECT_EQ(r.getAllMessages().str(), "first failure\nsecond failure");
  EXPECT_EQ(fenu_test::linesContaining(defaultLog(), "] [ERROR] (Errors) second failure").size(), 1u);
}

TEST_F(Reporter, ReportedExceptionsBecomeTheLastError) {
  MessageReporter r("Exceptions", 5, 0, 4, 0, nullptr, 0);
  const std::runtime_error failure("it failed");
  r.reportException(&failure);
  EXPECT_EQ(r.lastError().str(), "it failed");
  r.reportException(nullptr);  // no standard exception: an empty text
  EXPECT_EQ(r.lastError().str(), "");
  // The null exception made a record of its own, so the empty last error replaced "it failed" like
  // any later error.
  EXPECT_EQ(r.recordCount(), 2u);
}

TEST_F(Reporter, OpeningAndClosingLines) {
  {
    // The inner scopes end the reporters before the log is read, since closing lines are written
    // at destruction. At write level 0 even the opening line is left out.
    MessageReporter silent("Silent", 0, 0, 4, 0, nullptr, 0);
    silent.report(1, 0, "kept quietly", "", false);
  }
  EXPECT_TRUE(fenu_test::linesContaining(defaultLog(), "(Silent)").empty());

  {
    MessageReporter blank("Blank", 0, 0, 4, 4, nullptr, 0);
    // The record is kept, but a closing block with only white space in it is left out, while "Log
    // closed." is still written.
    blank.report(4, 0, kvu::kvuStdString(" \n\t", 3), "", false);
  }
  EXPECT_TRUE(fenu_test::linesContaining(defaultLog(), "(Blank) *** MSGS:").empty());
  EXPECT_EQ(written("Blank", "Log closed."), 1u);

  {
    MessageReporter closer("Closer", 0, 0, 4, 1, nullptr, 0);  // INFO lines are not written at level 1
    closer.report(1, 0, "a", "", false);
  }
  EXPECT_TRUE(fenu_test::linesContaining(defaultLog(), "(Closer) Log").empty());

  MessageReporter r("Writer", 0, 0, 4, 4, nullptr, 0);
  r.report(3, 0, kvu::kvuStdString("x\r\ny  "), "", false);
  r.report(3, 0, "two\nlines\n", "", false);
  // Closing by hand writes the block and empties the records while the reporter still exists, so
  // the count can be checked below.
  r.close();
  const std::string content = fenu_test::readWholeFile(defaultLog());
  EXPECT_NE(content.find("] [INFO] (Writer) Log started.\n"), std::string::npos);
  // A message's own line loses its carriage return and trailing blanks, and its further lines are
  // indented by four spaces. The closing block indents every line but keeps the blanks after "y".
  EXPECT_NE(content.find("] [WARNING] (Writer) x\n    y\n"), std::string::npos);
  EXPECT_NE(content.find("] [INFO] (Writer) *** MSGS:\n    x\n    y  \n    two\n    lines\n"), std::string::npos)
      << content;
  EXPECT_NE(content.find("] [INFO] (Writer) Log closed.\n"), std::string::npos);
  EXPECT_EQ(r.recordCount(), 0u);
}

// Threads with reporters of their own below one shared parent.
TEST(ReporterThreaded, ChildrenOfOneParent) {
  fenu_test::testLogDirectory();
  MessageReporter parent("Service", 0, 0, 4, 0, nullptr, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&parent, t] {
      MessageReporter child(kvu::kvuStdString(("T" + std::to_string(t)).c_str()), 0, 0, 4, 2, &parent, 4);
      for (int i = 0; i < 50; ++i) {
        child.report(2, 0, "step", "", false);
        child.reportError("failed");
      }
      // Each thread asks its own child, so other threads' errors cannot show up here.
      EXPECT_EQ(child.lastError().str(), "failed");
    });
  for (std::thread& thread : threads) thread.join();
  // 4 threads with 50 rounds of 2 reports each. The parent level 4 lets both kinds through.
  EXPECT_EQ(parent.recordCount(), 400u);
}

// Tags: a record keeps the tag current when it was made, also in the parent
// it passes to; scopes nest and restore; untagged records belong to tag 0.
TEST(ReporterTags, RecordsKeepTheirThreadsTag) {
  fenu_test::testLogDirectory();
  MessageReporter parent("Loader", 0, 0, 4, 0, nullptr, 0);
  MessageReporter child("Parser", 0, 0, 4, 0, &parent, 4);
  const uint64_t a = kvu::MessageTagScope::newTag(), b = kvu::MessageTagScope::newTag();
  ASSERT_NE(a, b);
  ASSERT_NE(a, 0u);
  parent.report(1, 0, "none", "", false);
  {
    kvu::MessageTagScope outer(a);
    child.report(1, 0, "a1", "", false);
    {
      kvu::MessageTagScope inner(b);
      parent.reportError("b1");
    }
    EXPECT_EQ(kvu::MessageTagScope::current(), a);
    parent.report(1, 0, "a2", "", false);
  }
  EXPECT_EQ(kvu::MessageTagScope::current(), 0u);
  EXPECT_EQ(parent.getMessagesFrom(0, a).str(), "a1\na2");
  // The start number counts records of every tag: "none" is 0, "a1" 1, "b1" 2 and "a2" 3, so
  // starting at 2 skips "a1".
  EXPECT_EQ(parent.getMessagesFrom(2, a).str(), "a2");
  EXPECT_EQ(parent.getMessagesFrom(0, b).str(), "b1");
  EXPECT_EQ(parent.getMessagesFrom(0, 0).str(), "none");
  EXPECT_EQ(child.getMessagesFrom(0, a).str(), "a1");
  // Leaving the tag out gives all records, whereas passing 0 gives just the untagged ones.
  EXPECT_EQ(parent.getMessagesFrom(0).str(), "none\na1\nb1\na2");
}

// Threads reporting at once into one parent each get back exactly theirs.
TEST(ReporterTagsThreaded, EachThreadTakesItsOwn) {
  fenu_test::testLogDirectory();
  MessageReporter parent("Service", 0, 0, 4, 0, nullptr, 0);
  std::vector<std::thread> threads;
  // Sized before the threads start; each thread then writes only its own element, so no lock is
  // needed.
  std::vector<std::string> got(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&parent, &got, t] {
      kvu::MessageTagScope scope(kvu::MessageTagScope::newTag());
      // The mark only skips earlier records. Other threads may add theirs after it, and the tag is
      // what keeps those out.
      const uint64_t mark = parent.recordCount();
      for (int i = 0; i < 50; ++i) parent.report(1, 0, std::to_string(t).c_str(), "", false);
      got[t] = parent.getMessagesFrom(mark, kvu::MessageTagScope::current()).str();
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    std::string expected;
    for (int i = 0; i < 50; ++i) expected += (i ? "\n" : "") + std::to_string(t);
    EXPECT_EQ(got[t], expected);
  }
}

}  // namespace
