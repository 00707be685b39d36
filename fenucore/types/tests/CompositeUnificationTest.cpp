/*
 * Runs tables of type pairs through the unification of collections, records and tuples. Each case
 * gets a fresh environment, into which both types are entered before the pairs that are to be
 * unified beforehand. After that come the unification under test and a check of its result and of
 * what the variables stand for. Collections are tried in all three width modes with the same
 * expectation, while each record or tuple case names its own mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fenucore/types/TypeCheckingEnvironment.h"
#include "fenucore/types/tests/EnvironmentTestSupport.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

using Bindings = std::vector<std::pair<unsigned, const char*>>;  // variable, what it stands for
using Kinds = std::vector<std::pair<unsigned, cTypeCode>>;      // variable, its representative's restriction

// Compares the fully resolved text of each listed variable, so a chain of bindings counts by its
// end. A case lists only the variables it cares about; one that is left out is not checked.
void ExpectBindings(TypeCheckingEnvironment& environment, const Bindings& bindings) {
  for (auto [k, text] : bindings) EXPECT_EQ(ResolvedVariable(environment, k), text) << "'" << k;
}

// The resolved texts are expected on failure as well, where they show what each side looks like
// after the refused attempt. The kinds hold the exact restriction left on a variable's
// representative.
struct CollectionCase {
  TypePairs before;
  DataType a;
  DataType b;
  bool unifies;
  const char* resolvedA;
  const char* resolvedB;
  Bindings bindings;
  Kinds kinds;
};

// Collections unify alike in every mode.
TEST(CompositeUnification, CollectionRules) {
  // A matched kind shows in the restriction left on the instance variable. The instance of a
  // Sequence or SequenceStr ends with 0x81002 after a List and 0x81004 after an Array, and that of
  // an Indexable with 0x81001 after a Map. When two abstract collections meet, the narrower kind
  // wins: Indexable with Sequence leaves tcSequence on '1, and '2 becomes Int because sequences
  // are indexed by Int.
  CollectionCase cases[] = {
      {{}, T("Sequence['1]['2]"), T("List[Int]"), true, "List[Int]", "List[Int]", {{2, "Int"}}, {{1, 0x81002}}},
      {{}, T("List[Int]"), T("Sequence['1]['2]"), true, "List[Int]", "List[Int]", {{2, "Int"}}, {{1, 0x81002}}},
      {{}, T("Sequence['1]['2]"), T("Array[Int]"), true, "Array[Int]", "Array[Int]", {{2, "Int"}}, {{1, 0x81004}}},
      {{}, T("Sequence['1]['2]"), T("Map[String][Int]"), false, "Sequence['1]['2]", "Map[String][Int]", {}, {}},
      {{}, T("Sequence['1]['2]"), T("String"), false, "Sequence['1]['2]", "String", {}, {}},
      {{}, T("SequenceStr['1]['2]"), T("String"), true, "String", "String", {{2, "String"}}, {{1, 0x81008}}},
      {{}, T("String"), T("SequenceStr['1]['2]"), true, "String", "String", {{2, "String"}}, {{1, 0x81008}}},
      {{}, T("SequenceStr['1]['2]"), T("List[Bool]"), true, "List[Bool]", "List[Bool]", {}, {{1, 0x81002}}},
      {{}, T("SequenceStr['1]['2]"), T("Array[Bool]"), true, "Array[Bool]", "Array[Bool]", {}, {{1, 0x81004}}},
      {{}, T("SequenceStr['1]['2]"), T("Map[Int][Int]"), false, "SequenceStr['1]['2]", "Map[Int][Int]", {}, {}},
      {{},
       T("Indexable['1]['2]['3]"),
       T("Map[String][Int]"),
       true,
       "Map[String][Int]",
       "Map[String][Int]",
       {{2, "String"}, {3, "Int"}},
       {{1, 0x81001}}},
      {{}, T("Indexable['1]['2]['3]"), T("String"), true, "String", "String", {{2, "Int"}, {3, "String"}},
       {{1, 0x81008}}},
      {{}, T("Indexable['1]['2]['3]"), T("List[Float]"), true, "List[Float]", "List[Float]",
       {{2, "Int"}, {3, "Float"}}, {{1, 0x81002}}},
      {{}, T("Array[Float]"), T("Indexable['1]['2]['3]"), true, "Array[Float]", "Array[Float]",
       {{2, "Int"}, {3, "Float"}}, {{1, 0x81004}}},
      {{},
       T("Indexable['1]['2]['3]"),
       T("Sequence['4]['5]"),
       true,
       "Sequence['1]['3]",
       "Sequence['1]['3]",
       {{2, "Int"}, {4, "'1"}, {5, "'3"}},
       {{1, tcSequence}, {4, tcSequence}}},
      {{},
       T("Indexable['1]['2]['3]"),
       T("SequenceStr['4]['5]"),
       true,
       "SequenceStr['1]['3]",
       "SequenceStr['1]['3]",
       {{2, "Int"}, {4, "'1"}},
       {{1, tcSequenceStr}}},
      {{}, T("SequenceStr['1]['2]"), T("Sequence['3]['4]"), true, "Sequence['1]['2]", "Sequence['1]['2]",
       {{3, "'1"}, {4, "'2"}}, {{1, tcSequence}}},
      {{}, T("Sequence['1]['2]"), T("SequenceStr['3]['4]"), true, "Sequence['1]['2]", "Sequence['1]['2]",
       {{3, "'1"}, {4, "'2"}}, {{1, tcSequence}}},
      {{}, T("List['1]"), T("List[Int]"), true, "List[Int]", "List[Int]", {{1, "Int"}}, {}},
      {{}, T("List[Int]"), T("Array[Int]"), false, "List[Int]", "Array[Int]", {}, {}},
      {{}, T("Map[Int][Int]"), T("List[Int]"), false, "Map[Int][Int]", "List[Int]", {}, {}},
      // The kind decided before is kept.
      {{{T("Sequence['1]['2]"), T("Array['3]")}},
       T("Sequence['1]['2]"),
       T("List['2]"),
       false,
       "Array['2]",
       "List['2]",
       {},
       {{1, 0x81004}}},
      // Combined primes meet collections as Strings.
      {{}, T("Numeric['1]"), T("Sequence['2]['3]"), false, "Numeric['1]", "Sequence['2]['3]", {}, {}},
      {{}, T("Value['1]"), T("SequenceStr['2]['3]"), true, "String", "String", {{3, "String"}},
       {{1, 0x10008}, {2, 0x81008}}},
      {{}, T("Indexable['2]['3]['4]"), T("Value['1]"), true, "String", "String", {{3, "Int"}, {4, "String"}},
       {{1, 0x10008}, {2, 0x81008}}},
  };
  // The mode matters only for the width of records and tuples, so one expectation per case has to
  // hold three times.
  for (UnifyMode mode : {umFirstWider, umSameWidth, umSecondWider}) {
    for (CollectionCase& c : cases) {
      SCOPED_TRACE(Text(c.a) + " with " + Text(c.b) + ", " + ModeName(mode));
      TypeCheckingEnvironment environment;
      // The case is used again for the next mode. Working on copies keeps whatever one run does to
      // its types out of the following ones.
      DataType a(c.a);
      DataType b(c.b);
      TypePairs before(c.before);
      // Numbers name the same variables in the entered types and in the earlier pairs. In the case
      // with Array['3], the earlier pair settles '1 of Sequence['1]['2] as an array, so the later
      // List['2] is refused and the first type resolves to Array['2].
      Enter(environment, a);
      Enter(environment, b);
      Prepare(environment, before);
      EXPECT_EQ(environment.unify(a, b, mode), c.unifies);
      // Both sides are resolved even after a success, since they must then read the same:
      // Sequence['1]['2] and List[Int] both become List[Int].
      EXPECT_EQ(Resolved(environment, a), c.resolvedA);
      EXPECT_EQ(Resolved(environment, b), c.resolvedB);
      ExpectBindings(environment, c.bindings);
      // Reads the representative and not the variable itself, because unified variables share one.
      // After Indexable['1]['2]['3] meets Sequence['4]['5], both '1 and '4 lead to tcSequence.
      for (auto [k, kind] : c.kinds) EXPECT_EQ(environment.table().representative(k)->GetRestriction(), kind) << k;
    }
  }
}

// The mode is part of the case here, since the same two types may unify in one mode and fail in
// another. The effect is checked through the bindings alone.
struct WidthCase {
  TypePairs before;
  DataType a;
  DataType b;
  UnifyMode mode;
  bool unifies;
  Bindings bindings;
};

// Each case runs once, in its own mode, so its types are used directly without copies. The
// environment is new for each case, which lets every case number its variables from '1.
void RunWidthCases(std::vector<WidthCase>& cases) {
  for (WidthCase& c : cases) {
    SCOPED_TRACE(Text(c.a) + " with " + Text(c.b) + ", " + ModeName(c.mode));
    TypeCheckingEnvironment environment;
    Enter(environment, c.a);
    Enter(environment, c.b);
    Prepare(environment, c.before);
    EXPECT_EQ(environment.unify(c.a, c.b, c.mode), c.unifies);
    // Also checked after a refusal, so a case can demand that a binding made by the earlier pairs
    // is still in place.
    ExpectBindings(environment, c.bindings);
  }
}

TEST(CompositeUnification, RecordWidthModes) {
  // The mode says which side may have fields that the other lacks: Record[a:Int, b:String] against
  // Record[a:Int] passes only with umFirstWider. It also decides whether a rest stays open. For
  // RecordX[a:Int]['1] against Record[a:Int], umFirstWider leaves '1 unbound because the first
  // side may still be wider, while the other two modes close it to Record[]. An empty first record
  // is a case of its own and refuses Record[a:Int] even with umSecondWider.
  std::vector<WidthCase> cases = {
      {{}, T("Record[a:Int, b:String]"), T("Record[a:Int]"), umFirstWider, true, {}},
      {{}, T("Record[a:Int, b:String]"), T("Record[a:Int]"), umSecondWider, false, {}},
      {{}, T("Record[a:Int, b:String]"), T("Record[a:Int]"), umSameWidth, false, {}},
      {{}, T("Record[a:Int]"), T("Record[a:Int, b:String]"), umSecondWider, true, {}},
      {{}, T("Record[a:Int]"), T("Record[a:Int, b:String]"), umFirstWider, false, {}},
      {{}, T("Record[a:Int]"), T("Record[a:Int, b:String]"), umSameWidth, false, {}},
      {{}, T("Record[a:Int]"), T("Record[b:Int]"), umSecondWider, false, {}},
      {{}, T("Record[a:Int]"), T("Record[a:String]"), umSameWidth, false, {}},
      {{}, T("Record[a:'1]"), T("Record[a:Int]"), umSameWidth, true, {{1, "Int"}}},
      // A rest takes the fields that the other side has in addition.
      {{}, T("RecordX[a:Int]['1]"), T("Record[a:Int, b:Bool]"), umSameWidth, true, {{1, "Record[b:Bool]"}}},
      {{}, T("RecordX[a:Int]['1]"), T("Record[a:Int]"), umFirstWider, true, {{1, "'1"}}},
      {{}, T("RecordX[a:Int]['1]"), T("Record[a:Int]"), umSecondWider, true, {{1, "Record[]"}}},
      {{}, T("RecordX[a:Int]['1]"), T("Record[a:Int]"), umSameWidth, true, {{1, "Record[]"}}},
      {{}, T("RecordX[a:Int]['1]"), T("RecordX[a:Int]['2]"), umSameWidth, true, {{2, "'1"}}},
      // Both sides extra: the rests take each other's fields and share the
      // fresh rest '3.
      {{},
       T("RecordX[a:Int]['1]"),
       T("RecordX[b:Bool]['2]"),
       umSameWidth,
       true,
       {{1, "RecordX[b:Bool]['3]"}, {2, "RecordX[a:Int]['3]"}}},
      // The side without a rest counts as an exact record.
      {{}, T("Record[a:Int]"), T("RecordX[b:Bool]['1]"), umSecondWider, true, {{1, "RecordX[a:Int]['2]"}}},
      {{}, T("Record[a:Int]"), T("RecordX[b:Bool]['1]"), umFirstWider, false, {}},
      {{}, T("Record[a:Int]"), T("RecordX[b:Bool]['1]"), umSameWidth, false, {}},
      {{}, T("Record[]"), T("Record[a:Int]"), umSecondWider, false, {}},
      {{}, T("Record[]"), T("Record[]"), umSameWidth, true, {}},
      {{}, T("Record[]"), T("RecordX[]['1]"), umSecondWider, true, {{1, "'1"}}},
      {{}, T("Record[]"), T("RecordX[]['1]"), umFirstWider, true, {{1, "Record[]"}}},
      {{}, T("Record[]"), T("RecordX[]['1]"), umSameWidth, true, {{1, "Record[]"}}},
      // A rest bound before is followed.
      {{{T("RecordX[a:Int]['1]"), T("Record[a:Int, b:Bool]")}},
       T("RecordX[a:Int]['1]"),
       T("Record[a:Int, b:String]"),
       umSameWidth,
       false,
       {{1, "Record[b:Bool]"}}},
  };
  // In the last case '1 already stands for Record[b:Bool], so the field b meets String as a Bool
  // and the unification fails. In the case with umSecondWider and RecordX[b:Bool]['1], the second
  // side may have b in addition, and its rest takes the missing a together with a fresh rest '2.
  RunWidthCases(cases);
}

TEST(CompositeUnification, TupleWidthModes) {
  // Tuples follow the same width rules, but by position and not by name: Tuple[Int, String]
  // against TupleX[Int]['1] matches the first elements and binds '1 to Tuple[String]. A rest that
  // is closed with nothing left becomes Undefined, where a record's rest becomes Record[].
  std::vector<WidthCase> cases = {
      {{}, T("Tuple[Int, String]"), T("TupleX[Int]['1]"), umSameWidth, true, {{1, "Tuple[String]"}}},
      {{}, T("Tuple[Int]"), T("Tuple[Int, Int]"), umSecondWider, true, {}},
      {{}, T("Tuple[Int]"), T("Tuple[Int, Int]"), umFirstWider, false, {}},
      {{}, T("Tuple[Int]"), T("Tuple[Int, Int]"), umSameWidth, false, {}},
      {{}, T("Tuple[Int, Int]"), T("Tuple[Int]"), umFirstWider, true, {}},
      {{}, T("Tuple[Int, Int]"), T("Tuple[Int]"), umSecondWider, false, {}},
      {{}, T("Tuple[Int, Int]"), T("Tuple[Int]"), umSameWidth, false, {}},
      {{}, T("Tuple[Int, Bool]"), T("Tuple[Int, String]"), umSameWidth, false, {}},
      // An open end facing a closed one of the same length.
      {{}, T("TupleX[Int]['1]"), T("Tuple[Int]"), umFirstWider, true, {{1, "'1"}}},
      {{}, T("TupleX[Int]['1]"), T("Tuple[Int]"), umSecondWider, true, {{1, "Undefined"}}},
      {{}, T("TupleX[Int]['1]"), T("Tuple[Int]"), umSameWidth, true, {{1, "Undefined"}}},
      {{}, T("Tuple[Int]"), T("TupleX[Int]['1]"), umSecondWider, true, {{1, "'1"}}},
      {{}, T("Tuple[Int]"), T("TupleX[Int]['1]"), umFirstWider, true, {{1, "Undefined"}}},
      {{}, T("TupleX[Int]['1]"), T("TupleX[Int]['2]"), umSameWidth, true, {{2, "'1"}}},
      // A rest bound to further elements meets a closed end: only the
      // first side may then be wider.
      {{{T("TupleX[Int]['1]"), T("Tuple[Int, String]")}}, T("TupleX[Int]['1]"), T("Tuple[Int]"), umFirstWider, true,
       {}},
      {{{T("TupleX[Int]['1]"), T("Tuple[Int, String]")}}, T("TupleX[Int]['1]"), T("Tuple[Int]"), umSameWidth, false,
       {}},
      {{{T("TupleX[Int]['1]"), T("Tuple[Int, String]")}}, T("TupleX[Int]['1]"), T("Tuple[Int]"), umSecondWider,
       false, {}},
  };
  // In the last three cases the earlier pair has given '1 the element String, so the first type
  // counts as two elements against one. That passes with umFirstWider and fails in the other two
  // modes.
  RunWidthCases(cases);
}

}  // namespace
}  // namespace FENU_DataTypes
