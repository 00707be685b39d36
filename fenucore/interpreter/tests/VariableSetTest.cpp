/*
 * Exercises sets of named values that can be stacked on a parent. A set keeps its own values and a
 * record of removed names; lookups and walks combine these with the parent's, and a commit moves
 * both up. A commit needs the modified flag, which the writer sets itself after its changes, so
 * the order is set or remove, setModified, commitToParent. The last tests put the parent into a
 * SharedVariableSet and commit to it from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fenucore/evaluator/SharedVariableSet.h"
#include "fenucore/interpreter/VariableSet.h"

namespace {

using kvu::kvuStdString;

// Lists what the set itself holds, without anything seen through a parent; walk below gives the
// combined view.
std::vector<std::pair<std::string, std::string>> entries(const VariableSet& set) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto& [name, value] : set.values()) result.emplace_back(name.str(), value.str());
  return result;
}

TEST(VariableSet, SetReplacesAndUnremoves) {
  VariableSet set;
  set.set("b", "1");
  set.set("a", "2");
  set.set("\xC3\xA9", "0");
  set.set("\xC3\xA9", "3");  // the last name replaced
  set.set("b", "4");
  // The extra parentheses around the expected list are needed, as the macro would otherwise split
  // its arguments at the commas within the braces.
  EXPECT_EQ(entries(set), (decltype(entries(set)){{"a", "2"}, {"b", "4"}, {"\xC3\xA9", "3"}}));  // byte order
  EXPECT_FALSE(set.modified());  // set and remove leave the flag to the writers

  set.remove("a");
  set.remove("never set");
  EXPECT_EQ(entries(set), (decltype(entries(set)){{"b", "4"}, {"\xC3\xA9", "3"}}));
  // Removing a name that was never set is recorded as well, since it may have to hide a value of a
  // parent.
  EXPECT_EQ(set.removed().size(), 2u);

  set.set("a", "5");  // set after remove: no longer removed
  EXPECT_EQ(set.removed().count("a"), 0u);
  EXPECT_EQ(set.values().at("a").str(), "5");

  kvuStdString value("kept");
  set.set("c", value);
  value += " changed";  // the set holds its own copy
  EXPECT_EQ(set.values().at("c").str(), "kept");
}

}  // namespace

namespace {

TEST(VariableSet, ChildSeesParentAndCommitsIntoIt) {
  VariableSet parent;
  parent.set("a", "1");
  parent.set("c", "3");
  VariableSet child(&parent);
  kvuStdString out("unchanged");
  EXPECT_TRUE(child.lookup("c", out));
  EXPECT_EQ(out.str(), "3");

  child.set("a", "2");
  child.remove("c");
  EXPECT_TRUE(child.lookup("a", out));
  EXPECT_EQ(out.str(), "2");
  out = "unchanged";
  // A failed lookup leaves the output as it was, which the next line checks with the preset text.
  EXPECT_FALSE(child.lookup("c", out));  // the removal hides the parent's value
  EXPECT_EQ(out.str(), "unchanged");
  EXPECT_TRUE(parent.lookup("c", out));

  child.commitToParent();  // not modified: nothing moves
  EXPECT_EQ(child.values().size(), 1u);
  EXPECT_FALSE(parent.modified());

  // Needed by hand because set and remove above did not raise the flag.
  child.setModified(true);
  child.commitToParent();
  EXPECT_TRUE(child.values().empty());
  EXPECT_TRUE(child.removed().empty());
  EXPECT_FALSE(child.modified());
  EXPECT_TRUE(parent.modified());
  EXPECT_EQ(entries(parent), (decltype(entries(parent)){{"a", "2"}}));
  // The parent keeps the removal on record besides losing the value.
  EXPECT_EQ(parent.removed().count("c"), 1u);
  EXPECT_FALSE(parent.lookup("c", out));  // the committed removal
}

TEST(VariableSet, ClearAndCommitWithoutParent) {
  VariableSet set;
  set.set("a", "1");
  set.remove("b");
  set.setModified(true);
  set.commitToParent();  // no parent: only the flag goes
  EXPECT_EQ(set.values().size(), 1u);
  EXPECT_FALSE(set.modified());
  // Raised again, since the commit above lowered it; otherwise clear could not be seen to reset
  // it.
  set.setModified(true);
  set.clear();
  EXPECT_TRUE(set.values().empty());
  EXPECT_TRUE(set.removed().empty());
  EXPECT_FALSE(set.modified());
}

std::vector<std::pair<std::string, std::string>> walk(const VariableSet& set) {
  std::vector<std::pair<std::string, std::string>> result;
  // The end position is taken once and the loop tests with == alone.
  for (auto c = set.visibleBegin(), end = set.visibleEnd(); !(c == end); ++c)
    result.emplace_back(c.name().str(), c.value().str());
  return result;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(VariableSetWalk, ChildEntriesFirstThenParentsNotHeldOrRemoved) {
  VariableSet parent;
  parent.set("a", "pa");
  parent.set("b", "pb");
  parent.set("c", "pc");
  VariableSet child(&parent);
  child.set("b", "cb");
  child.remove("c");
  // The child's b comes first and hides pb, c is removed, and a is left over from the parent. The
  // result is therefore not sorted by name across the levels.
  EXPECT_EQ(walk(child), (Entries{{"b", "cb"}, {"a", "pa"}}));
  EXPECT_EQ(child.countVisible(), 2u);
  EXPECT_EQ(walk(parent), (Entries{{"a", "pa"}, {"b", "pb"}, {"c", "pc"}}));
  EXPECT_EQ(child.parent(), &parent);
}

TEST(VariableSetWalk, EmptySetsAndThreeLevels) {
  VariableSet top;
  EXPECT_TRUE(walk(top).empty());
  EXPECT_EQ(top.countVisible(), 0u);
  VariableSet middle(&top);
  VariableSet bottom(&middle);
  // With nothing at any of the three levels the start must already equal the end.
  EXPECT_TRUE(bottom.visibleBegin() == bottom.visibleEnd());
  top.set("x", "1");
  top.set("y", "2");
  middle.remove("x");  // hides the top's x below the middle too
  bottom.set("x", "3");
  bottom.remove("y");
  // The own x with value 3 is seen although the middle removed x, and the removal of y hides the
  // top's value, which leaves one entry.
  EXPECT_EQ(walk(bottom), (Entries{{"x", "3"}}));
  EXPECT_EQ(walk(middle), (Entries{{"y", "2"}}));
  EXPECT_EQ(bottom.countVisible(), 1u);
}

}  // namespace

namespace {

// Same form as walk, but taken from the copy that visibleSnapshot returns, so that both can be
// compared directly.
Entries snapshot(const VariableSet& set) {
  Entries result;
  for (const auto& [name, value] : set.visibleSnapshot()) result.emplace_back(name.str(), value.str());
  return result;
}

TEST(VariableSetWalk, SnapshotFollowsTheWalk) {
  FENU_Evaluator::SharedVariableSet session;
  VariableSet& parent = session.parentForChildren();
  parent.set("a", "pa");
  parent.set("b", "pb");
  VariableSet child(&parent);
  child.set("c", "cc");
  child.remove("a");
  EXPECT_EQ(snapshot(child), (Entries{{"c", "cc"}, {"b", "pb"}}));
  Entries walked;
  // The walk object lives until this loop ends, and with it the lock; the snapshot is taken after
  // that.
  for (const auto& [name, value] : child.visibleWalk()) walked.emplace_back(name.str(), value.str());
  EXPECT_EQ(walked, snapshot(child));
}

// A walk holds the shared parent's mutex for as long as it lives, so a
// commit from another thread waits for it.
TEST(VariableSetThreaded, AWalkHoldsTheParentsLock) {
  FENU_Evaluator::SharedVariableSet session;
  session.parentForChildren().set("a", "1");
  VariableSet reader(&session.parentForChildren());
  std::atomic<bool> committed{false};
  // Declared outside the block so that it can be joined after the walk is gone. Joining inside
  // would wait for a thread that itself waits for the walk.
  std::thread writer;
  {
    // Must exist before the thread starts, or the commit could get in first.
    const VariableSet::VisibleWalk walk = reader.visibleWalk();
    writer = std::thread([&] {
      VariableSet transaction(&session.parentForChildren());
      transaction.set("b", "2");
      transaction.setModified(true);
      transaction.commitToParent();
      committed = true;
    });
    // Gives the writer time to reach its commit. If it is slow, committed merely stays false, so
    // the check does not fail by timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(committed);
    std::size_t n = 0;
    for (const auto& entry : walk) n += entry.first.size();
    // Adds up the name lengths: the single name "a" gives 1, and a visible b would make it 2.
    EXPECT_EQ(n, 1u);
  }
  writer.join();
  EXPECT_TRUE(committed);
  EXPECT_EQ(reader.countVisible(), 2u);
}

// Two transactions commit pairs of variables into one session set while a
// third thread walks and looks up through a child of it: a commit is seen
// whole or not at all.
TEST(VariableSetThreaded, CommitsLookupsAndWalksStayConsistent) {
  FENU_Evaluator::SharedVariableSet session;
  constexpr int kRounds = 300;
  std::atomic<int> writersDone{0};
  auto writer = [&](const std::string& tag) {
    for (int k = 0; k < kRounds; ++k) {
      // A new transaction per round writes the same number to both names of its tag, so a reader
      // that finds them different has seen half a commit.
      VariableSet transaction(&session.parentForChildren());
      const std::string value = std::to_string(k);
      transaction.set(kvu::kvuStdString(std::string_view("a" + tag)), kvu::kvuStdString(std::string_view(value)));
      transaction.set(kvu::kvuStdString(std::string_view("b" + tag)), kvu::kvuStdString(std::string_view(value)));
      transaction.setModified(true);
      transaction.commitToParent();
    }
    // Counted after the last commit; the reading loop runs until both writers have got here.
    ++writersDone;
  };
  std::thread first(writer, "1");
  std::thread second(writer, "2");
  int inconsistent = 0;
  VariableSet reader(&session.parentForChildren());
  // Makes the visible count odd: this entry plus 0, 2 or 4 committed ones gives 1, 3 or 5. An even
  // count means that a pair was torn.
  reader.set("own", "x");
  while (writersDone < 2) {
    std::map<std::string, std::string> seen;
    for (const auto& [name, value] : reader.visibleSnapshot()) seen[name.str()] = value.str();
    for (const char* tag : {"1", "2"})
      if (seen[std::string("a") + tag] != seen[std::string("b") + tag]) ++inconsistent;
    kvu::kvuStdString value;
    // The result is not checked; the call is there to run lookups alongside the commits.
    reader.lookup("a1", value);
    if (reader.countVisible() % 2 != 1) ++inconsistent;
  }
  first.join();
  second.join();
  EXPECT_EQ(inconsistent, 0);
  // Rounds count from 0, so the last of 300 writes 299. The reader's own entry leads, followed by
  // the parent's in byte order.
  EXPECT_EQ(snapshot(reader), (Entries{{"own", "x"}, {"a1", "299"}, {"a2", "299"}, {"b1", "299"}, {"b2", "299"}}));
}

}  // namespace
