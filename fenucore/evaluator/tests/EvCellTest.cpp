// The cell protocol's defaults with small test cells: the invalid cell, the
// typed defaults, element access, order, texts, copies and the fills of
// sub-cell arrays; the evaluator's exception and messages.
#include "fenucore/evaluator/EvCell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PlainCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/types/DataType.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvException;
using FENU_Evaluator::EvInvalidCell;
using fenu_test::ActiveContext;
using fenu_test::ComputedCell;
using fenu_test::CountingCell;
using fenu_test::PlainCell;

class Protocol : public ::testing::Test {
 protected:
  // The counting cells log copies and releases in static lists, which would otherwise carry over
  // from the previous test.
  void SetUp() override { CountingCell::reset(); }
  // Provides the evaluation state that evaluate() pushes to. It lasts for one test.
  ActiveContext active;
};

// Runs f, which must throw an EvException, and returns it.
template <class F>
EvException thrownBy(F f) {
  try {
    f();
  } catch (const EvException& e) {
    // Returned by value, since the caught object ends with the handler. Exceptions of other
    // classes are not caught and pass through to the test.
    return e;
  }
  ADD_FAILURE() << "no EvException";
  // Reached when nothing was thrown: the failure is already recorded, and a value is still needed
  // for the caller's comparisons.
  return EvException(0, -1);
}

TEST_F(Protocol, APlainCellEvaluatesToAnInvalidCellWhoseEvaluationIsReportedAndThrown) {
  PlainCell plain;
  FENU_Evaluator::EvaluationState& state = active.state();
  const std::size_t before = state.cellsInUse();
  plain.evaluate();
  ASSERT_EQ(state.cellsInUse(), before + 1);
  EvCell& pushed = state.topValue();
  EXPECT_NE(dynamic_cast<EvInvalidCell*>(&pushed), nullptr);

  const EvException e = thrownBy([&] { pushed.evaluate(); });
  // Evaluator errors add 2000 to their number, so number 1 becomes 2001. A sub-code of -1 means
  // none and is left out of the details.
  EXPECT_EQ(e.code, 2001);
  EXPECT_EQ(e.subCode, -1);
  EXPECT_EQ(e.text.str(), "Error: Cell Evaluated!");
  EXPECT_EQ(e.details.str(), " [err 2001]");
  EXPECT_EQ(std::string(e.what()), "Error: Cell Evaluated! [err 2001]");
  // The reporter gets the bare text and a line feed, without the code in brackets.
  EXPECT_EQ(state.reporter()->lastError().str(), "Error: Cell Evaluated!\n");
  EXPECT_EQ(state.cellsInUse(), before + 1);  // nothing more was pushed
  state.popAndRelease();

  // The other two ways to an invalid cell, and its other two evaluations.
  alignas(EvCell) unsigned char out[16];
  plain.evaluateTo(*reinterpret_cast<EvCell*>(out));
  EvCell* invalid = std::launder(reinterpret_cast<EvCell*>(out));
  // An invalid cell carries its own address as payload, here the buffer and below the heap cell.
  EXPECT_EQ(invalid->payloadPointer<void>(), out);
  EXPECT_EQ(thrownBy([&] { invalid->evaluateToNew(); }).code, 2001);
  EvCell* fresh = plain.evaluateToNew();
  EXPECT_EQ(fresh->payloadPointer<EvCell>(), fresh);
  alignas(EvCell) unsigned char target[16];
  EXPECT_EQ(thrownBy([&] { fresh->evaluateTo(*reinterpret_cast<EvCell*>(target)); }).code, 2001);
  EvCell::releaseAndFree(fresh);
}

TEST(ProtocolWithoutState, AnInvalidCellThrowsWithoutReporting) {
  // This suite has no ActiveContext, so there is no reporter. The error must still be thrown when
  // nobody can be told about it.
  ASSERT_EQ(FENU_Evaluator::currentMessageReporter(), nullptr);
  EvInvalidCell invalid(nullptr);
  EXPECT_EQ(thrownBy([&] { invalid.evaluateToNew(); }).code, 2001);
  // Pushing needs an active state.
  EXPECT_THROW(PlainCell().evaluate(), std::logic_error);
}

