/*
 * Checks the grade MatchDataTypes gives a registered function type against a requested one: 2 when
 * both are equal once their variables are renumbered, 1 when they merely unify, 0 when they do
 * not. A table of type texts covers the grades and the unify modes. A small chooser then shows how
 * the grades pick among overloads, and the last test matches the same type objects from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fenucore/types/FunctionTypeMatching.h"
#include "fenucore/types/tests/EnvironmentTestSupport.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

// Both texts must be written exactly as Text() prints them, because the test compares them with
// the types again after matching.
struct MatchCase {
  const char* registered;
  const char* requested;
  UnifyMode mode;
  int grade;
};

// A variable must get one type throughout: '1 -> '1 fits Int -> Int but not Int -> Bool.
// Renumbering starts at the result, so ('1 * '2 -> '2) becomes ('2 * '1 -> '1), which differs from
// ('1 * '2 -> '1) and gets only 1.
TEST(MatchDataTypes, GradesAndLeavesTheTypesAlone) {
  const MatchCase cases[] = {
      {"(Int * Int -> Int)", "(Int * Int -> Int)", umSecondWider, 2},
      {"('1 -> '1)", "('5 -> '5)", umSecondWider, 2},
      // Both become ('1 * '2 -> '1): the result comes first.
      {"('1 * '2 -> '1)", "('2 * '1 -> '2)", umSecondWider, 2},
      {"('1 * '2 -> '1)", "('1 * '2 -> '2)", umSecondWider, 1},
      {"('1 -> '1)", "(Int -> Int)", umSecondWider, 1},
      {"('1 -> '1)", "(Int -> Bool)", umSecondWider, 0},
      {"(Numeric['1] * Numeric['1] -> Numeric['1])", "(Int * Int -> '7)", umSecondWider, 1},
      {"(Numeric['1] * Numeric['1] -> Numeric['1])", "(Int * Float -> '7)", umSecondWider, 0},
      {"(Numeric['1] -> '2)", "(String -> '2)", umSecondWider, 0},
      // Restrictions take part in the exact test.
      {"Numeric['1]", "Value['1]", umSecondWider, 1},
      {"Int", "Float", umSecondWider, 0},
      {"Int", "Int", umSecondWider, 2},
      // Arguments unify in the negated mode: in mode 255 the registered
      // argument may be the wider one.
      {"(Record[a:Int, b:Int] -> Int)", "(Record[a:Int] -> Int)", umSecondWider, 1},
      {"(Record[a:Int] -> Int)", "(Record[a:Int, b:Int] -> Int)", umSecondWider, 0},
      {"(Record[a:Int] -> Int)", "(Record[a:Int, b:Int] -> Int)", umFirstWider, 1},
      {"(Sequence['1]['2] * ('2 -> Bool) -> Sequence['1]['2])", "(List[Int] * (Int -> Bool) -> List[Int])",
       umSecondWider, 1},
      {"(Sequence['1]['2] * ('2 -> Bool) -> Sequence['1]['2])", "(List[Int] * (Float -> Bool) -> List[Int])",
       umSecondWider, 0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.registered) + " for " + c.requested);
    const DataType registered = T(c.registered);
    const DataType requested = T(c.requested);
    // For polymorphic types these copies are clones, so the Compare below can notice a change.
    // Copies of concrete types share the object, and there only the text check can.
    const DataType registeredBefore(registered);
    const DataType requestedBefore(requested);
    EXPECT_EQ(MatchDataTypes(registered, requested, c.mode), c.grade);
    EXPECT_EQ(Text(registered), c.registered);
    EXPECT_EQ(Text(requested), c.requested);
    // Restrictions included.
    EXPECT_EQ(registered->Compare(*registeredBefore), 0);
    EXPECT_EQ(requested->Compare(*requestedBefore), 0);
  }
}

// The function catalog's choice among the implementations of one name: the
// first exact one, else the first compatible one; -1 for none.
int ChooseImplementation(const std::vector<DataType>& implementations, const DataType& requested) {
  // A single implementation is returned without being matched, even if it does not fit the
  // request.
  if (implementations.size() == 1) return 0;
  int compatible = -1;
  for (std::size_t i = 0; i < implementations.size(); ++i) {
    int grade = MatchDataTypes(implementations[i], requested, umSecondWider);
    if (grade == 2) return static_cast<int>(i);
    // Only the first compatible index is kept, and the loop goes on because an exact match may
    // still follow. Index 0 is a valid choice, so -1 marks "none yet".
    if (grade != 0 && compatible < 0) compatible = static_cast<int>(i);
  }
  return compatible;
}

TEST(MatchDataTypes, GradesChooseAmongOverloadsInAnyOrder) {
  const std::vector<DataType> concreteFirst = {T("(Int -> Int)"), T("(Float -> Float)"), T("('1 -> '1)")};
  EXPECT_EQ(ChooseImplementation(concreteFirst, T("(Float -> Float)")), 1);
  EXPECT_EQ(ChooseImplementation(concreteFirst, T("(String -> String)")), 2);
  // An exact match later in the order wins over an earlier compatible one.
  const std::vector<DataType> genericFirst = {T("('1 -> '1)"), T("(Int -> Int)"), T("(Float -> Float)")};
  EXPECT_EQ(ChooseImplementation(genericFirst, T("(Float -> Float)")), 2);
  EXPECT_EQ(ChooseImplementation(genericFirst, T("(String -> String)")), 0);

  // Two entries are needed to get -1, since a list of one would take the shortcut.
  const std::vector<DataType> concreteOnly = {T("(Int -> Int)"), T("(Float -> Float)")};
  EXPECT_EQ(ChooseImplementation(concreteOnly, T("(String -> String)")), -1);
}

// Registered types are shared by every thread that looks up functions.
TEST(MatchDataTypes, SharedRegisteredTypesThreaded) {
  const std::vector<DataType> implementations = {T("(Int -> Int)"), T("(Numeric['1] * Numeric['1] -> Numeric['1])"),
                                                 T("(Sequence['1]['2] * ('2 -> Bool) -> Sequence['1]['2])")};
  // Request i is matched with implementation i only. The second gets 1 because '1 becomes Float
  // and the open result '3 follows it.
  const DataType requests[] = {T("(Int -> Int)"), T("(Float * Float -> '3)"),
                               T("(Array[String] * (String -> Bool) -> Array[String])")};
  const int expected[] = {2, 1, 1};
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the counters need no lock; they are read only after
  // the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 3; ++i) {
          if (MatchDataTypes(implementations[i], requests[i], umSecondWider) != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace FENU_DataTypes
