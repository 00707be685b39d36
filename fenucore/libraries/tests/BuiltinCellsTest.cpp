// Built-in cells: the typed operations that follow from one computation,
// instances, copies, shared data and deep expressions.
#include "fenucore/libraries/BuiltinCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/evaluator/tests/support/KindRecorder.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/libraries/tests/NumberLimits.h"
#include "fenucore/libraries/tests/TestBuiltins.h"

namespace {

using FENU_Evaluator::EvBoolCell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvFloatCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvStringCell;
using namespace fenu_test;

// A new instance of T with its arguments set by fill.
template <class T>
EvCell* instance(const std::function<void(EvCell*)>& fill) {
  // The prototype lives on this function's stack and serves just to call newInstance(). It is
  // released before fill runs, so the arguments are built in the returned cell alone, which the
  // caller must release and free.
  T prototype;
  EvCell* cell = prototype.newInstance();
  prototype.release();
  // fill gets the address of the argument block and builds cells there with placement new: the
  // first argument at a, the second at a + 1. For a T without kSubCellCount the call is not
  // compiled, so such a type needs no subCells() and its fill is ignored.
  if constexpr (requires { T::kSubCellCount; }) fill(static_cast<T*>(cell)->subCells());
  return cell;
}

// Wraps one argument in the built-in of the wanted result kind. Any letter other than b, i or f
// gives the String built-in. fill refers to the local parameter, which is sound because instance()
// calls it before returning.
EvCell* unaryOver(char kind, EvCell* (*argument)(EvCell*)) {
  auto fill = [&](EvCell* a) { argument(a); };
  switch (kind) {
    case 'b': return instance<sopTestBool>(fill);
    case 'i': return instance<sopTestInt>(fill);
    case 'f': return instance<sopTestFloat>(fill);
    default: return instance<sopTestString>(fill);
  }
}

// One row: how to build the argument, and what the built-in around it must answer in each typed
// view.
struct Conversion {
  const char* name;
  char kind;  // the result kind of the built-in: b, i, f, s
  EvCell* (*argument)(EvCell*);
  int64_t asInt;
  double asFloat;
  bool asBool;
  const char* asString;
  // Days and hours of the date view. In a String row, -1 means that no date is checked; in the
  // other kinds it is a real expected day, as in FloatMinusHalf.
  int32_t day;
  unsigned hour;
};

using fenu_test::kInf;
using fenu_test::kMin;
using fenu_test::kNaN;

// A Float is cut toward zero for asInt but taken down to the lower day for the date: -0.25 gives
// Int 0, yet day -1 at hour 18, because -0.25 is -1 plus 0.75 of a day. asBool agrees with the cut
// value, so 0.5 is false and 1.5 is true. Floats too large for an Int give kMin, which is not zero
// and so true. Of the String rows, "T" and "true" are true, while "True" and "12abc" are false.
const Conversion kConversions[] = {
    {"BoolTrue", 'b', [](EvCell* a) -> EvCell* { return new (a) EvBoolCell(true); }, 1, 1.0, true, "1", 1, 0},
    {"BoolFalse", 'b', [](EvCell* a) -> EvCell* { return new (a) EvBoolCell(false); }, 0, 0.0, false, "0", 0, 0},
    {"IntNegative", 'i', [](EvCell* a) -> EvCell* { return new (a) EvIntegerCell(-5); }, -5, -5.0, true, "-5", -5, 0},
    {"IntDayFromLow32Bits", 'i', [](EvCell* a) -> EvCell* { return new (a) EvIntegerCell((int64_t{1} << 32) + 3); },
     (int64_t{1} << 32) + 3, 4294967299.0, true, "4294967299", 3, 0},
    {"FloatHalf", 'f', [](EvCell* a) -> EvCell* { return new (a) EvFloatCell(0.5); }, 0, 0.5, false, "0.5", 0, 12},
    {"FloatMinusHalf", 'f', [](EvCell* a) -> EvCell* { return new (a) EvFloatCell(-0.5); }, 0, -0.5, false, "-0.5",
     -1, 12},
    {"FloatOne", 'f', [](EvCell* a) -> EvCell* { return new (a) EvFloatCell(1.0); }, 1, 1.0, true, "1", 1, 0},
    {"FloatMinusOne", 'f', [](EvCell* a) -> EvCell* { return new (a) EvFloatCell(-1.0); }, -1, -1.0, true, "-1", -1,
     0},
    {"FloatOneAndHalf", 'f', [](EvCell* a) -> EvCell* { return new (a) EvFloatCell(1.5); }, 1, 1.5, true, "1.5", 1,
     12},
    {"FloatMinusQuarter", 'f', [](EvCell* a) -> EvCell* { return new (a) EvFloatCell(-0.25); }, 0, -0.25, false,
     "-0.25", -1, 18},
    {"FloatHuge", 'f', [](EvCell* a) -> EvCell* { return new (a) EvFloatCell(1e300); }, kMin, 1e300, true, "1e+300",
     0, 0},
    {"FloatTwoToThe63", 'f', [](EvCell* a) -> EvCell* { return new (a) EvFloatCell(9223372036854775808.0); }, kMin,
     9223372036854775808.0, true, "9223372036854775808", 0, 0},
    {"StringNumberThenLetters", 's', [](EvCell* a) -> EvCell* { return new (a) EvStringCell(std::string_view("12abc")); }, 12, 12.0,
     false, "12abc", -1, 0},
    {"StringT", 's', [](EvCell* a) -> EvCell* { return new (a) EvStringCell(std::string_view("T")); }, 0, 0.0, true, "T", -1, 0},
    {"StringTrue", 's', [](EvCell* a) -> EvCell* { return new (a) EvStringCell(std::string_view("true")); }, 0, 0.0, true, "true", -1,
     0},
    {"StringCapitalTrue", 's', [](EvCell* a) -> EvCell* { return new (a) EvStringCell(std::string_view("True")); }, 0, 0.0, false,
     "True", -1, 0},
};

class TypedConversions : public ::testing::TestWithParam<Conversion> {};

// One cell answers all the views in turn, so a view that disturbed the cell or its argument would
// show up in the checks after it.
TEST_P(TypedConversions, EachOperationConvertsTheOneResult) {
  const Conversion& c = GetParam();
  EvCell* cell = unaryOver(c.kind, c.argument);
  EXPECT_EQ(cell->asInt(), c.asInt);
  EXPECT_EQ(cell->asFloat(), c.asFloat);
  EXPECT_EQ(cell->asBool(), c.asBool);
  // The buffer starts with other text, so the comparison fails if asString appends instead of
  // replacing.
  kvu::kvuStdString text("old text");
  cell->asString(text);
  EXPECT_EQ(text.str(), c.asString);
  // Skips the date for a String row whose day is -1. A Bool, Int or Float row goes through
  // whatever its day is.
  if (c.day != -1 || c.kind != 's') {
    const kvu::DateTime date = cell->asDateTime();
    EXPECT_EQ(date.getDays(), c.day);
    EXPECT_EQ(date.hour(), c.hour);
    // The fractions in the table are quarters and halves of a day, that is whole hours, so nothing
    // may be left for minutes or milliseconds.
    EXPECT_EQ(date.minute(), 0u);
    EXPECT_EQ(date.millisecond(), 0u);
  }
  EvCell::releaseAndFree(cell);
}

// The row's name becomes the last part of the test name. GoogleTest needs these to be unique and
// made of letters, digits and underscores, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Builtins, TypedConversions, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// NaN could not pass the table's asFloat check, since it compares unequal even to itself, so these
// values are tested apart and without that view.
TEST(TypedConversions, NaNAndInfinitiesGiveTheSmallestIntAndTrue) {
  for (double x : {kNaN, kInf, -kInf}) {
    EvCell* cell = instance<sopTestFloat>([x](EvCell* a) { new (a) EvFloatCell(x); });
    EXPECT_EQ(cell->asInt(), kMin) << x;
    EXPECT_TRUE(cell->asBool()) << x;
    EXPECT_EQ(cell->asDateTime().hour(), 0u) << x;
    EvCell::releaseAndFree(cell);
  }
  // -2^63 is itself a valid Int, so this result is exact although it equals the answer for values
  // out of range.
  EXPECT_EQ(FENU_Libraries::doubleToInt(-9223372036854775808.0), kMin);
  EXPECT_EQ(FENU_Libraries::doubleToInt(-2.9), -2);
  // This is 2^63 - 1024, the largest double below 2^63. It must still convert exactly, which fixes
  // the upper edge of the range: the next double, 2^63, already gives kMin in the table.
  EXPECT_EQ(FENU_Libraries::doubleToInt(9223372036854774784.0), 9223372036854774784);
}

// Takes each cell through the three ways of evaluating it, into a new cell, into given storage and
// onto the evaluation stack, and expects the same text from all three. The active context supplies
// the stack.
TEST(TypedBuiltins, EvaluationGivesValueCellsOfTheResultKind) {
  ActiveContext context;
  struct Case {
    EvCell* cell;
    std::string text;  // the value cell's text
  };
  Case cases[] = {
      {instance<sopTestAnd>([](EvCell* a) {
         new (a) EvBoolCell(true);
         // An Int argument read as a Bool: 7 is not zero, so the conjunction is true.
         new (a + 1) EvIntegerCell(7);
       }),
       "true"},
      {instance<sopTestAdd>([](EvCell* a) {
         // The sum wraps around: INT64_MAX + 1 is INT64_MIN, and one more gives INT64_MIN + 1. An
         // addition that raised an error or stopped at the maximum would fail here.
         new (a) EvIntegerCell(INT64_MAX);
         new (a + 1) EvIntegerCell(2);
       }),
       std::to_string(INT64_MIN + 1)},
      {instance<sopTestFloatAdd>([](EvCell* a) {
         new (a) EvFloatCell(0.25);
         new (a + 1) EvIntegerCell(2);
       }),
       "2.25"},
      {instance<sopTestConcat>([](EvCell* a) {
         new (a) EvStringCell(std::string_view("ab"));
         // The Int is joined by its text, "12". The quotes in the expected 'ab12' come from
         // toText, not from the concatenation.
         new (a + 1) EvIntegerCell(12);
       }),
       "'ab12'"},
  };
  for (Case& c : cases) {
    EvCell* made = c.cell->evaluateToNew();
    kvu::kvuStdString text;
    made->toText(text, true);
    EXPECT_EQ(text.str(), c.text);
    // evaluateToNew hands over a cell of its own, so its memory is freed as well as its contents.
    EvCell::releaseAndFree(made);

    // Room for one cell on the native stack, aligned for it. The result written here is ended with
    // release() alone, because there is no allocated cell to free.
    alignas(EvCell) unsigned char storage[16];
    EvCell* written = reinterpret_cast<EvCell*>(storage);
    c.cell->evaluateTo(*written);
    written->toText(text, true);
    EXPECT_EQ(text.str(), c.text);
    written->release();

    const std::size_t before = context.state().cellsInUse();
    c.cell->evaluate();
    // Evaluation must leave exactly one more cell on the stack, the result. This is an ASSERT
    // because the next lines read and pop that top value.
    ASSERT_EQ(context.state().cellsInUse(), before + 1);
    context.state().topValue().toText(text, true);
    EXPECT_EQ(text.str(), c.text);
    context.state().popAndRelease();
    EvCell::releaseAndFree(c.cell);
  }
}

// An argument whose evaluation fails.
class FailingCell final : public EvCell {
 public:
  // The text view is the one that concat asks of its arguments, so overriding it is enough to make
  // each of the three evaluations below fail.
  void asString(kvu::kvuStdString&) override { throw std::runtime_error("argument failed"); }
};

// The first argument is valid and the second fails, so the error comes from within a computation
// that has an argument it can use.
TEST(TypedBuiltins, AnErrorInAnArgumentLeavesNoResult) {
  ActiveContext context;
  EvCell* cell = instance<sopTestConcat>([](EvCell* a) {
    new (a) EvStringCell(std::string_view("ab"));
    new (a + 1) FailingCell();
  });
  const std::size_t before = context.state().cellsInUse();
  {
    // The inner block ends the mark before cellsInUse() is compared, so the count is taken once
    // the mark is gone.
    FENU_Evaluator::EvaluationStackMark mark;
    EXPECT_THROW(cell->evaluate(), std::runtime_error);
    kvu::kvuStdString text("kept");
    EXPECT_THROW(cell->asString(text), std::runtime_error);
    // The exception leaves evaluateToNew before releaseAndFree is entered. The wrapping matters
    // only if no error comes: then the cell is freed and the test fails without a leak.
    EXPECT_THROW(EvCell::releaseAndFree(cell->evaluateToNew()), std::runtime_error);
  }
  EXPECT_EQ(context.state().cellsInUse(), before);
  EvCell::releaseAndFree(cell);
}

// Passed by address to registerLibraries as a factory. The signatures here must match the ones the
// catalog is asked for below, since a name is looked up together with its type.
FENU_Evaluator::LowLevelLibrary* createTestBuiltins() {
  return FENU_Evaluator::createLibrary<TestLibrary>([](TestLibrary& library) {
    library.registerFunction<sopTestAdd>("add", signature("( Int * Int -> Int )"), "Sum.");
    library.registerFunction<sopTestConcat>("concat", signature("( String * String -> String )"), "Concatenation.");
    library.registerFunction<sopTestCounter>("counter", signature("( -> Int )"), "A counter.");
  });
}

TEST(TypedBuiltins, InstancesFromTheCatalogAnswerTheirRegisteredType) {
  ActiveContext context;
  // Must come before the lookups: newFunctionCell can find these names only once the library is
  // registered.
  context.service->libraries().registerLibraries({createTestBuiltins});
  const FENU_Evaluator::UnifiedLibrary& catalog = context.service->libraries().catalog();
  struct Case {
    const char* name;
    const char* signature;
    const char* result;
  };
  for (const Case& c : {Case{"add", "( Int * Int -> Int )", "Int"},
                        Case{"concat", "( String * String -> String )", "String"}}) {
    EvCell* first = catalog.newFunctionCell(c.name, signature(c.signature));
    EvCell* second = catalog.newFunctionCell(c.name, signature(c.signature));
    ASSERT_NE(first, nullptr);
    FENU_DataTypes::DataType type;
    first->getDataType(type);
    EXPECT_EQ(type->GetText().str(), c.result);
    EXPECT_EQ(first->argumentCount(), 2);
    // Two instances of one function are different cells by identity even though neither has had an
    // argument set.
    EXPECT_NE(first->compareIdentity(*second), 0);
    EXPECT_EQ(first->compareIdentity(*first), 0);
    // Swapping the two sides must exactly negate the result, so the comparison can serve as an
    // ordering.
    EXPECT_EQ(first->compareIdentity(*second), -second->compareIdentity(*first));
    EvCell::releaseAndFree(first);
    EvCell::releaseAndFree(second);
  }
  // The counter keeps the cell defaults for its type: no block to look into.
  EvCell* counter = catalog.newFunctionCell("counter", signature("( -> Int )"));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->payload(), 0u);
  // The registration passed just a name, a type and a help text, so this answer has to come from
  // the cell type.
  EXPECT_TRUE(catalog.isRequestDependent("counter"));
  EvCell::releaseAndFree(counter);
}

