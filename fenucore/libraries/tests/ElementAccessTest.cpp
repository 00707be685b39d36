// Tuple element and record field selection through the catalog.
#include <gtest/gtest.h>

#include <string>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/libraries/core/ElementAccess.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/types/FunctionTypeMatching.h"

namespace {

using namespace fenu_test;

// Builds tuples and records by hand, wraps them in selection calls from the catalog and reads the
// selected element through the typed operations. Tuple elements are chosen by a getter whose name
// contains the position, record fields by a text cell passed along with the record. Selections can
// be nested, which forms a path such as r.a.b.c. The helpers hand each cell on to the one built
// around it, so a test keeps only the outermost in a Root.
EvCell* tuple(std::initializer_list<EvCell*> elements) {
  auto* cell = new (FENU_Evaluator::allocateCells<1>())
      FENU_Evaluator::EvStaticTupleCell(static_cast<uint16_t>(elements.size()));
  std::size_t i = 0;
  for (EvCell* e : elements) EvCell::moveTo(e, cell->element(i++));
  return cell;
}

// The position is part of the function name and counts from 1: n = 2 calls
// __get_tuple_element_2__, which reads the element stored at index 1.
EvCell* getter(const CoreContext& context, unsigned n, const char* type, EvCell* of) {
  const std::string name = "__get_tuple_element_" + std::to_string(n) + "__";
  return context.call(name.c_str(), type, {of});
}

TEST(TupleElements, GettersReadTheirElementOfEachKind) {
  CoreContext context;
  const char* pairType = "( Tuple[Int, String] -> Int )";
  Root first(getter(context, 1, pairType, tuple({integer(-4), text("two")})));
  EXPECT_EQ(first->asInt(), -4);
  Root second(getter(context, 2, "( Tuple[Int, String] -> String )", tuple({integer(-4), text("two")})));
  kvu::kvuStdString out;
  second->asString(out);
  EXPECT_EQ(out.str(), "two");
  Root value(second->evaluateToNew());
  value->asString(out);
  EXPECT_EQ(out.str(), "two");
  Root third(getter(context, 3, "( Tuple[Float, Bool, Bool] -> Bool )",
                    tuple({floating(2.5), boolean(false), boolean(true)})));
  EXPECT_TRUE(third->asBool());
  Root firstFloat(getter(context, 1, "( Tuple[Float, Bool, Bool] -> Float )",
                         tuple({floating(2.5), boolean(false), boolean(true)})));
  EXPECT_EQ(firstFloat->asFloat(), 2.5);
  const std::size_t before = context.state().cellsInUse();
  firstFloat->evaluate();
  EXPECT_EQ(context.state().topValue().asFloat(), 2.5);
  context.state().popAndRelease();
  // After the pop the count is back where it was, so evaluating the getter leaves nothing but its
  // result on the stack.
  EXPECT_EQ(context.state().cellsInUse(), before);
}

TEST(TupleElements, TheTwentyGettersAndTheirTypes) {
  CoreContext context;
  // The table is indexed by the position of the element, so types[20] belongs to getter 20.
  const auto& types = FENU_Libraries::tupleElementTypes();
  EXPECT_EQ(types[20]->GetText().str(),
            "(TupleX['1, '2, '3, '4, '5, '6, '7, '8, '9, '10, '11, '12, '13, '14, '15, '16, '17, '18, '19, '20]['21] "
            "-> '20)");
  EXPECT_NE(context.catalog().findDeclaredType("__get_tuple_element_20__"), nullptr);
  EXPECT_EQ(context.catalog().findDeclaredType("__get_tuple_element_21__"), nullptr);
  // A pair fits the getters of elements 1 and 2, not 3.
  const auto fits = [&](unsigned n, const char* use) {
    // A result above 0 counts as a match. The uses are concrete types, the table entries have type
    // variables in their place.
    return FENU_DataTypes::MatchDataTypes(types[n], signature(use), FENU_DataTypes::umSameWidth) > 0;
  };
  EXPECT_TRUE(fits(1, "( Tuple[Int, String] -> Int )"));
  EXPECT_TRUE(fits(2, "( Tuple[Int, String] -> String )"));
  EXPECT_FALSE(fits(3, "( Tuple[Int, String] -> String )"));
  // Every Core library's entries refer to the one table.
  EXPECT_EQ(context.catalog().functionEntries().find("__get_tuple_element_1__")->second.type, &types[1]);
  // A second library instance shows that the table is not built anew for each one.
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> again(FENU_Libraries::CoreSystemLibrary::create());
  EXPECT_EQ(again->functionEntries().find("__get_tuple_element_7__")->second.type, &types[7]);
}

EvCell* record(std::initializer_list<std::pair<const char*, EvCell*>> fields) {
  auto* cell = new (FENU_Evaluator::allocateCells<1>())
      FENU_Evaluator::EvStaticRecordCell_v2(static_cast<uint16_t>(fields.size()));
  for (const auto& [name, value] : fields) cell->setElement(name, value);
  return cell;
}

// The function type lists only the record, yet two cells are filled in: the record first, then the
// field name. The result is a type variable, so one signature serves fields of different types.
EvCell* select(const CoreContext& context, EvCell* of, const char* field) {
  return context.call("__get_record_element__", "( RecordX[]['1] -> '2 )", {of, text(field)});
}

// r = {a: {b: {c: 5, d: "x"}}, e: 1}
EvCell* nested() {
  return record({{"a", record({{"b", record({{"c", integer(5)}, {"d", text("x")}})}})}, {"e", integer(1)}});
}

// Returns the message of the failure, after checking its code. If nothing is thrown, the text "no
// error" contains none of the bracketed names the callers search for, so their checks fail.
std::string failureOf(EvCell& cell) {
  try {
    cell.asInt();
  } catch (const FENU_Evaluator::EvException& e) {
    EXPECT_EQ(e.code, 2018);
    return e.what();
  }
  return "no error";
}

TEST(RecordElements, SelectionsWalkOnePathAndNameTheMissingField) {
  CoreContext context;
  Root e(select(context, nested(), "e"));
  EXPECT_EQ(e->asInt(), 1);
  // The innermost call is the first step of the path: a is selected from r, then b from that, then
  // c, which is 5.
  Root c(select(context, select(context, select(context, nested(), "a"), "b"), "c"));
  EXPECT_EQ(c->asInt(), 5);
  Root d(select(context, select(context, select(context, nested(), "a"), "b"), "d"));
  kvu::kvuStdString out;
  d->asString(out);
  EXPECT_EQ(out.str(), "x");
  // r.a.b.c equals c of the value of r.a.b.
  Root ab(select(context, select(context, nested(), "a"), "b"));
  // Here the path is cut in two: r.a.b is evaluated to a record value first, and c is then
  // selected from that value.
  Root abValue(ab->evaluateToNew());
  // The selection takes over its argument while abValue releases its own cell, so the value is
  // copied into a second one. afterCopy has to follow the raw copy before the new cell is used.
  EvCell* copy = EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), *abValue);
  copy->afterCopy();
  Root cOfValue(select(context, copy, "c"));
  EXPECT_EQ(cOfValue->asInt(), c->asInt());

  const std::size_t before = context.state().cellsInUse();
  // The first step is the one that fails, so the message must name x and not the b selected after
  // it.
  Root missingA(select(context, select(context, nested(), "x"), "b"));
  EXPECT_NE(failureOf(*missingA).find("[x]"), std::string::npos) << failureOf(*missingA);
  Root missingB(select(context, select(context, nested(), "a"), "y"));
  EXPECT_NE(failureOf(*missingB).find("[y]"), std::string::npos) << failureOf(*missingB);
  Root missing(select(context, nested(), "z"));
  EXPECT_NE(failureOf(*missing).find("Non-existing record attribute access [z]!"), std::string::npos);
  // The failed selections must leave no cell behind on the evaluation stack, although they ended
  // by an exception.
  EXPECT_EQ(context.state().cellsInUse(), before);
}

}  // namespace