TEST_F(Protocol, TypedDefaultsReadTheValuesPayloadAndGiveItsCellBackUnreleased) {
  EXPECT_EQ(ComputedCell(42).asInt(), 42);
  EXPECT_EQ(ComputedCell(42).applyAsInt(), 42);
  const double x = -2.5;
  uint64_t bits;
  // The payload holds raw bits, so -2.5 is handed over as its bit pattern and must come back
  // unchanged.
  std::memcpy(&bits, &x, 8);
  EXPECT_EQ(ComputedCell(bits).asFloat(), -2.5);
  EXPECT_EQ(ComputedCell(bits).applyAsFloat(), -2.5);
  // 0x100 is not zero, but its low byte is, so it reads as false; 0x101 has a low byte of 1 and
  // reads as true.
  EXPECT_FALSE(ComputedCell(0x100).asBool());  // the low byte decides
  EXPECT_TRUE(ComputedCell(0x101).applyAsBool());
  const kvu::DateTime when(kvu::DateTime::packDate(2026, 12, 15, 0), kvu::DateTime::packTime(22, 5, 0, 0));
  EXPECT_EQ(ComputedCell(when.toPacked()).asDateTime(), when);
  EXPECT_EQ(ComputedCell(when.toPacked()).applyAsDateTime(), when);
  // The typed reads free the value's cell without calling release(), which fits payloads that own
  // nothing.
  EXPECT_TRUE(CountingCell::releases.empty());
  // The value's cell went back to the thread's 16-byte pool.
  void* cell = FENU_Evaluator::allocateThreadCell();
  FENU_Evaluator::freeThreadCell(cell);
  EXPECT_EQ(ComputedCell(1).asInt(), 1);
  EXPECT_EQ(FENU_Evaluator::allocateThreadCell(), cell);
  FENU_Evaluator::freeThreadCell(cell);
}

TEST_F(Protocol, StringDefaultsCopyTheTextAndReleaseTheValue) {
  auto* body = kvu::kvuStdString::tBaseString::create("text");
  const auto address = reinterpret_cast<uintptr_t>(body);
  kvu::kvuStdString io("old");
  ComputedCell(address).asString(io);
  EXPECT_EQ(io.str(), "text");
  ComputedCell(address).applyAsString(io);
  EXPECT_EQ(io.str(), "text");
  // Unlike the typed reads above, a string value owns its body and is released once per call. The
  // counting cell merely logs this, so the body is still alive and is deleted by hand below.
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{address, address}));
  delete body;
}

TEST_F(Protocol, ElementsOfACellWhoseValueIsOfItsOwnClassAreRefused) {
  CountingCell value(3);
  CountingCell index(0);
  // Evaluating this cell gives another of the same class, so asking the result again would go
  // round in circles. The default stops with an error instead.
  const EvException e = thrownBy([&] { value.elementAt(index); });
  EXPECT_EQ(e.code, 2021);
  EXPECT_EQ(e.subCode, 1);
  EXPECT_EQ(e.details.str(), " [err 2021:1]");
  // The evaluated copy must be released on the error path too, or its share would be lost with the
  // exception.
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{3}));  // the copy was released
  // A computed value is asked in turn.
  EXPECT_EQ(thrownBy([&] { ComputedCell(4).elementAt(index); }).code, 2021);
  // The record and tuple defaults would ask the same value for ever.
  const EvException record = thrownBy([&] { value.pushRecordElement("a"); });
  EXPECT_EQ(record.code, 2017);
  EXPECT_EQ(record.subCode, 1);
  // The sub-code names the operation that failed: 1, 2 and 3 for the record operations under code
  // 2017, and 2 for the tuple one under code 2021, where 1 is element access.
  EXPECT_EQ(thrownBy([&] { value.pushRecordElementByPath({"a"}); }).subCode, 2);
  EXPECT_EQ(thrownBy([&] { value.withRecordElement(nullptr, 0, nullptr); }).subCode, 3);
  const EvException tuple = thrownBy([&] { value.withTupleElement(nullptr, 0, nullptr); });
  EXPECT_EQ(tuple.code, 2021);
  EXPECT_EQ(tuple.subCode, 2);
}