TEST(Undeterministic, EveryOperationComputesAnew) {
  EvCell* cell = instance<sopTestCounter>([](EvCell*) {});
  // The count is static and shared by all counter cells. Without this reset the expected 1, 2, 3
  // and 4 would depend on which tests ran before.
  sopTestCounter::count = 0;
  EXPECT_EQ(cell->asInt(), 1);
  EXPECT_EQ(cell->asFloat(), 2.0);
  kvu::kvuStdString text;
  cell->asString(text);
  EXPECT_EQ(text.str(), "3");
  EvCell* made = cell->evaluateToNew();
  // The fourth computation happened in evaluateToNew. Its result is a plain value cell, so reading
  // it does not count again.
  EXPECT_EQ(made->asInt(), 4);
  EvCell::releaseAndFree(made);
  EXPECT_EQ(cell->argumentCount(), 0);
  EXPECT_EQ(cell->payload(), 0u);
  // Overrides the one visitor method of interest, so the recorded name shows that accept()
  // dispatched to it.
  struct Recorder : KindRecorder {
    void VisitUndeterministic(EvCell&) override { visited = "Undeterministic"; }
  } recorder;
  cell->accept(recorder);
  EXPECT_EQ(recorder.visited, "Undeterministic");
  // A copy is the same 16 bytes and owns nothing.
  alignas(EvCell) unsigned char storage[16];
  EvCell* copy = EvCell::rawCopy(storage, *cell);
  copy->afterCopy();
  EXPECT_EQ(copy->compareIdentity(*cell), 0);
  copy->release();
  EvCell::releaseAndFree(cell);
}

