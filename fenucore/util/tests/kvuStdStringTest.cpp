/*
 * Tests the string value type: its text operations, who owns the separately allocated body behind
 * a value, the null marker, and the allocation of bodies. A value holds at most one body and
 * shares it with no other, so the tests compare body addresses as well as texts. The last tests
 * follow bodies through a replaced pair of allocator functions and through the memory pool, where
 * one thread releases what another made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fenucore/memory/MemoryPool.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/memory/MemoryPoolZoneManager.h"
#include "fenucore/util/kvuStdString.h"
#include "fenucore/util/tests/TextBytes.h"

namespace {

using kvu::kvuStdString;
using Body = kvuStdString::tBaseString;

using kvu::testing::bytes;

TEST(kvuStdString, Members) {
  const kvuStdString abc("abc");
  struct Case {
    const char* what;
    kvuStdString actual;
    std::string expected;
  };
  // Positions and counts beyond the text are cut to what exists: substr(5, 3) of "abc" is empty,
  // where std::string would throw. A null C string counts as empty. trimmed also strips control
  // characters such as 0x01, but keeps blanks between other characters.
  const Case cases[] = {
      {"null C string", kvuStdString(static_cast<const char*>(nullptr)), ""},
      {"substr past end", abc.substr(5, 3), ""},
      {"substr at end", abc.substr(3, 1), ""},
      {"substr count too long", abc.substr(1, 100), "bc"},
      {"left", abc.left(2), "ab"},
      {"left too long", abc.left(9), "abc"},
      {"right", abc.right(2), "bc"},
      {"right too long", abc.right(5), "abc"},
      {"right of whole length", abc.right(3), "abc"},
      {"fromChar NUL", kvuStdString::fromChar('\0'), std::string(1, '\0')},
      {"plus C string", abc + "de", "abcde"},
      {"plus null C string", abc + static_cast<const char*>(nullptr), "abc"},
      {"plus value", kvuStdString("x") + abc, "xabc"},
      {"trimmed", kvuStdString(" \t\x01 a b\r\n").trimmed(), "a b"},
      {"trimmed all blank", kvuStdString(" \n ").trimmed(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(c.actual), c.expected) << c.what;

  EXPECT_EQ(*abc[0], 'a');
  // The index operator gives a pointer, and any position at or past the end yields one to a NUL,
  // so reading there is allowed.
  EXPECT_EQ(*abc[3], '\0');
  EXPECT_EQ(*abc[1000], '\0');

  kvuStdString embedded("a\0b", 3);
  EXPECT_EQ(embedded.length(), 3u);
  // The explicit length lets the leading zero byte through: 3 + 2 + 1 bytes make the 6 expected
  // below.
  embedded.append("\0c", 2).appendChar('\0');
  EXPECT_EQ(bytes(embedded), std::string("a\0b\0c\0", 6));
  EXPECT_TRUE(embedded == "a");  // C-string comparison stops at the first NUL
}

TEST(kvuStdString, CopyMoveAndSelfOperations) {
  kvuStdString a("hello");
  kvuStdString moved(std::move(a));
  EXPECT_EQ(bytes(moved), "hello");
  EXPECT_TRUE(a.empty());  // NOLINT: a moved-from value stays usable
  a += "again";
  EXPECT_EQ(bytes(a), "again");

  kvuStdString b("bee");
  b = std::move(a);
  EXPECT_EQ(bytes(b), "again");
  EXPECT_TRUE(a.empty());  // NOLINT
  // If both values still pointed to one body, each would release it.
  EXPECT_NE(a.body(), b.body());

  kvuStdString self("self");
  const kvuStdString& alias = self;
  self = alias;
  EXPECT_EQ(bytes(self), "self");
  // The source is also the target, so the append must cope with its own buffer growing while it is
  // read.
  self += self;
  EXPECT_EQ(bytes(self), "selfself");
  // The pointer leads into the value's own buffer, which must not be emptied before it has been
  // read.
  self = self.c_str();
  EXPECT_EQ(bytes(self), "selfself");
  self = static_cast<const char*>(nullptr);
  EXPECT_TRUE(self.empty());

  kvuStdString& sameValue = b;
  // Moving a value onto itself keeps the text instead of leaving it empty.
  b = std::move(sameValue);
  EXPECT_EQ(bytes(b), "again");

  kvuStdString copy(b);
  EXPECT_NE(copy.body(), b.body());  // bodies are never shared
  EXPECT_EQ(bytes(copy), "again");
}

// Empty values made by default, by moving out or by copying an empty text
// hold no body; every read and write works on them all the same.
TEST(kvuStdString, EmptyValuesWithoutABody) {
  kvuStdString made;
  kvuStdString source("moved out");
  kvuStdString taken(std::move(source));
  kvuStdString copied(made);
  kvuStdString fromEmpty("");
  // The value named taken is left out, since it received the body that source gave up.
  for (kvuStdString* value : {&made, &source, &copied, &fromEmpty}) {
    EXPECT_EQ(value->body(), nullptr);
    EXPECT_TRUE(value->empty());
    EXPECT_EQ(value->length(), 0u);
    EXPECT_STREQ(value->c_str(), "");
    EXPECT_EQ(std::as_const(*value).str(), "");
    EXPECT_FALSE(value->isNull());
    EXPECT_TRUE(*value == kvuStdString());
    EXPECT_TRUE(*value == "");  // a C-string comparison, as for any empty text
    EXPECT_EQ(*(*value)[0], '\0');
  }
  EXPECT_EQ(bytes(taken), "moved out");

  kvuStdString assigned("had a body");
  assigned = made;  // keeps its body, emptied
  EXPECT_TRUE(assigned.empty());
  made = assigned;
  // The source has a body here, but an empty one; assigning an empty text does not make the target
  // take one.
  EXPECT_EQ(made.body(), nullptr);

  // Appending the marker writes the word "Null", not its ten bytes, even when the target was
  // empty.
  made += kvuStdString::nullString();
  EXPECT_EQ(bytes(made), "Null");
  // The reference from str() can be written through, so a value without a body must get one for
  // the text to stay.
  copied.str() += "written through str()";
  EXPECT_EQ(bytes(copied), "written through str()");
  fromEmpty = "assigned";
  EXPECT_EQ(bytes(fromEmpty), "assigned");

  // A value without a body still gives one away.
  kvuStdString none;
  // The caller always gets a real body, never null, and has to delete it.
  Body* given = none.releaseBody();
  ASSERT_NE(given, nullptr);
  EXPECT_TRUE(given->text.empty());
  delete given;
}

// A body moves between values and its holders without its text being copied.
TEST(kvuStdString, BodiesAreGivenUpAndAdoptedWithoutCopying) {
  kvuStdString source("a text longer than the inline buffer");
  // Finding this same address in the target later shows that the characters were not copied on the
  // way.
  const char* bytesBefore = source.data();
  kvuStdString::tBaseString* body = source.releaseBody();
  EXPECT_TRUE(source.empty());
  EXPECT_NE(source.body(), body);
  source += "still usable";
  EXPECT_EQ(bytes(source), "still usable");

  kvuStdString target("old text, destroyed on adoption");
  // The target now owns the body, so the pointer must not be deleted here.
  target.adoptBody(body);
  EXPECT_EQ(target.body(), body);
  EXPECT_EQ(target.data(), bytesBefore);
  EXPECT_EQ(bytes(target), "a text longer than the inline buffer");

  // Releasing the old body before looking at the new one would destroy the very body being
  // adopted.
  target.adoptBody(target.body());  // its own body: nothing changes
  EXPECT_EQ(bytes(target), "a text longer than the inline buffer");
  target.adoptBody(nullptr);
  EXPECT_TRUE(target.empty());

  // A body given up and never adopted goes through its virtual destructor.
  delete kvuStdString("given up").releaseBody();
}

TEST(kvuStdString, NullMarker) {
  const kvuStdString& marker = kvuStdString::nullString();
  EXPECT_EQ(marker.length(), 10u);
  EXPECT_TRUE(marker.isNull());
  kvuStdString copy(marker);
  EXPECT_TRUE(copy.isNull());
  kvuStdString elsewhere("NULL\0NULL\0", 10);  // a NULL made by another deliverable
  EXPECT_TRUE(elsewhere.isNull());
  // The length is part of the marker: neither the 4 bytes of "NULL" nor the first 9 of the ten are
  // enough.
  EXPECT_FALSE(kvuStdString("NULL").isNull());
  EXPECT_FALSE(kvuStdString("NULL\0NULL", 9).isNull());

  // Comparing with a C string stops at the first NUL elsewhere, which would make these equal; the
  // marker is the exception.
  EXPECT_FALSE(marker == "NULL");
  EXPECT_FALSE(kvuStdString("x") == static_cast<const char*>(nullptr));
  EXPECT_TRUE(kvuStdString("x") == "x");

  EXPECT_TRUE(stringsEqual(marker, elsewhere));
  EXPECT_FALSE(stringsEqual(marker, kvuStdString("NULL")));
  EXPECT_FALSE(marker != elsewhere);

  const kvuStdString a("a");
  // The marker turns into "Null" only as the right operand. On the left its ten raw bytes stay, so
  // adding "a" gives 11 bytes, and the result no longer counts as null.
  EXPECT_EQ(bytes(a + marker), "aNull");
  kvuStdString appended("a");
  appended += marker;
  EXPECT_EQ(bytes(appended), "aNull");
  kvuStdString left = marker + a;
  EXPECT_EQ(left.length(), 11u);
  EXPECT_EQ(bytes(left), std::string("NULL\0NULL\0a", 11));
  EXPECT_FALSE(left.isNull());
}

TEST(kvuStdString, OrderAndStream) {
  // The first byte of the last key is 0xC3, 195 as an unsigned byte and so after "b"; read as
  // signed it would be -61 and come first.
  std::map<kvuStdString, int> m{{"b", 2}, {"a", 1}, {"ab", 3}, {"\xc3\xa9", 4}};
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b", "\xc3\xa9"}));  // unsigned bytes

  std::ostringstream out;
  // The stream's width applies to the value as to any string: 6 - 2 = 4 fill characters.
  out.width(6);
  out.fill('.');
  out << kvuStdString("ab");
  EXPECT_EQ(out.str(), "....ab");
}

// Counting allocator functions, as a host hands them to a library.
std::atomic<int> allocations{0}, releases{0};
// Both functions pass on to the class's own pair, so a block made under one pair may be released
// under the other. The switch test depends on that.
void* countingAlloc() {
  ++allocations;
  return Body::allocFnImp();
}
void countingFree(void* block) {
  ++releases;
  Body::freeFnImp(block);
}

TEST(kvuStdString, AllocatorSwitch) {
  auto* before = new kvuStdString("made before the switch");
  // Reset after the first string is made, so that its allocation is not counted but its release
  // later is.
  allocations = 0;
  releases = 0;
  Body::setKvuStringAllocAPI(&countingAlloc, &countingFree);
  {
    kvuStdString made("made after");
    kvuStdString copy(made);
    // One body for each value, because the copy does not share.
    EXPECT_EQ(allocations.load(), 2);
  }
  EXPECT_EQ(releases.load(), 2);
  delete before;  // released through the free function current now
  EXPECT_EQ(releases.load(), 3);
  // The pair is set for the class, not for one value, so it must be put back before other tests
  // make strings. The counts below then stay at 2 and 3.
  Body::setKvuStringAllocAPI(&Body::allocFnImp, &Body::freeFnImp);
  { kvuStdString after("back to the own pair"); }
  EXPECT_EQ(allocations.load(), 2);
  EXPECT_EQ(releases.load(), 3);
}

TEST(kvuStdStringThreaded, ConcurrentAllocationAndRelease) {
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<kvuStdString> held;
      for (int i = 0; i < kRounds; ++i) {
        held.emplace_back(("thread " + std::to_string(t) + " string " + std::to_string(i)).c_str());
        // Releasing 50 strings at a time, 40 times per thread, keeps bodies circulating while
        // other threads allocate. A body handed to two values at once could show as a text with
        // another thread's number.
        if (held.size() == 50) {
          for (size_t k = 0; k < held.size(); ++k)
            if (held[k].str().rfind("thread " + std::to_string(t) + " ", 0) != 0) ++wrong;
          held.clear();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The zone manager of the deliverable's string-body pool, as the memory
// report finds it.
ogm::MemoryPoolZoneManager* stringBodyManager() {
  // Stays null if no pool has that name, which the caller must check.
  ogm::MemoryPoolZoneManager* manager = nullptr;
  ogm::MemoryPoolRegistry::instance().forEachPool([&](const std::string& name, const ogm::MemoryPool& pool) {
    if (name == "myStringMemoryPool") manager = pool.getInfo().zoneManager;
  });
  return manager;
}

TEST(kvuStdStringThreaded, BodiesOfAnEndedThreadComeBackWhenOtherThreadsReleaseThem) {
  constexpr int kStrings = 10000, kReleasers = 4;
  std::vector<kvuStdString*> made;
  std::thread maker([&] {
    for (int i = 0; i < kStrings; ++i) made.push_back(new kvuStdString(("body " + std::to_string(i)).c_str()));
  });
  // The maker has ended before any string is released, so no release happens on the thread that
  // allocated the body.
  maker.join();
  std::set<void*> bodies;
  for (const kvuStdString* s : made) bodies.insert(s->body());
  // All strings are alive at this point, so their bodies must have different addresses.
  ASSERT_EQ(bodies.size(), size_t{kStrings});

  std::vector<std::thread> releasers;
  for (int r = 0; r < kReleasers; ++r)
    releasers.emplace_back([&, r] {
      // Releaser 1 takes strings 1, 5, 9 and so on. The shares do not overlap, so each string is
      // deleted once and no lock is needed.
      for (int i = r; i < kStrings; i += kReleasers) delete made[i];
    });
  for (auto& thread : releasers) thread.join();

  // Every body is free again: new strings get all of them before the pool
  // needs another zone.
  ogm::MemoryPoolZoneManager* manager = stringBodyManager();
  ASSERT_NE(manager, nullptr);
  const uint64_t zones = manager->figures().zones;
  std::vector<kvuStdString> fresh;
  size_t found = 0;
  // The new strings stay in fresh, so no body can be handed out and counted twice. The loop ends
  // when all 10000 old bodies have turned up again, or as soon as the pool adds a zone, which
  // would mean that some had not come back.
  while (found < bodies.size() && manager->figures().zones == zones) {
    fresh.emplace_back("x");  // a text, so that the value takes a body
    found += bodies.count(fresh.back().body());
  }
  EXPECT_EQ(found, bodies.size());
  EXPECT_EQ(manager->figures().zones, zones);
}

}  // namespace