TEST_F(Protocol, CompareOrdersByClassThenByUnsignedPayload) {
  PlainCell plain(5);
  CountingCell counting(5);
  // Both payloads are 5, so the class alone decides. Which class comes first is not fixed, so the
  // checks ask for a difference, for opposite signs when the operands are swapped, and for
  // agreement between the two comparisons.
  const int64_t across = plain.compare(counting);
  EXPECT_NE(across, 0);
  EXPECT_EQ(across < 0, counting.compare(plain) > 0);
  EXPECT_EQ(plain.compareIdentity(counting) < 0, across < 0);
  EXPECT_EQ(counting.compareIdentity(plain), -plain.compareIdentity(counting));

  struct Case {
    uint64_t a, b;
    int sign;
  };
  // The third and fourth cases tell unsigned from signed order: read as signed, ~0 would be -1 and
  // sort below 1 and 0.
  for (const Case& c : {Case{5, 5, 0}, Case{1, 2, -1}, Case{~uint64_t{0}, 1, 1}, Case{0, ~uint64_t{0}, -1}}) {
    PlainCell a(c.a), b(c.b);
    const int64_t order = a.compare(b);
    // For compare() just the sign counts, so the result is reduced to -1, 0 or 1.
    // compareIdentity() is held to exactly these values.
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " " << c.b;
    EXPECT_EQ(a.compareIdentity(b), c.sign) << c.a << " " << c.b;
  }
}

// Shows the flag it was asked with.
class TextCell : public FENU_Evaluator::EvCell {
 public:
  // Overrides a single text method, so what the other forms print shows how their defaults call
  // it.
  void toText(kvu::kvuStdString& out, bool quoted) override { out = quoted ? "'q'" : "q"; }
};

TEST_F(Protocol, DefaultTexts) {
  // The payload is stored unsigned but printed signed, so 2^64 - 3 appears as -3.
  PlainCell plain(static_cast<uint64_t>(-3));
  kvu::kvuStdString text("replaced");
  plain.toText(text, false);
  EXPECT_EQ(text.str(), "*EvCell[" + std::to_string(plain.classIdentity()) + ":-3]*");
  TextCell cell;
  // The source text asks for the quoted form on its own account, whereas the short text passes on
  // the flag it was given.
  cell.toSourceText(text, 4);
  EXPECT_EQ(text.str(), "'q'");
  cell.toShortText(text, false);
  EXPECT_EQ(text.str(), "q");
  cell.toShortText(text, true);
  EXPECT_EQ(text.str(), "'q'");
}

TEST_F(Protocol, PlainAnswersOfTheDefaults) {
  PlainCell plain(9);
  EXPECT_EQ(plain.target(), &plain);
  EXPECT_EQ(plain.stagedValue(), &plain);
  // A plain cell has no way to duplicate itself and answers with null, so a caller of
  // newInstance() has to allow for that.
  EXPECT_EQ(plain.newInstance(), nullptr);
  EXPECT_EQ(plain.staticDataType(), &FENU_DataTypes::UndefinedDataType);
  FENU_DataTypes::DataType type;
  plain.getDataType(type);
  EXPECT_EQ(type.Get(), FENU_DataTypes::UndefinedDataType.Get());
  EXPECT_EQ(plain.argumentCount(), 0);
  EXPECT_TRUE(plain.isFrameIndependent());
  EXPECT_FALSE(plain.hasRecordElement("a"));
  for (bool answer : {plain.isString(), plain.isList(), plain.isStaged(), plain.isMetaFunction(),
                      plain.isFunctionCell(), plain.isReserved(), CountingCell(1).isReserved()})
    EXPECT_FALSE(answer);
  // A heap cell ends by destroy.
  EvCell* heap = new PlainCell(1);
  heap->destroy(true);
}