// Releases the two cells in both orders, because a block shared by mistake could go unnoticed in
// one of them.
TEST(TypedBuiltins, CopiesAreIndependentBothWays) {
  for (bool releaseOriginalFirst : {true, false}) {
    EvCell* original = instance<sopTestConcat>([](EvCell* a) {
      new (a) EvStringCell(std::string_view("left "));
      new (a + 1) EvStringCell(std::string_view("right"));
    });
    EvCell* copy = EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), *original);
    // rawCopy duplicates just the bytes, so until this call the copy still refers to the
    // original's argument block. afterCopy gives it a block of its own, as the next check shows;
    // releasing a raw copy without it would end the original's arguments.
    copy->afterCopy();
    EXPECT_NE(static_cast<sopTestConcat*>(copy)->subCells(), static_cast<sopTestConcat*>(original)->subCells());
    EXPECT_NE(copy->compareIdentity(*original), 0);
    EvCell* first = releaseOriginalFirst ? original : copy;
    EvCell* second = releaseOriginalFirst ? copy : original;
    EvCell::releaseAndFree(first);
    kvu::kvuStdString text;
    second->asString(text);
    EXPECT_EQ(text.str(), "left right");
    EvCell::releaseAndFree(second);
  }
}

// Shared data that records its end.
class SharedData final : public FENU_Evaluator::EvRefCountedDataBase {
 public:
  // Keeps a reference to the test's flag, so the flag must outlive the data.
  explicit SharedData(bool& ended) : ended_(ended) {}
  // Reached when the last reference is given up. The object deletes itself, so it must have been
  // made with new.
  void releaseToPool() override {
    ended_ = true;
    delete this;
  }

