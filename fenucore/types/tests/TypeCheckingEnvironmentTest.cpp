/*
 * Exercises the table of type variables together with the unifier, the resolver and the closing
 * check that work on it. Types are written as text, variables are bound through unification or
 * directly in their entries, and the printed types and entry states are compared afterwards.
 * Unification links and binds entries and narrows restrictions; resolution reads that state to
 * rewrite a type in place; closing expands the bindings inside the table. Table-driven tests build
 * a new environment per case, because variable numbers and bindings live in it and would carry
 * over.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/types/CombinedTypes.h"
#include "fenucore/types/TypeCheckingEnvironment.h"
#include "fenucore/types/tests/EnvironmentTestSupport.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

// --- the table ---

TEST(TypeVariableTable, GrowsInBlocksWithoutMovingEntries) {
  TypeCheckingEnvironment environment;
  TypeVariableTable& table = environment.table();
  // Entry 0 is occupied from the start by a fixed Undefined, so count() is one more than last()
  // and the first new variable gets number 1.
  EXPECT_EQ(table.count(), 1u);
  EXPECT_EQ(table.last(), 0u);
  EXPECT_EQ(table.blockCount(), 1u);
  EXPECT_EQ(Text(table.entry(0).binding), "Undefined");
  EXPECT_TRUE(table.entry(0).fixed);

  EXPECT_EQ(table.newVariable(), 1);
  EXPECT_EQ(table.newVariable(), 2);
  EXPECT_EQ(table.count(), 3u);
  TypeVariableEntry& second = table.entry(2);
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(Text(second.binding), "'2");
  EXPECT_FALSE(second.fixed);
  // The result refers to the binding inside the new entry, not to a copy, as the address
  // comparison further down checks.
  DataType& numeric = table.newRestrictedVariable(tcNumeric);
  EXPECT_EQ(table.last(), 3u);

  // References taken before stay valid while 2,000 variables are added.
  const DataTypeImp* secondObject = second.binding.Get();
  for (int i = 0; i < 2000; ++i) table.newVariable();
  // The 4 entries from before plus 2000 new ones.
  EXPECT_EQ(table.count(), 2004u);
  EXPECT_EQ(table.last(), 2003u);
  // 2004 entries in three blocks mean at least 668 per block, and the resize test needs two blocks
  // for 701, so a block holds at most 700.
  EXPECT_EQ(table.blockCount(), 3u);
  EXPECT_EQ(&table.entry(2), &second);
  EXPECT_EQ(second.binding.Get(), secondObject);
  EXPECT_EQ(&table.entry(3).binding, &numeric);
  EXPECT_EQ(Text(numeric), "'3");
  EXPECT_EQ(numeric->GetRestriction(), tcNumeric);
  // These samples lie near the places where one block can end and the next begin, plus the last
  // entry, so a slip in splitting a number into block and position would show up here.
  for (unsigned k : {681u, 682u, 683u, 1364u, 2003u}) {
    EXPECT_EQ(table.entry(k).number, static_cast<int32_t>(k));
    EXPECT_EQ(Text(table.entry(k).binding), "'" + std::to_string(k));
  }
}

TEST(TypeVariableTable, ResizeKeepsTheBlocksInUse) {
  TypeCheckingEnvironment environment;
  TypeVariableTable& table = environment.table();
  table.ensureVariables(700);  // count 701: two blocks
  EXPECT_EQ(table.blockCount(), 2u);
  // The second argument permits shrinking and the third permits growing. A request for 1 still
  // leaves two blocks, because 701 entries are in use.
  table.resize(1, true, false);
  EXPECT_EQ(table.blockCount(), 2u);
  table.resize(2000, false, false);
  EXPECT_EQ(table.blockCount(), 2u);
  // With growing permitted, the same request that had no effect above now adds a third block.
  table.resize(2000, false, true);
  EXPECT_EQ(table.blockCount(), 3u);
  table.resize(1, false, true);
  EXPECT_EQ(table.blockCount(), 3u);
  // The spare third block goes, but shrinking stops at the two blocks that hold the 701 entries.
  table.resize(1, true, false);
  EXPECT_EQ(table.blockCount(), 2u);
  EXPECT_EQ(table.count(), 701u);
}

TEST(TypeVariableTable, EnsureVariablesAndRepresentatives) {
  TypeCheckingEnvironment environment;
  TypeVariableTable& table = environment.table();
  // The return value is the highest variable number, which a smaller request does not lower:
  // asking for 3 and then 2 gives 3 both times, with entry 0 making the count 4.
  EXPECT_EQ(table.ensureVariables(3), 3u);
  EXPECT_EQ(table.ensureVariables(2), 3u);
  EXPECT_EQ(table.count(), 4u);
  EXPECT_EQ(Text(table.entry(3).binding), "'3");

  // 3 -> 2 -> 1, and 1 bound.
  table.entry(3).binding = Var(2);
  table.entry(2).binding = Var(1);
  table.entry(1).bind(Int());
  unsigned k = 3;
  // The argument is changed by the call: it follows the links 3, 2, 1 and leaves 1 in k. The
  // returned reference is the binding of that last entry, here Int.
  DataType& bound = table.representative(k);
  EXPECT_EQ(k, 1u);
  EXPECT_EQ(&bound, &table.entry(1).binding);
  EXPECT_TRUE(table.entry(1).fixed);
  // The links are not shortened.
  EXPECT_EQ(Text(table.entry(3).binding), "'2");
}

TEST(TypeVariableTable, ResetForgetsTheVariables) {
  TypeCheckingEnvironment environment;
  TypeVariableTable& table = environment.table();
  for (int i = 0; i < 1000; ++i) table.newVariable();
  // 1000 variables and entry 0 make 1001 entries, more than one block holds, so the reset has a
  // block to give back.
  ASSERT_EQ(table.blockCount(), 2u);
  environment.reset();
  EXPECT_EQ(table.count(), 1u);
  EXPECT_EQ(table.last(), 0u);
  EXPECT_EQ(table.blockCount(), 1u);
  EXPECT_EQ(Text(table.entry(0).binding), "Undefined");
  EXPECT_TRUE(table.entry(0).fixed);

  // Variables start again at 1, in entries of their own.
  table.entry(1).bind(Int());
  // The Int was put into an entry past the count, which the first reset had left at 1. It must not
  // reappear when number 1 is handed out again.
  environment.reset();
  EXPECT_EQ(table.newVariable(), 1);
  EXPECT_EQ(Text(table.entry(1).binding), "'1");
  EXPECT_FALSE(table.entry(1).fixed);
  EXPECT_EQ(table.count(), 2u);
}

TEST(TypeCheckingEnvironment, InstantiateNumbersAfterTheLastVariable) {
  TypeCheckingEnvironment environment;
  environment.table().ensureVariables(4);

  // The result comes first in the order of first appearance.
  DataType function = T("('1 -> List['2])");
  // Numbers up to 4 are taken, so new ones start at 5. The result List['2] is visited before the
  // argument, which gives '2 the number 5 and '1 the number 6.
  environment.instantiate(function);
  EXPECT_EQ(Text(function), "('6 -> List['5])");
  EXPECT_EQ(environment.table().last(), 6u);
  EXPECT_EQ(Text(environment.table().entry(5).binding), "'5");
  EXPECT_EQ(Text(environment.table().entry(6).binding), "'6");

  // Restrictions are merged per variable and carried into the entries.
  DataType combined = T("(Value['3] -> Numeric['3])");
  // Both uses of '3 get the one new variable '7. Its restriction is what Value and Numeric have in
  // common, tcNumeric, although the first use still prints as Value.
  environment.instantiate(combined);
  EXPECT_EQ(Text(combined), "(Value['7] -> Numeric['7])");
  EXPECT_EQ(environment.table().entry(7).binding->GetRestriction(), tcNumeric);

  DataType concrete = T("(Int -> Bool)");
  // A type without variables adds no entry, so the last number stays 7.
  environment.instantiate(concrete);
  EXPECT_EQ(environment.table().last(), 7u);
}

// --- unification ---

struct EntryState {
  unsigned k;
  // Differs from k once the entry is linked: {2, 1, 0} says that entry 2 leads to 1 and that its
  // own variable is unrestricted.
  unsigned representative;
  cTypeCode restriction;  // of entry k's own variable object
};

// The pairs in before are set up first, then a and b are unified. The resolved texts are checked
// for failing cases too, because a failed unification keeps the changes it has already made.
struct UnifyCase {
  const char* what;
  TypePairs before;
  DataType a;
  DataType b;
  // Decides which side may have extra record fields. For function arguments the sides swap: in
  // umFirstWider, an argument Record[a:Int] of the first accepts Record[a:Int, b:Int] of the
  // second.
  UnifyMode mode;
  bool unifies;
  const char* resolvedA;
  const char* resolvedB;
  std::vector<EntryState> entries;
};

TEST(TypeCheckingEnvironment, UnifyTable) {
  // In a linked pair the smaller number is the representative, and a binding moves there with it.
  // tcNumeric and tcPrimeNotInt intersect to 0x10004, which resolves to Float. tcNumeric and
  // 0x10008 have no common prime, so unification fails, yet entry 2 stays linked to 1 and both
  // keep their own restrictions.
  UnifyCase cases[] = {
      {"a variable takes a type", {}, T("'1"), T("Int"), umSameWidth, true, "Int", "Int", {}},
      {"occurs check", {}, T("'1"), T("List['1]"), umSameWidth, false, "'1", "List['1]", {{1, 1, 0}}},
      {"occurs check through a binding",
       {{T("'1"), T("List['2]")}},
       T("'2"),
       T("List['1]"),
       umSameWidth,
       false,
       "'2",
       "List[List['2]]",
       {{2, 2, 0}}},
      {"occurs check of a link to a binding",
       {{T("'1"), T("List['2]")}},
       T("'2"),
       T("'1"),
       umSameWidth,
       false,
       "'2",
       "List['2]",
       {{2, 2, 0}}},
      {"two unbound variables: the larger links to the smaller",
       {},
       T("'1"),
       T("'2"),
       umSameWidth,
       true,
       "'1",
       "'1",
       {{2, 1, 0}}},
      {"linked to a bound variable", {{T("'1"), T("Int")}}, T("'2"), T("'1"), umSameWidth, true, "Int", "Int",
       {{2, 1, 0}}},
      {"the binding moves to the smaller number",
       {{T("'3"), T("Bool")}},
       T("'3"),
       T("'1"),
       umSameWidth,
       true,
       "Bool",
       "Bool",
       {{3, 1, 0}}},
      {"two bound variables",
       {{T("'1"), T("List['3]")}, {T("'2"), T("List[Int]")}},
       T("'1"),
       T("'2"),
       umSameWidth,
       true,
       "List[Int]",
       "List[Int]",
       {{2, 1, 0}}},
      {"restrictions intersect", {}, Var(1, tcNumeric), Var(2, tcPrimeNotInt), umSameWidth, true, "'1", "'1",
       {{1, 1, 0x10004}, {2, 1, 0x10004}}},
      {"restrictions without a common prime",
       {},
       Var(1, tcNumeric),
       Var(2, 0x10008),
       umSameWidth,
       false,
       "'1",
       "'1",
       {{1, 1, tcNumeric}, {2, 1, 0x10008}}},
      {"collection kinds without a common kind",
       {{T("SequenceStr['1][Int]"), T("Sequence['2][Int]")}},
       T("SequenceStr['1]['3]"),
       T("String"),
       umSameWidth,
       false,
       "Sequence['1][String]",
       "String",
       {{1, 1, tcSequence}, {2, 1, tcSequence}}},
      {"combined primes intersect", {}, T("Numeric['1]"), T("PrimeNotInt['2]"), umSameWidth, true, "Float", "Float",
       {{2, 1, 0x10004}}},
      {"a combined prime narrows to a prime", {}, T("Numeric['1]"), T("Int"), umSameWidth, true, "Int", "Int",
       {{1, 1, 0x10002}}},
      {"a combined prime without the prime",
       {},
       T("Numeric['1]"),
       T("String"),
       umSameWidth,
       false,
       "Numeric['1]",
       "String",
       {{1, 1, tcNumeric}}},
      {"different primes", {}, T("Int"), T("Float"), umSameWidth, false, "Int", "Float", {}},
      {"library primes", {}, T("DateTime"), T("DateTime"), umSameWidth, true, "DateTime", "DateTime", {}},
      {"a library prime and a prime", {}, T("DateTime"), T("Int"), umSameWidth, false, "DateTime", "Int", {}},
      {"function, mode 1", {}, T("(Int -> '1)"), T("(Int -> Bool)"), umFirstWider, true, "(Int -> Bool)",
       "(Int -> Bool)", {}},
      {"function, mode 0", {}, T("(Int -> '1)"), T("(Int -> Bool)"), umSameWidth, true, "(Int -> Bool)",
       "(Int -> Bool)", {}},
      {"function, mode 255", {}, T("(Int -> '1)"), T("(Int -> Bool)"), umSecondWider, true, "(Int -> Bool)",
       "(Int -> Bool)", {}},
      {"functions of different arity", {}, T("(Int -> Int)"), T("(Int * Int -> Int)"), umSameWidth, false,
       "(Int -> Int)", "(Int * Int -> Int)", {}},
      // Arguments are unified in the negated mode, the result in the mode.
      {"a wider argument of the second, mode 1",
       {},
       T("(Record[a:Int] -> Int)"),
       T("(Record[a:Int, b:Int] -> Int)"),
       umFirstWider,
       true,
       "(Record[a:Int] -> Int)",
       "(Record[a:Int, b:Int] -> Int)",
       {}},
      {"a wider argument of the second, mode 255",
       {},
       T("(Record[a:Int] -> Int)"),
       T("(Record[a:Int, b:Int] -> Int)"),
       umSecondWider,
       false,
       "(Record[a:Int] -> Int)",
       "(Record[a:Int, b:Int] -> Int)",
       {}},
      {"a wider result of the first, mode 1",
       {},
       T("(Int -> Record[a:Int, b:Int])"),
       T("(Int -> Record[a:Int])"),
       umFirstWider,
       true,
       "(Int -> Record[a:Int, b:Int])",
       "(Int -> Record[a:Int])",
       {}},
      {"a wider result of the first, mode 0",
       {},
       T("(Int -> Record[a:Int, b:Int])"),
       T("(Int -> Record[a:Int])"),
       umSameWidth,
       false,
       "(Int -> Record[a:Int, b:Int])",
       "(Int -> Record[a:Int])",
       {}},
      {"Undefined against Undefined", {}, DataType(), DataType(), umSameWidth, false, "Undefined", "Undefined", {}},
      {"a variable against Undefined", {}, T("'1"), DataType(), umSameWidth, false, "'1", "Undefined", {{1, 1, 0}}},
  };
  for (UnifyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TypeCheckingEnvironment environment;
    // Variables that appear in a or b but not in the preparing pairs need entries as well before
    // unify looks them up.
    Enter(environment, c.a);
    Enter(environment, c.b);
    Prepare(environment, c.before);
    EXPECT_EQ(environment.unify(c.a, c.b, c.mode), c.unifies);
    EXPECT_EQ(Resolved(environment, c.a), c.resolvedA);
    EXPECT_EQ(Resolved(environment, c.b), c.resolvedB);
    for (const EntryState& entry : c.entries) {
      EXPECT_EQ(RepresentativeOf(environment, entry.k), entry.representative) << "entry " << entry.k;
      EXPECT_EQ(environment.table().entry(entry.k).binding->GetRestriction(), entry.restriction)
          << "entry " << entry.k;
    }
  }
}

TEST(TypeCheckingEnvironment, UnifyOfAHandleWithItself) {
  TypeCheckingEnvironment environment;
  DataType undefined;
  // Two separate Undefined handles do not unify, as the table above shows; one handle passed twice
  // does.
  EXPECT_TRUE(environment.unify(undefined, undefined, umSameWidth));
  DataType list = T("List['1]");
  Enter(environment, list);
  EXPECT_TRUE(environment.unify(list, list, umSameWidth));
  // Unifying List['1] with itself must leave '1 unbound and not link or bind it to itself.
  EXPECT_EQ(ResolvedVariable(environment, 1), "'1");
}

// Unifying a bound variable with a type that refers to it may link the
// variable's entry elsewhere while the rules are still inside its old
// binding: here '5 stands for '4, and unifying the records' fields g
// succeeds (the second may be wider) and links 4 to 1.
TEST(TypeCheckingEnvironment, ABindingRelinkedWhileInUseStaysValid) {
  TypeCheckingEnvironment environment;
  TypePairs before = {
      {T("'1"), T("List[Record[f:Int]]")},
      {T("'2"), T("'1")},
      {T("'4"), T("List[Record[f:Int, g:'2, h:Int]]")},
      {T("'5"), T("'4")},
  };
  Enter(environment, T("'5"));
  Prepare(environment, before);
  DataType four = T("'4");
  DataType other = T("List[Record[f:Int, g:'5, h:Int]]");
  // At field g, '2 leads to entry 1 and '5 to entry 4, so List[Record[f:Int]] meets the wider
  // record and 4 is linked to 1. Field h is still to be compared, in a record that entry 4 no
  // longer holds, so the rules need a handle of their own to it.
  EXPECT_TRUE(environment.unify(four, other, umSecondWider));
  EXPECT_EQ(RepresentativeOf(environment, 4), 1u);
  EXPECT_EQ(Resolved(environment, four), "List[Record[f:Int]]");
}

// --- resolution ---

struct ResolveCase {
  TypePairs before;
  // Written straight into the variables after the pairs are unified, so a case can start from a
  // restriction that unification need not produce.
  std::vector<std::pair<unsigned, cTypeCode>> restrictions;  // of representatives
  DataType type;
  const char* resolved;
};

TEST(TypeCheckingEnvironment, ResolveTable) {
  // A combined type becomes a plain one when its variable's restriction leaves one kind:
  // Indexable['4][String][Int] with 0x81001 gives Map[String][Int], while 0x81008 gives String and
  // drops both arguments. A restriction that still allows several kinds picks the matching
  // combined name, and 0x1000C, which matches none, gives ErrorCombinedType.
  ResolveCase cases[] = {
      {{}, {{4, 0x10002}}, T("Numeric['4]"), "Int"},
      {{}, {{4, 0x10004}}, T("Numeric['4]"), "Float"},
      {{}, {{4, tcNumeric}}, T("Numeric['4]"), "Numeric['4]"},
      {{}, {{4, 0x1000C}}, T("Value['4]"), "ErrorCombinedType['4]"},
      {{}, {{4, 0x81004}}, T("Sequence['4][Int]"), "Array[Int]"},
      {{}, {{4, 0x81002}}, T("Sequence['4][Int]"), "List[Int]"},
      {{}, {{4, tcSequence}}, T("Sequence['4][Int]"), "Sequence['4][Int]"},
      {{}, {{4, 0x81001}}, T("Indexable['4][String][Int]"), "Map[String][Int]"},
      {{}, {{4, 0x81008}}, T("Indexable['4][Int][String]"), "String"},
      {{}, {{4, tcSequenceStr}}, T("Indexable['4][Int][Bool]"), "SequenceStr['4][Bool]"},
      {{}, {{4, tcSequence}}, T("SequenceStr['4][Bool]"), "Sequence['4][Bool]"},
      {{{T("'1"), T("List['2]")}, {T("'2"), T("Int")}}, {}, T("Tuple['1, '3]"), "Tuple[List[Int], '3]"},
      {{{T("'3"), T("'1")}}, {}, T("'3"), "'1"},
      {{{T("'1"), T("Record[b:Bool]")}}, {}, T("RecordX[a:Int]['1]"), "Record[a:Int, b:Bool]"},
      {{{T("'1"), T("RecordX[b:Bool]['2]")}}, {}, T("RecordX[a:Int]['1]"), "RecordX[a:Int, b:Bool]['2]"},
      {{{T("'1"), T("Tuple[String]")}}, {}, T("TupleX[Int]['1]"), "Tuple[Int, String]"},
  };
  for (ResolveCase& c : cases) {
    SCOPED_TRACE(Text(c.type));
    TypeCheckingEnvironment environment;
    Enter(environment, c.type);
    Prepare(environment, c.before);
    // The pair is copied, so representative() can move k along the links without changing the
    // case.
    for (auto [k, restriction] : c.restrictions) {
      VariableOf(environment.table().representative(k)).SetRestriction(restriction);
    }
    EXPECT_TRUE(environment.resolve(c.type));
    EXPECT_EQ(Text(c.type), c.resolved);
  }
}

TEST(TypeCheckingEnvironment, ResolveRefusesAVariableThatContainsItself) {
  TypeCheckingEnvironment environment;
  environment.table().ensureVariables(1);
  // Binding the entry directly bypasses the occurs check, with which unify would refuse this pair.
  environment.table().entry(1).bind(T("List['1]"));
  DataType variable = T("'1");
  EXPECT_FALSE(environment.resolve(variable));
  // On failure the handle still holds the variable it came with.
  EXPECT_EQ(Text(variable), "'1");
}

TEST(TypeCheckingEnvironment, ResolveThrowsForACombinedPrimeOverAType) {
  TypeCheckingEnvironment environment;
  DataType numeric = T("Numeric['1]");
  Enter(environment, numeric);
  // Puts a type where the combined type expects its variable, so there is no restriction left to
  // choose a prime by.
  numeric->GetInstanceType() = Int();
  try {
    environment.resolve(numeric);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "2345");
  }
}

// --- the closing check ---

TEST(TypeCheckingEnvironment, CloseBindingsExpandsAndResolves) {
  RecordingEnvironment environment;
  TypePairs before = {
      {T("'1"), T("List['2]")},
      {T("'3"), T("'2")},
      {T("'2"), T("Int")},
      {T("'4"), T("Sequence['5]['6]")},
      {T("'4"), T("Array['7]")},
      {T("'8"), T("Numeric['9]")},
      {T("'10"), T("'9")},
  };
  // '4 first takes Sequence['5]['6]; Array['7] then narrows that kind to Array and links 7 to 6.
  // '3 is linked to '2 before '2 gets Int, so closing has to follow the link to find it.
  Prepare(environment, before);
  // The bindings below are worth comparing only if closing succeeded, so a failure ends the test
  // here.
  ASSERT_TRUE(environment.closeBindings());
  EXPECT_TRUE(environment.reports.empty());
  TypeVariableTable& table = environment.table();
  EXPECT_EQ(Text(table.entry(1).binding), "List[Int]");
  EXPECT_EQ(Text(table.entry(3).binding), "Int");
  EXPECT_EQ(Text(table.entry(4).binding), "Array['6]");
  EXPECT_EQ(Text(table.entry(7).binding), "'6");
  EXPECT_EQ(Text(table.entry(8).binding), "Numeric['9]");
  // A link to a variable of a combined prime keeps its restriction.
  EXPECT_EQ(Text(table.entry(10).binding), "'9");
  EXPECT_EQ(table.entry(10).binding->GetRestriction(), tcNumeric);
  // Entry 1 has become List[Int] with no variable left, whereas entry 4 still contains the unbound
  // '6 and so is not fixed.
  EXPECT_TRUE(table.entry(1).fixed);
  EXPECT_FALSE(table.entry(4).fixed);
}

struct RecursionCase {
  const char* what;
  std::vector<std::pair<unsigned, const char*>> bindings;  // entry, binding
};

TEST(TypeCheckingEnvironment, CloseBindingsReportsRecursion) {
  RecursionCase cases[] = {
      {"1 linked to 2, 2 bound to List['1]", {{1, "'2"}, {2, "List['1]"}}},
      {"1 bound to List['2], 2 bound to List['1]", {{1, "List['2]"}, {2, "List['1]"}}},
      {"1 bound to List['1]", {{1, "List['1]"}}},
      {"1 refers to the cycle of 2 and 3", {{1, "Tuple['2, '3]"}, {2, "List['3]"}, {3, "List['2]"}}},
  };
  for (const RecursionCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingEnvironment environment;
    environment.table().ensureVariables(3);
    for (auto [k, text] : c.bindings) {
      // The bindings are assigned directly, since unify would refuse to close such a cycle.
      TypeVariableEntry& entry = environment.table().entry(k);
      entry.binding = T(text);
      entry.fixed = false;
    }
    EXPECT_FALSE(environment.closeBindings());
    // Exactly one report is expected, even where several entries lie on the cycle or, as in the
    // last case, entry 1 merely refers to it.
    EXPECT_EQ(environment.reports, std::vector<std::string>{"Recursion in data type (code 1)"});
  }
  // The first entry on the cycle gives up its binding.
  RecordingEnvironment environment;
  environment.table().ensureVariables(2);
  environment.table().entry(1).bind(T("List['2]"));
  environment.table().entry(2).bind(T("List['1]"));
  // Giving entry 1 a fixed Undefined in place of List['2] breaks the cycle, since entry 2 then no
  // longer leads back to itself.
  EXPECT_FALSE(environment.closeBindings());
  EXPECT_EQ(Text(environment.table().entry(1).binding), "Undefined");
  EXPECT_TRUE(environment.table().entry(1).fixed);
}

TEST(TypeCheckingEnvironment, CloseBindingsThrowsForACombinedPrimeWhoseVariableIsBound) {
  TypeCheckingEnvironment environment;
  environment.table().ensureVariables(2);
  // The variable of a combined prime is meant to stay unbound and carry the choice in its
  // restriction: unifying Numeric['1] with Int narrows '1 to 0x10002 and does not bind it. Binding
  // entry 1 to Int by hand breaks that rule, and closing answers with an exception, not a report.
  environment.table().entry(2).bind(T("Numeric['1]"));
  environment.table().entry(1).bind(T("Int"));
  EXPECT_THROW(environment.closeBindings(), std::runtime_error);
}

}  // namespace
}  // namespace FENU_DataTypes