TEST_F(Protocol, ValueCellsEvaluateToCopiesThatOwnTheirShare) {
  CountingCell value(11);
  FENU_Evaluator::EvaluationState& state = active.state();
  value.evaluate();
  // The fix-up after a copy must run on the copy at its final address, here the top of the stack,
  // and not on the source or a temporary.
  EXPECT_EQ(CountingCell::copiedAt, (std::vector<const void*>{&state.topValue()}));
  EXPECT_EQ(state.topValue().payload(), 11u);
  state.popAndRelease();

  alignas(EvCell) unsigned char out[16];
  value.evaluateTo(*reinterpret_cast<EvCell*>(out));
  // Sixteen bytes are the whole cell, class pointer and payload, so equal bytes mean the same kind
  // and the same value.
  EXPECT_EQ(std::memcmp(out, &value, 16), 0);
  EXPECT_EQ(CountingCell::copiedAt.back(), out);
  EvCell* fresh = value.evaluateToNew();
  EXPECT_EQ(CountingCell::copiedAt.back(), fresh);
  EvCell::releaseAndFree(fresh);
  EXPECT_EQ(CountingCell::copies, (std::vector<uint64_t>{11, 11, 11}));
  // Three copies but two releases: the pushed cell and the heap cell were released, the one in the
  // local buffer was not.
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{11, 11}));

  // A failed copy is not pushed and costs no cell.
  CountingCell::throwOnCopyOf = 11;
  const std::size_t before = state.cellsInUse();
  EXPECT_THROW(value.evaluate(), std::runtime_error);
  EXPECT_EQ(state.cellsInUse(), before);
  // Finds the cell that evaluateToNew() will take next. When the copy throws, that cell must go
  // back to the pool, so the allocation below returns the same address.
  void* next = FENU_Evaluator::allocateThreadCell();
  FENU_Evaluator::freeThreadCell(next);
  EXPECT_THROW(value.evaluateToNew(), std::runtime_error);
  EXPECT_EQ(FENU_Evaluator::allocateThreadCell(), next);  // handed back
  FENU_Evaluator::freeThreadCell(next);
}

TEST_F(Protocol, MoveToHandsTheBytesOverWithoutRelease) {
  EvCell* cell = new (FENU_Evaluator::allocateThreadCell()) CountingCell(5);
  alignas(EvCell) unsigned char out[16];
  // Ownership moves with the bytes, which is why neither a copy nor a release is logged. The
  // source pointer must not be used or released after this.
  EvCell::moveTo(cell, *reinterpret_cast<EvCell*>(out));
  EXPECT_EQ(std::launder(reinterpret_cast<EvCell*>(out))->payload(), 5u);
  EXPECT_TRUE(CountingCell::releases.empty());
  EXPECT_TRUE(CountingCell::copies.empty());
}

TEST(Messages, EvaluationErrorsCarryTheirTextsAndCodes) {
  // The first argument picks the message and gives the code, 2000 + 4 = 2004; the text is placed
  // inside the message. The -1 leaves out the sub-code, while the next case shows 23 and 1 printed
  // as 2023:1.
  const EvException map(4, -1, "k");
  EXPECT_EQ(std::string(map.what()), "Wrong map index [k]! [err 2004]");
  const EvException parallel(23, 1, "boom");
  EXPECT_EQ(std::string(parallel.what()), "Error in parallel evaluation:\nboom [err 2023:1]");
  EXPECT_EQ(std::string(EvException(14, -1).what()),
            "Evaluation Context's Database Interface is not initialized! [err 2014]");
  // The plain code 9 has no text of its own.
  try {
    EvCell::throwUnsupportedEvaluation();
    FAIL();
  } catch (const EvException&) {
    FAIL() << "a plain kvu::Exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 9);
    EXPECT_EQ(e.subCode, 23);
    EXPECT_EQ(e.details.str(), " [err 9:23]");
  }
}