 private:
  bool& ended_;
};

class sopTestShared final : public FENU_Libraries::EvRefCountOperatorCell<1, SharedData> {
 public:
  // Answers the reference count, so that a test can read it through any copy. Needs setData()
  // first, as data() is null in a new instance.
  int64_t asInt() override { return data()->referenceCount(); }
};

TEST(RefCountOperatorCell, SharedDataLivesUntilTheLastCopyIsReleased) {
  for (bool releaseOriginalFirst : {true, false}) {
    bool ended = false;
    auto* original = static_cast<sopTestShared*>(instance<sopTestShared>([](EvCell* a) { new (a) EvIntegerCell(1); }));
    EXPECT_EQ(original->data(), nullptr);
    original->setData(new SharedData(ended));
    // The count is 1 with the cell as sole holder: setData took the object over and the test keeps
    // no reference.
    EXPECT_EQ(original->asInt(), 1);
    EvCell* copy = EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), *original);
    copy->afterCopy();
    // The copy shares the data but has its own argument block, so the count rises to 2 while the
    // subCells() addresses differ.
    EXPECT_EQ(static_cast<sopTestShared*>(copy)->data(), original->data());
    EXPECT_EQ(copy->asInt(), 2);
    EXPECT_NE(static_cast<sopTestShared*>(copy)->subCells(), original->subCells());
    EXPECT_NE(copy->compareIdentity(*original), 0);
    // A new instance shares nothing.
    EvCell* fresh = original->newInstance();
    EXPECT_EQ(static_cast<sopTestShared*>(fresh)->data(), nullptr);
    EvCell::releaseAndFree(fresh);

    EvCell* first = releaseOriginalFirst ? original : copy;
    EvCell* second = releaseOriginalFirst ? copy : original;
    EvCell::releaseAndFree(first);
    // The first release takes the count from 2 to 1 and must not end the data; the second takes it
    // to 0 and must.
    EXPECT_FALSE(ended);
    EXPECT_EQ(second->asInt(), 1);
    EvCell::releaseAndFree(second);
    EXPECT_TRUE(ended);
  }
}

