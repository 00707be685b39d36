/*
 * Exercises the operations on type variables: finding them, collecting them in a table,
 * renumbering, replacing, and turning a type into one without free variables by filling in Int. A
 * PolyMapTable first gathers old numbers with their merged restrictions, then Renumber assigns the
 * new numbers in the order the old ones were added. Most operations change a type in place through
 * its handle, so the tests compare object addresses and restrictions as well as printed texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/CombinedTypes.h"
#include "fenucore/types/RecordTypes.h"
#include "fenucore/types/TypeMakers.h"
#include "fenucore/types/TypeVariables.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

// A prime type limited to the set in code, over variable number k.
DataType Combined(cTypeCode code, uint32_t k) { return DataType(MakeCombinedPrimeType(code, k)); }
DataType Numeric(uint32_t k) { return Combined(tcNumeric, k); }
DataType OpenTuple(std::vector<DataType> elements, DataType rest) {
  return TupleChain(tcOpenTuple, std::move(elements), std::move(rest));
}
// The old numbers in the order the table keeps them.
std::vector<uint32_t> Order(const PolyMapTable& table) {
  std::vector<uint32_t> numbers;
  for (const PolyMapItem& item : table.Items()) numbers.push_back(item.number);
  return numbers;
}
// The collected pointers lead to handles inside the type, so they are turned into texts while the
// type is unchanged.
std::vector<std::string> VariableTexts(DataType& type) {
  std::vector<DataType*> variables;
  type.GetAllPolymorphicSubTypes(variables);
  std::vector<std::string> texts;
  for (DataType* variable : variables) texts.push_back(Text(*variable));
  return texts;
}

// A type that is itself the variable does not contain it: Var(1) answers false for 1, List(Var(1))
// true. Record rests and the instance of a combined prime count as inside.
TEST(TypeVariables, ContainsOnlyVariablesStrictlyInside) {
  struct Case {
    DataType type;
    unsigned n;
    bool contains;
  };
  const Case cases[] = {
      {Var(1), 1, false},
      {List(Var(1)), 1, true},
      {Function(Tuple(Var(3), Var(1)), Int()), 1, true},
      {Function(Var(2), Int()), 1, false},
      {Numeric(1), 1, true},
      {ExtendableRecord({{"a", Int()}}, Var(4)), 4, true},
      {Map(String(), List(Var(5))), 5, true},
      {Int(), 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.type.CheckIfContainsThePolymorphicSubtype(c.n), c.contains) << Text(c.type);
}

// The two numbers are both input and output, so one range can be carried across several types. A
// start of 0, 0 means no range yet: '3 and '7 turn it into 3 to 7 and not 0 to 7. A range of 2 to
// 9 already covers them and stays.
TEST(TypeVariables, MinMaxWidensTheRangeGiven) {
  struct Case {
    DataType type;
    unsigned min, max;
    unsigned expectedMin, expectedMax;
  };
  const Case cases[] = {
      {Tuple(Var(3), Var(7)), 0, 0, 3, 7},
      {Tuple(Var(3), Var(7)), 5, 5, 3, 7},
      {Tuple(Var(3), Var(7)), 2, 9, 2, 9},
      {Var(4), 0, 0, 4, 4},
      {Int(), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The cases are const and the call overwrites its arguments, so it works on copies.
    unsigned min = c.min;
    unsigned max = c.max;
    c.type.FindMinMaxPolyTypesContinue(min, max);
    EXPECT_EQ(min, c.expectedMin) << Text(c.type);
    EXPECT_EQ(max, c.expectedMax) << Text(c.type);
  }
}

TEST(TypeVariables, AllVariableHandlesInOrderOfFirstAppearance) {
  DataType function = Function(Var(1), Var(1), List(Var(2)));
  std::vector<DataType*> variables;
  function.GetAllPolymorphicSubTypes(variables);
  ASSERT_EQ(variables.size(), 3u);
  // The result comes first; every occurrence is listed.
  EXPECT_EQ(variables[0], &function->GetArgumentType(0));
  EXPECT_EQ(variables[1], &function->GetArgumentType(1));
  EXPECT_EQ(variables[2], &function->GetArgumentType(2)->GetElementType());

  DataType record = ExtendableRecord({{"b", Var(2)}, {"a", Var(1)}}, Var(3));
  // Fields are visited by name and not as written, so a with '1 comes before b with '2, and the
  // rest comes last. Tuples go by position, then the rest.
  EXPECT_EQ(VariableTexts(record), (std::vector<std::string>{"'1", "'2", "'3"}));
  DataType tuple = OpenTuple({Var(2), Int(), Var(1)}, Var(3));
  EXPECT_EQ(VariableTexts(tuple), (std::vector<std::string>{"'2", "'1", "'3"}));
  DataType root = Var(5);
  EXPECT_EQ(VariableTexts(root), (std::vector<std::string>{"'5"}));
}

// Adding a number again narrows its restriction to what both allow. 0 means unrestricted, so the
// other side wins in either order, and Value with Numeric leaves Numeric.
TEST(TypeVariables, TableMergesRestrictionsByIntersection) {
  struct Case {
    std::vector<std::pair<uint32_t, cTypeCode>> added;
    cTypeCode restriction;
  };
  const Case cases[] = {
      {{{1, tcNumeric}, {1, 0}}, tcNumeric},
      {{{1, 0}, {1, tcNumeric}}, tcNumeric},
      {{{1, tcValue}, {1, tcNumeric}}, tcNumeric},
      {{{1, tcNumeric}, {1, tcPrimeNotInt}}, 0x10004},
      // An empty intersection is kept as it is.
      {{{1, tcNumeric}, {1, tcString | tcCombinedPrime}}, tcCombinedPrime},
      {{{1, tcIndexable}, {1, tcSequence}}, tcSequence},
      {{{1, 0}, {1, 0}}, 0},
  };
  for (const Case& c : cases) {
    PolyMapTable table;
    for (auto [k, r] : c.added) table.Add(k, r);
    ASSERT_NE(table.Find(1), nullptr);
    EXPECT_EQ(table.Find(1)->restriction, c.restriction) << std::hex << c.restriction;
    // Until Renumber runs, an entry's new number equals its old one.
    EXPECT_EQ(table.Find(1)->newNumber, 1u);
    EXPECT_EQ(table.Items().size(), 1u);
  }

  // Filled from types: the instance of a combined prime carries its code.
  PolyMapTable numericAndBare;
  Numeric(1).GetPolymorphicSubTypesData(numericAndBare);
  Var(1).GetPolymorphicSubTypesData(numericAndBare);
  EXPECT_EQ(numericAndBare.Find(1)->restriction, tcNumeric);
  PolyMapTable valueAndNumeric;
  Combined(tcValue, 1).GetPolymorphicSubTypesData(valueAndNumeric);
  Numeric(1).GetPolymorphicSubTypesData(valueAndNumeric);
  EXPECT_EQ(valueAndNumeric.Find(1)->restriction, tcNumeric);
}

TEST(TypeVariables, TableRenumbersInTheOrderAdded) {
  PolyMapTable table;
  unsigned counter = 3;
  // An empty table reports no change and leaves the counter alone.
  EXPECT_FALSE(table.Renumber(counter));
  EXPECT_EQ(counter, 3u);
  EXPECT_TRUE(table.IsEmpty());

  table.Add(4, 0);
  table.Add(2, tcNumeric);
  table.Add(4, 0);
  // The second Add of 4 finds the existing entry, which keeps its place ahead of 2.
  EXPECT_EQ(Order(table), (std::vector<uint32_t>{4, 2}));
  counter = 0;
  // The counter holds the last number used and is raised before each assignment: from 0, old 4
  // becomes 1 and old 2 becomes 2, leaving the counter at 2.
  EXPECT_TRUE(table.Renumber(counter));
  EXPECT_EQ(counter, 2u);
  EXPECT_EQ(table.Find(4)->newNumber, 1u);
  EXPECT_EQ(table.Find(2)->newNumber, 2u);
  EXPECT_EQ(table.Find(3), nullptr);
  // The same numbers again are no change.
  counter = 0;
  // Change is judged against the new numbers the table already holds, not against the old ones.
  // The counter advances either way.
  EXPECT_FALSE(table.Renumber(counter));
  EXPECT_EQ(counter, 2u);

  PolyMapTable inOrder;
  inOrder.Add(1, 0);
  inOrder.Add(2, 0);
  counter = 0;
  EXPECT_FALSE(inOrder.Renumber(counter));
  counter = 1;
  // Starting from 1 turns 1 and 2 into 2 and 3, so the same table now reports a change.
  EXPECT_TRUE(inOrder.Renumber(counter));
  inOrder.Clear();
  EXPECT_TRUE(inOrder.IsEmpty());
  EXPECT_TRUE(inOrder.Items().empty());

  // Past kIndexedFrom numbers the table looks them up by its index: the
  // same answers, the same order, and a cleared table starts over unindexed.
  PolyMapTable big;
  const uint32_t n = 3 * PolyMapTable::kIndexedFrom;
  // Added in falling order, so n * 10 gets new number 1 and 10 gets n. In general k * 10 gets n +
  // 1 - k, as checked below.
  for (uint32_t k = n; k >= 1; --k) big.Add(k * 10, 0);
  // These two numbers are the last and the first entry. Adding them again must reach the existing
  // entries through the index, so the item count stays n.
  big.Add(10, tcNumeric);
  big.Add(n * 10, tcNumeric);
  ASSERT_EQ(big.Items().size(), std::size_t{n});
  counter = 0;
  EXPECT_TRUE(big.Renumber(counter));
  for (uint32_t k = 1; k <= n; ++k) {
    ASSERT_NE(big.Find(k * 10), nullptr) << k;
    EXPECT_EQ(big.Find(k * 10)->newNumber, n + 1 - k) << k;
    // Numbers between the stored ones must not be found.
    EXPECT_EQ(big.Find(k * 10 + 1), nullptr) << k;
  }
  EXPECT_EQ(big.Find(10)->restriction, tcNumeric);
  EXPECT_EQ(big.Find(n * 10)->restriction, tcNumeric);
  EXPECT_EQ(big.Find(20)->restriction, 0);
  big.Clear();
  big.Add(5, 0);
  EXPECT_EQ(Order(big), (std::vector<uint32_t>{5}));
  EXPECT_EQ(big.Find(10), nullptr);
}

// The result of a function is visited before its arguments. In Function(Var(3), Var(3), Var(1))
// the old '3 becomes '1 and the old '1 becomes '2, giving ('1 * '2 -> '1). Done one after the
// other, the second step would also catch the new '1.
TEST(TypeVariables, NormalizeNumbersByFirstAppearance) {
  struct Case {
    DataType type;
    const char* text;
    unsigned count;
  };
  Case cases[] = {
      {Function(Var(3), Var(3), Var(1)), "('1 * '2 -> '1)", 2},
      {Function(Var(1), Var(2)), "('2 -> '1)", 2},
      {Int(), "Int", 0},
      {Var(5), "'1", 1},
      {ExtendableRecord({{"a", Var(4)}, {"b", Var(2)}}, Var(9)), "RecordX[a:'1, b:'2]['3]", 3},
      {OpenTuple({Var(7), Var(7)}, Var(8)), "TupleX['1, '1]['2]", 2},
      // A map's value comes before its key.
      {Map(Var(6), Array(Var(2))), "Map['2][Array['1]]", 2},
  };
  for (Case& c : cases) {
    // The return value is the number of different variables, not of their occurrences.
    EXPECT_EQ(c.type.NormalizePolyTypes(), c.count) << c.text;
    EXPECT_EQ(Text(c.type), c.text);
  }
}

TEST(TypeVariables, NormalizeMergesRestrictionsOnlyWhenRenumbering) {
  // Renumbered: every occurrence gets the merged restriction.
  DataType renumbered = Function(Numeric(3), Var(3));
  EXPECT_EQ(renumbered.NormalizePolyTypes(), 1u);
  EXPECT_EQ(Text(renumbered), "('1 -> Numeric['1])");
  // The bare argument had no restriction before; it took over tcNumeric from the instance inside
  // the result.
  EXPECT_EQ(renumbered->GetArgumentType(1)->GetRestriction(), tcNumeric);

  // Already in order: nothing is touched, not even the restrictions.
  DataType inOrder = Function(Numeric(1), Var(1));
  EXPECT_EQ(inOrder.NormalizePolyTypes(), 1u);
  EXPECT_EQ(inOrder->GetArgumentType(1)->GetRestriction(), 0);
}

TEST(TypeVariables, RenumberFromAStart) {
  PolyMapTable table;
  table.Add(40, 0);  // left over from an earlier use

  DataType list = List(Var(1));
  // The start is the last number already in use, so numbering begins at 6. The last number given
  // out is returned and can serve as the start for the next type.
  EXPECT_EQ(list.RenumberPolyTypesFrom(5, table), 6u);
  EXPECT_EQ(Text(list), "List['6]");
  EXPECT_EQ(Order(table), (std::vector<uint32_t>{1}));
  EXPECT_EQ(table.Find(1)->newNumber, 6u);

  DataType concrete = Int();
  // Without variables the start comes back unchanged, but the table is still emptied.
  EXPECT_EQ(concrete.RenumberPolyTypesFrom(5, table), 5u);
  EXPECT_TRUE(table.IsEmpty());

  DataType function = Function(Var(3), Numeric(1), Var(3));
  // The result '3 is met first and becomes '5, then '1 becomes '6. The table afterwards tells
  // which old number went where.
  EXPECT_EQ(function.RenumberPolyTypesFrom(4, table), 6u);
  EXPECT_EQ(Text(function), "(Numeric['6] * '5 -> '5)");
  EXPECT_EQ(Order(table), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(table.Find(3)->newNumber, 5u);
  EXPECT_EQ(table.Find(1)->newNumber, 6u);
  EXPECT_EQ(table.Find(1)->restriction, tcNumeric);

  // New numbers equal to the old ones: the type is left as it is.
  DataType same = Tuple(Var(6), Var(7));
  // From 5 the numbers handed out are 6 and 7, just what the tuple already has.
  EXPECT_EQ(same.RenumberPolyTypesFrom(5, table), 7u);
  EXPECT_EQ(Text(same), "Tuple['6, '7]");
}

// AssignRenumberedCopy must give the same type, count and table as copying a type and renumbering
// the copy, while the source stays as it was.
TEST(TypeVariables, RenumberedCopyAnswersAsCopyThenRenumber) {
  // Restrictions that differ between occurrences, records whose fields come
  // before their rest, tuple chains, collections, shared concrete parts.
  DataType cases[] = {
      Function(Numeric(3), Var(3), Numeric(1), Int()),
      Function(Numeric(1), Numeric(1)),
      ExtendableRecord({{"a", List(Var(4))}, {"b", String()}}, ExtendableRecord({{"c", Var(2)}}, Var(9))),
      Function(Var(2), OpenTuple({Var(7), Int(), Var(2)}, Var(8))),
      Map(Var(6), Array(Function(Bool(), Var(6)))),
      DataType(MakeIndexableTypeWithVariable(5, Var(1), Numeric(5))),
      Function(Int(), List(String())),
      Var(4, tcNumeric),
  };
  for (DataType& source : cases) {
    const std::string before = Text(source);
    // Renumbering this copy must not reach the source, whose text is compared with before further
    // down.
    DataType expected(source);
    PolyMapTable expectedTable;
    const unsigned expectedCount = expected.RenumberPolyTypesFrom(10, expectedTable);

    DataType copy = Int();
    PolyMapTable table;
    table.Add(40, 0);  // emptied first
    EXPECT_EQ(copy.AssignRenumberedCopy(source, 10, table), expectedCount) << before;
    EXPECT_EQ(Text(copy), Text(expected)) << before;
    EXPECT_EQ(Text(source), before);
    EXPECT_EQ(Order(table), Order(expectedTable)) << before;
    std::vector<DataType*> copied;
    std::vector<DataType*> renumbered;
    copy.GetAllPolymorphicSubTypes(copied);
    expected.GetAllPolymorphicSubTypes(renumbered);
    ASSERT_EQ(copied.size(), renumbered.size()) << before;
    // The printed text does not show the restriction of a variable standing alone, so restrictions
    // are compared occurrence by occurrence.
    for (std::size_t i = 0; i < copied.size(); ++i)
      EXPECT_EQ((*copied[i])->GetRestriction(), (*renumbered[i])->GetRestriction()) << before << " " << i;
    // A source without variables needs no copy, so both handles share one object.
    if (!source->IsPolymorphic()) {
      EXPECT_EQ(copy.Get(), source.Get());
    }
  }
  // Parts without variables are shared, the rest is new.
  DataType source = Function(Var(1), List(Int()), Var(2));
  DataType copy;
  PolyMapTable table;
  copy.AssignRenumberedCopy(source, 3, table);
  // Starting from 3, the result '1 becomes '4 and '2 becomes '5. The list of Int between them is
  // shared with the source.
  EXPECT_EQ(Text(copy), "(List[Int] * '5 -> '4)");
  EXPECT_EQ(copy->GetArgumentType(1).Get(), source->GetArgumentType(1).Get());
  EXPECT_NE(copy->GetArgumentType(2).Get(), source->GetArgumentType(2).Get());
}

TEST(TypeVariables, ReplaceByATypeInsertsCopiesOfItsOwn) {
  DataType function = Function(Var(1), Var(1));
  DataType t = List(Var(1));
  // The replacement contains '1 itself. Inserted copies are not searched again, or the replacing
  // would not end.
  function.ReplacePolymorphicSubTypes(1, t);
  EXPECT_EQ(Text(function), "(List['1] -> List['1])");
  DataTypeImp* result = function->GetArgumentType(0).Get();
  DataTypeImp* argument = function->GetArgumentType(1).Get();
  // Each occurrence gets its own object, so a later change to one does not reach the other or t.
  EXPECT_NE(result, argument);
  EXPECT_NE(result, t.Get());
  EXPECT_EQ(Text(t), "List['1]");

  DataType root = Var(2);
  // The type may be the variable itself; its handle then simply receives the replacement.
  root.ReplacePolymorphicSubTypes(2, Int());
  EXPECT_EQ(Text(root), "Int");
  DataType other = Tuple(Var(3), Var(2));
  other.ReplacePolymorphicSubTypes(4, Int());
  EXPECT_EQ(Text(other), "Tuple['3, '2]");

  // The replacement may be a handle of the type being changed: what is
  // inserted is the type as it was when the walk began.
  DataType inside = Function(Var(1), List(Var(1)), Var(1));
  // The replacement is List['1] inside the function. That argument becomes List[List['1]], while
  // the result and the last argument still receive the plain List['1].
  inside.ReplacePolymorphicSubTypes(1, inside->GetArgumentType(1));
  EXPECT_EQ(Text(inside), "(List[List['1]] * List['1] -> List['1])");
}

TEST(TypeVariables, RenameKeepsTheVariableObjects) {
  DataType function = Function(Var(2), Var(2));
  DataTypeImp* result = function->GetArgumentType(0).Get();
  DataTypeImp* argument = function->GetArgumentType(1).Get();
  // With a new number and a restriction in place of a type, the variable objects are changed and
  // not exchanged, so their addresses stay the same.
  function.ReplacePolymorphicSubTypes(2, 7, 0);
  EXPECT_EQ(Text(function), "('7 -> '7)");
  EXPECT_EQ(function->GetArgumentType(0).Get(), result);
  EXPECT_EQ(function->GetArgumentType(1).Get(), argument);

  DataType tuple = Tuple(Var(2), Var(1));
  // The restriction given is set on the renamed variable; '1 in the same tuple keeps its own.
  tuple.ReplacePolymorphicSubTypes(2, 3, tcNumeric);
  EXPECT_EQ(Text(tuple), "Tuple['3, '1]");
  EXPECT_EQ(tuple->GetTupleElementType(0)->GetRestriction(), tcNumeric);
  EXPECT_EQ(tuple->GetTupleElementType(1)->GetRestriction(), 0);

  DataType root = Var(2);
  DataTypeImp* object = root.Get();
  root.ReplacePolymorphicSubTypes(2, 9, 0);
  EXPECT_EQ(Text(root), "'9");
  EXPECT_EQ(root.Get(), object);
}

// Free variables become Int. A combined prime becomes a single type its set allows, with Int
// first: Bool with Float gives Float, Bool alone gives Bool. Extendable records and open tuples
// lose their rest and become closed ones, and chained records merge in the printed form.
TEST(TypeVariables, DepolymorphizeToInt) {
  struct Case {
    DataType type;
    const char* text;
    cTypeCode code;
  };
  Case cases[] = {
      {Function(List(Var(2)), Var(1)), "(Int -> List[Int])", tcFunction},
      {Var(1), "Int", tcInt},
      {Numeric(1), "Int", tcInt},
      {Combined(tcPrimeNotInt, 1), "String", tcString},
      {Combined(tcValue, 1), "Int", tcInt},
      {Combined(tcPrimeNotFloat, 1), "Int", tcInt},
      {Combined(tcPrimeNotString, 1), "Int", tcInt},
      {Combined(tcCombinedPrime | tcBool | tcFloat, 1), "Float", tcFloat},
      {Combined(tcCombinedPrime | tcBool, 1), "Bool", tcBool},
      {Map(Var(1), Tuple(Var(2), Numeric(3))), "Map[Int][Tuple[Int, Int]]", tcMap},
      // Restricted variables that stand alone stay.
      {DataType(MakeSequenceTypeWithVariable(1, Int())), "Sequence['1][Int]", tcSequence},
      {DataType(MakeSequenceTypeWithVariable(1, Var(2))), "Sequence['1][Int]", tcSequence},
      {Var(1, tcNumeric), "'1", TypeVariableCode(1)},
      {ExtendableRecord({{"a", Int()}}, Var(1)), "Record[a:Int]", tcExactRecord},
      {ExtendableRecord({{"a", Var(1)}}, ExtendableRecord({{"b", Var(2)}}, Var(3))), "Record[a:Int, b:Int]",
       tcExactRecord},
      {OpenTuple({Int()}, Var(2)), "Tuple[Int]", tcTuple},
      {OpenTuple({Var(1), Bool()}, Var(3)), "Tuple[Int, Bool]", tcTuple},
      {Int(), "Int", tcInt},
  };
  for (Case& c : cases) {
    // Taken before the call, which changes the type in place, so that a failure can name the
    // original.
    std::string before = Text(c.type);
    c.type.DepolymorphizeToInt();
    EXPECT_EQ(Text(c.type), c.text) << before;
    EXPECT_EQ(c.type->GetTypeCode(), c.code) << before;
  }
}

TEST(TypeVariables, DepolymorphizeClosesWholeChains) {
  DataType record = ExtendableRecord({{"a", Var(1)}}, ExtendableRecord({{"b", Bool()}}, Var(2)));
  record.DepolymorphizeToInt();
  // Rest gives the raw link to the next record of the chain. That record must be closed as well,
  // not just the first one.
  DataType& next = static_cast<DataTypeRecord&>(*record).Rest();
  EXPECT_EQ(next->GetTypeCode(), tcExactRecord);
  EXPECT_EQ(static_cast<DataTypeRecord&>(*next).Rest().Get(), UndefinedDataType.Get());
  // GetRecordRest answers for the chain as a whole: null means it is closed, even though the first
  // record still links to a second.
  EXPECT_EQ(record->GetRecordRest(), nullptr);

  DataType tuple = OpenTuple({Var(1), Var(2)}, Var(3));
  tuple.DepolymorphizeToInt();
  // The remainder after one element must be a closed tuple too. After both elements comes the
  // undefined type, which marks the end.
  EXPECT_EQ(tuple->GetTupleTail(1)->GetTypeCode(), tcTuple);
  EXPECT_EQ(tuple->GetTupleTail(2).Get(), UndefinedDataType.Get());
  EXPECT_EQ(tuple->GetTupleSize(), 2);
}

TEST(TypeVariables, DepolymorphizeReadsTheInstanceAsItIsNow) {
  DataType numeric = Numeric(1);
  // The type was made as Numeric, but its variable now allows Float alone. The result must follow
  // the variable, or it would be Int.
  VariableOf(numeric->GetInstanceType()).SetRestriction(tcCombinedPrime | tcFloat);
  numeric.DepolymorphizeToInt();
  EXPECT_EQ(Text(numeric), "Float");
}

TEST(TypeVariables, DepolymorphizeLeavesSharedConcreteRecordsAlone) {
  // A record bound into a rest is shared with whoever bound it.
  DataType empty(MakeEmptyRecordType());
  DataType record = ExtendableRecord({{"a", Var(1)}}, empty);
  // Confirms that the record links to the very object held by empty and not to a copy; without
  // this the last check would prove nothing.
  ASSERT_EQ(static_cast<DataTypeRecord&>(*record).Rest().Get(), empty.Get());
  record.DepolymorphizeToInt();
  EXPECT_EQ(Text(record), "Record[a:Int]");
  EXPECT_EQ(record->GetTypeCode(), tcExactRecord);
  // Closing the chain must not turn the shared empty record into an exact one, because the other
  // handle still refers to it.
  EXPECT_EQ(empty->GetTypeCode(), tcEmptyRecord);
}

}  // namespace
}  // namespace FENU_DataTypes