TEST(CellDescription, KindClassAndPayload) {
  // The kind is the known cell base the object derives from, or Unknown if there is none, followed
  // by the class name and the payload as a signed number.
  EXPECT_EQ(FENU_Evaluator::cellDescription(CountingCell(7)).str(), "EvValueCell - class fenu_test::CountingCell addr:7");
  EXPECT_EQ(FENU_Evaluator::cellDescription(PlainCell(static_cast<uint64_t>(-1))).str(),
            "Unknown - class fenu_test::PlainCell addr:-1");
}

// Fills of sub-cell arrays with counting cells.
class Fill : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingCell::reset();
    // A byte image of the sources, so that a fill which writes to them is noticed even if the
    // payloads still look right.
    std::memcpy(sourceBytes, source, sizeof source);
    destination = static_cast<EvCell*>(FENU_Evaluator::allocateCells<8>());
    // A pattern that no real cell has, which makes a slot the fill did not touch recognisable.
    std::memset(static_cast<void*>(destination), 0xAB, 8 * sizeof(EvCell));
  }
  // Gives back the storage without releasing the cells in it. That is enough here because counting
  // cells own nothing.
  void TearDown() override { FENU_Evaluator::freeCells<8>(destination); }

  bool copied(int i) const { return std::memcmp(&destination[i], &source[i], 16) == 0; }

  CountingCell source[8]{CountingCell(1), CountingCell(2), CountingCell(3), CountingCell(4),
                         CountingCell(5), CountingCell(6), CountingCell(7), CountingCell(8)};
  unsigned char sourceBytes[sizeof(source)];
  EvCell* destination = nullptr;
};

TEST_F(Fill, CopyCells8CopiesEveryCellAndFixesEachCopyInOrder) {
  FENU_Evaluator::copyCells8(source, destination);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(copied(i)) << i;
    // copiedAt holds the addresses in call order, so this checks the target and the sequence
    // together.
    EXPECT_EQ(CountingCell::copiedAt[i], &destination[i]);  // the copy, never the source
  }
  EXPECT_EQ(CountingCell::copies, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(std::memcmp(source, sourceBytes, sizeof source), 0);
}

TEST_F(Fill, CopyCells7LeavesTheEighthCellAlone) {
  FENU_Evaluator::copyCells7(source, destination);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(copied(i)) << i;
  unsigned char untouched[16];
  std::memset(untouched, 0xAB, 16);
  EXPECT_EQ(std::memcmp(&destination[7], untouched, 16), 0);
  EXPECT_EQ(CountingCell::copies.size(), 7u);
}

TEST_F(Fill, AFailedCopyReleasesTheCopiesAlreadyMadeLastFirst) {
  // The copy of the fifth cell fails after four are complete. Those four are released as 4, 3, 2,
  // 1; the failed one is not, because it never got its share, and the sources are left alone.
  CountingCell::throwOnCopyOf = 5;
  EXPECT_THROW(FENU_Evaluator::copyCells8(source, destination), std::runtime_error);
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{4, 3, 2, 1}));
  EXPECT_EQ(std::memcmp(source, sourceBytes, sizeof source), 0);
}