TEST(RefCountOperatorCell, AFailedCopyGivesItsReferenceBack) {
  CountingCell::reset();
  bool ended = false;
  auto* cell = static_cast<sopTestShared*>(instance<sopTestShared>([](EvCell* a) { new (a) CountingCell(5); }));
  cell->setData(new SharedData(ended));
  // Set after the argument with the value 5 has been built, so the failure strikes when afterCopy
  // copies that argument.
  CountingCell::throwOnCopyOf = 5;
  alignas(EvCell) unsigned char storage[16];
  EvCell* copy = EvCell::rawCopy(storage, *cell);
  EXPECT_THROW(copy->afterCopy(), std::runtime_error);
  // Had the failed copy kept its reference, the count would be 2 and the data would outlive the
  // cell. The copy itself is not released, since its afterCopy did not complete.
  EXPECT_EQ(cell->data()->referenceCount(), 1);
  CountingCell::reset();
  EvCell::releaseAndFree(cell);
  EXPECT_TRUE(ended);
}

class sopTestMeta final : public FENU_Libraries::EvMetaOperatorCell<2> {};

TEST(MetaOperatorCell, IsAMetaFunctionWithItsArguments) {
  // No argument is set in either cell here; both must still answer these questions and be released
  // properly.
  EvCell* cell = instance<sopTestMeta>([](EvCell*) {});
  EXPECT_TRUE(cell->isMetaFunction());
  EXPECT_EQ(cell->argumentCount(), 2);
  EvCell* plain = instance<sopTestAdd>([](EvCell*) {});
  EXPECT_FALSE(plain->isMetaFunction());
  EvCell::releaseAndFree(cell);
  EvCell::releaseAndFree(plain);
}

// A chain add(add(... add(1, 1) ..., 1), 1) far deeper than a small native
// stack holds evaluates, copies and is released through new stack blocks.
TEST(TypedBuiltins, DeepExpressionsRunOnNewStackBlocks) {
  constexpr int kDepth = 100000;
  // Set by the last statement of the lambda, so it shows that the work on the other thread ran to
  // its end.
  bool done = false;
  ASSERT_TRUE(onSmallStackThread([&] {
    EvCell* root = instance<sopTestAdd>([](EvCell* a) {
      new (a) EvIntegerCell(1);
      new (a + 1) EvIntegerCell(1);
    });
    // Starts at 1 because root is already one addition. The chain then has kDepth additions over
    // kDepth + 1 ones, hence the expected 100001.
    for (int i = 1; i < kDepth; ++i) {
      // Fills the second argument only; the first is left open for the chain built so far.
      EvCell* parent = instance<sopTestAdd>([](EvCell* a) { new (a + 1) EvIntegerCell(1); });
      // Moves the chain into the open slot instead of copying it, which would cost a full walk in
      // each round. The old root pointer is not used afterwards.
      EvCell::moveTo(root, static_cast<sopTestAdd*>(parent)->subCell(0));
      root = parent;
    }
    EXPECT_EQ(root->asInt(), kDepth + 1);
    EXPECT_EQ(root->asFloat(), kDepth + 1.0);
    kvu::kvuStdString text;
    root->asString(text);
    EXPECT_EQ(text.str(), std::to_string(kDepth + 1));
    EvCell* copy = EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), *root);
    copy->afterCopy();
    EvCell::releaseAndFree(root);
    // The original chain is gone by now, so this also shows that the deep copy refers to nothing
    // in it.
    EXPECT_EQ(copy->asInt(), kDepth + 1);
    EvCell::releaseAndFree(copy);
    done = true;
  }));
  EXPECT_TRUE(done);
}

}  // namespace