// Plain kinds are copied as their bytes and never released, the others
// still take both calls, in order: a mixed run under ASan.
TEST(PlainCells, MixedRunsCopyAndReleaseEachCellByItsKind) {
  using namespace FENU_Evaluator;
  CountingCell::reset();
  EvCell* run = static_cast<EvCell*>(allocateCells<7>());
  new (&run[0]) EvIntegerCell(-4);
  // The text is long enough to need a heap buffer, so a buffer shared by two cells would be freed
  // twice and caught.
  new (&run[1]) EvStringCell(std::string_view("a text longer than any small-string buffer"));
  new (&run[2]) CountingCell(1);
  new (&run[3]) EvFloatCell(2.5);
  new (&run[4]) EvBoolCell(true);
  new (&run[5]) EvCell();
  new (&run[6]) CountingCell(2);
  EvCell* copy = static_cast<EvCell*>(allocateCells<7>());
  copyCells(run, copy, 7);
  // Only the two counting cells log their copies. The string cell gets its own text as well, which
  // the reads after the release of the first run confirm.
  EXPECT_EQ(CountingCell::copies, (std::vector<uint64_t>{1, 2}));
  // The originals go first on purpose: the copy is read afterwards and must not depend on them.
  releaseSubCells(run, 7);  // the copy's string owns its own text
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(copy[0].asInt(), -4);
  kvu::kvuStdString text;
  copy[1].asString(text);
  EXPECT_EQ(text.str(), "a text longer than any small-string buffer");
  EXPECT_EQ(copy[3].asFloat(), 2.5);
  EXPECT_TRUE(copy[4].asBool());
  // A separate cell with the same number must be equal to the copy, so the comparison goes by kind
  // and value and not by address.
  EvIntegerCell same(-4);
  EXPECT_TRUE(PlainCells().equal(copy[0], same));
  EXPECT_FALSE(PlainCells().equal(copy[0], copy[3]));
  releaseSubCells(copy, 7);
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{1, 2, 1, 2}));
  // releaseSubCells ends the contents but keeps the storage, so the two blocks are returned
  // separately, by the size they were allocated with.
  freeCells<7>(run);
  freeCells<7>(copy);
}

// Texts are released in runs whose bodies go back in batches: runs longer
// than a batch, long texts with buffers of their own, other kinds and a
// lone text between the runs, and a body of another class, which keeps its
// own destructor (under ASan and LSan: nothing freed twice, nothing lost).
struct CountedBody : kvu::kvuStdString::tBaseString {
  using tBaseString::tBaseString;
  // The counter goes up when the virtual destructor runs. Freeing such a body as if it were a
  // plain one would skip this and leave the counter at zero.
  ~CountedBody() override { ++destroyed; }
  static inline int destroyed = 0;
};
static_assert(sizeof(CountedBody) == sizeof(kvu::kvuStdString::tBaseString));  // made by the body allocator

TEST(PlainCells, RunsOfTextsAreReleasedWithEveryOtherKind) {
  using namespace FENU_Evaluator;
  CountingCell::reset();
  CountedBody::destroyed = 0;
  constexpr std::size_t kCells = 150;
  // The vector owns just the bytes and knows nothing of the cells built in them, so
  // releaseSubCells is what ends them.
  std::vector<unsigned char> bytes(kCells * sizeof(EvCell));
  EvCell* block = reinterpret_cast<EvCell*>(bytes.data());
  const std::string longText(40, 'x');
  // Cells 70 and 72 cut the texts into a run of 70 (0 to 69), the single text at 71 and a run of
  // 77 (73 to 149). The special body at 100 sits inside the last run, and texts at indices
  // divisible by 3 are long.
  for (std::size_t i = 0; i < kCells; ++i) {
    if (i == 70)
      new (&block[i]) CountingCell(1);
    else if (i == 72)
      new (&block[i]) EvIntegerCell(7);  // the text at 71 stands alone
    else if (i == 100)
      new (&block[i]) EvStringCell(new CountedBody(longText));
    else
      new (&block[i]) EvStringCell(std::string_view(i % 3 == 0 ? longText : std::string(1, 'a')));
  }
  releaseSubCells(block, kCells);
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{1}));
  // Exactly one: zero would mean that the batch bypassed the destructor, and two that the body was
  // destroyed twice.
  EXPECT_EQ(CountedBody::destroyed, 1);
}

}  // namespace
