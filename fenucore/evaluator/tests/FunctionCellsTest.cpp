// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// Function cells: the life cycle of every kind by arity and policy, shared
// curried blocks, data types through the program's metadata, the
// factories, deep graphs and curried copies released on several threads.
#include "fenucore/evaluator/FunctionCells.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/CountingSubCell.h"
#include "fenucore/evaluator/tests/support/KindRecorder.h"
#include "fenucore/evaluator/tests/support/PoolProbe.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeCode.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using FENU_DataTypes::DataType;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvCurriedFunctionCell;
using FENU_Evaluator::StackPolicy_StackSaverOff;
using FENU_Evaluator::StackPolicy_StackSaverOn;
using fenu_test::CellStorage;
using fenu_test::CountingSubCell;
using fenu_test::nextOfPool;

// Lies above the argument ids 1 to 16, so the counters can tell the release of a body from that of
// an argument. The metadata test uses 41 for its second body.
constexpr uint64_t kBodyId = 40;

// The values index the tables names in kindName and visits in the life cycle test, so adding or
// reordering a kind means changing both tables in step.
enum class Kind { Function, TailCall, Dynamic, PartialApplication, Curried };

const char* kindName(Kind kind) {
  static constexpr const char* names[] = {"Function", "TailCall", "Dynamic", "PartialApplication", "Curried"};
  return names[static_cast<int>(kind)];
}

// The payload of a cell is the address of its block. Arguments sit at 0 to n - 1 and the body, or
// the function of a curried value, at n: with two arguments it is element 2.
EvCell* subCells(const EvCell& cell) { return cell.payloadPointer<EvCell>(); }

// Turns a run-time arity into a template argument through a table with one constructor per index
// of the sequence. The arity must be 1 to 16, because neither 0 nor 17 has an entry.
template <class P, unsigned... I>
EvCell* newCurriedCell(const EvCell& function, uint32_t arity, std::integer_sequence<unsigned, I...>) {
  using Construct = EvCell* (*)(void*, const EvCell&);
  static constexpr Construct constructors[] = {
      [](void* at, const EvCell& f) -> EvCell* { return new (at) EvCurriedFunctionCell<I + 1, P>(f); }...};
  // The cell is taken before the constructor runs, and the constructor can throw when the function
  // refuses to be copied. The handler returns the cell to its pool before passing the exception
  // on.
  void* cell = FENU_Evaluator::allocateThreadCell();
  try {
    return constructors[arity - 1](cell, function);
  } catch (...) {
    FENU_Evaluator::freeThreadCell(cell);
    throw;
  }
}

// A curried value of 1 to 16 held arguments in a pool cell.
template <class P>
EvCell* newCurriedCell(const EvCell& function, uint32_t arity) {
  return newCurriedCell<P>(function, arity, std::make_integer_sequence<unsigned, 16>());
}

// Builds a cell whose arguments are still to be filled in; makeFilledCell does that. For the
// curried kind n must be at least 1.
template <class P>
EvCell* makeCell(Kind kind, uint32_t n, const EvCell& body) {
  switch (kind) {
    case Kind::Function:
      return FENU_Evaluator::newFunctionCell<P>(body, n);
    case Kind::TailCall:
      return FENU_Evaluator::newTailCallFunctionCell<P>(body, n);
    case Kind::Dynamic:
      return FENU_Evaluator::newDynamicFunctionCell<P>(body, n);
    case Kind::PartialApplication: {
      // This factory takes no body, so the body is placed by hand behind the n arguments. The raw
      // copy is not followed by afterCopy, and the cell's own release later accounts for it.
      EvCell* cell = FENU_Evaluator::newPartialApplicationCell<P>(n);
      EvCell::rawCopy(subCells(*cell) + n, body);
      return cell;
    }
    case Kind::Curried:
      return newCurriedCell<P>(body, n);
  }
  // Reached only if kind holds a value outside the enumeration.
  return nullptr;
}

// A cell of the kind with arguments 1 .. n and the body kBodyId.
EvCell* makeFilledCell(Kind kind, uint32_t n, bool saverOn, const EvCell& body) {
  EvCell* cell = saverOn ? makeCell<StackPolicy_StackSaverOn>(kind, n, body)
                         : makeCell<StackPolicy_StackSaverOff>(kind, n, body);
  // The ids start at 1, so argument i is later looked up as 1 + i. Constructing in place writes
  // straight into the block without releasing what was there.
  for (uint32_t i = 0; i < n; ++i) new (subCells(*cell) + i) CountingSubCell(1 + i);
  return cell;
}

// The counters are static and shared by all tests, so they are reset on both sides of each one.
class FunctionCells : public ::testing::Test {
 protected:
  void SetUp() override { CountingSubCell::reset(); }
  void TearDown() override { CountingSubCell::reset(); }
};

// Builds each combination twice, ends it once by release and once by destroy, and then checks
// three things: how often each sub-cell was released, whether the body was released, and whether
// the block is back in its pool.
TEST_F(FunctionCells, EveryKindByArityAndPolicyLivesAndDiesAsItsKindSays) {
  const DataType& undefined = FENU_DataTypes::UndefinedDataType;
  for (Kind kind : {Kind::Function, Kind::TailCall, Kind::Dynamic, Kind::PartialApplication, Kind::Curried}) {
    for (uint32_t n : {0u, 1u, 2u, 15u, 16u}) {
      // Partial applications and curried values start at one argument, so arity 0 is skipped for
      // them.
      const bool hasArityZero = kind != Kind::PartialApplication && kind != Kind::Curried;
      if (n == 0 && !hasArityZero) continue;
      for (bool saverOn : {false, true}) {
        SCOPED_TRACE(std::string(kindName(kind)) + " N=" + std::to_string(n) + (saverOn ? " On" : " Off"));
        const bool curried = kind == Kind::Curried;
        // Functions and tail calls merely borrow their body and must leave it unreleased; the
        // other kinds release it together with their arguments.
        const bool ownsBody = kind != Kind::Function && kind != Kind::TailCall;
        // Pools are numbered by the cells in a block. Two arguments and a body need pool 3; a
        // curried block has one more cell for its shared data, so it comes from pool 4.
        const unsigned pool = curried ? n + 2 : n + 1;
        static const char* const visits[] = {"FunctionCell", "FunctionCell", "DynamicFunctionCell",
                                             "PartialApplicationCell", "ClosureCell"};
        CountingSubCell body(kBodyId);

        for (bool destroy : {false, true}) {
          // Placed inside the loop so that the release counts of the first round do not leak into
          // the second.
          CountingSubCell::reset();
          EvCell* cell = makeFilledCell(kind, n, saverOn, body);
          ASSERT_NE(cell, nullptr);
          // A curried value counts its function as well: two held arguments give 3.
          EXPECT_EQ(cell->argumentCount(), static_cast<int32_t>(curried ? n + 1 : n));
          EXPECT_EQ(cell->isFunctionCell(), !curried);
          EXPECT_EQ(fenu_test::visitedKind(*cell), visits[static_cast<int>(kind)]);

          DataType type;
          cell->getDataType(type);
          // No program metadata is active here, so the kinds that borrow their body report the
          // undefined type.
          EXPECT_EQ(type->GetTypeCode(), ownsBody ? FENU_DataTypes::tcMetaType : undefined->GetTypeCode());

          CellStorage storage;
          // The raw copy points to the same block as the original. For a curried value afterCopy
          // registers it as a holder; the other kinds throw, and the copy is then abandoned, since
          // releasing it would give up a block the original still uses.
          EvCell& copy = *EvCell::rawCopy(storage.bytes, *cell);
          if (curried) {
            copy.afterCopy();  // one more holder: its release gives up nothing
            copy.release();
            EXPECT_EQ(CountingSubCell::releases(), 0u);
          } else {
            try {
              copy.afterCopy();
              ADD_FAILURE() << "afterCopy accepted";
            } catch (const std::runtime_error& e) {
              EXPECT_STREQ(e.what(), "Not sure if we should ever be here...");
            }
          }

          // Read before the cell ends, because destroy can clear the payload.
          const void* block = subCells(*cell);
          if (destroy)
            cell->destroy(false);
          else
            cell->release();
          for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(CountingSubCell::releasesOf(1 + i), 1u) << i;
          EXPECT_EQ(CountingSubCell::releasesOf(kBodyId), ownsBody ? 1u : 0u);
          EXPECT_EQ(CountingSubCell::releases(), n + (ownsBody ? 1 : 0));
          // Pools hand out the cell returned last, so finding the block at the front proves it was
          // given back.
          EXPECT_EQ(nextOfPool(pool), block);
          // Neither release nor destroy(false) frees the cell itself, only what it holds.
          FENU_Evaluator::freeThreadCell(cell);
        }
      }
    }
  }
}

TEST_F(FunctionCells, DestroyWithTheObjectFreesTheHeapCellAndNeverTheBorrowedBody) {
  CountingSubCell body(kBodyId);
  // Comes from operator new rather than a pool, because destroy(true) deletes the object as well.
  // That is also why the block address is read first and no free follows.
  auto* cell = new FENU_Evaluator::EvTailCallFunctionCell<2, StackPolicy_StackSaverOff>(body);
  new (&cell->subCell(0)) CountingSubCell(1);
  const void* block = cell->subCells();
  cell->destroy(true);
  EXPECT_EQ(nextOfPool(3), block);
  EXPECT_EQ(CountingSubCell::releasesOf(1), 1u);
  EXPECT_EQ(CountingSubCell::releasesOf(kBodyId), 0u);
}

// Curried values: copies share one counted block.

using Curried2 = EvCurriedFunctionCell<2, StackPolicy_StackSaverOn>;

TEST_F(FunctionCells, CopiesOfACurriedValueShareItsBlockAndTheLastHolderReleasesIt) {
  CountingSubCell function(kBodyId);
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "release");
    CountingSubCell::reset();
    CellStorage first, second;
    auto& value = *new (first.bytes) Curried2(function);
    EXPECT_EQ(CountingSubCell::copiesOf(kBodyId), 1u);  // its own share of the function
    new (&value.subCell(0)) CountingSubCell(1);
    new (&value.subCell(1)) CountingSubCell(2);
    const void* block = value.subCells();

    // The raw copy alone leaves the count at 1; afterCopy raises it to 2. Skipping that call would
    // let the first release free the block under the other holder.
    auto& copy = static_cast<Curried2&>(*EvCell::rawCopy(second.bytes, value));
    copy.afterCopy();
    EXPECT_EQ(copy.subCells(), value.subCells());
    EXPECT_EQ(value.closureData().count.load(), 2u);
    EXPECT_EQ(copy.compareIdentity(value), 0);

    if (destroy) {
      value.destroy(false);
      EXPECT_EQ(value.payload(), 0u);  // only this holder forgot the block
    } else {
      value.release();
    }
    // The first holder to leave takes the count from 2 to 1 and touches no sub-cell, so the
    // remaining copy still reads argument 2.
    EXPECT_EQ(CountingSubCell::releases(), 0u);
    EXPECT_EQ(copy.closureData().count.load(), 1u);
    EXPECT_EQ(copy.subCell(1).payload(), 2u);

    if (destroy)
      copy.destroy(false);
    else
      copy.release();
    EXPECT_EQ(CountingSubCell::releasesOf(1), 1u);
    EXPECT_EQ(CountingSubCell::releasesOf(2), 1u);
    EXPECT_EQ(CountingSubCell::releasesOf(kBodyId), 1u);
    // Two arguments, the function and the shared data make a block of four cells.
    EXPECT_EQ(nextOfPool(4), block);
  }
}

TEST_F(FunctionCells, SeparateCurriedValuesWithEqualContentsAreDifferentIdentities) {
  CountingSubCell function(kBodyId);
  CellStorage a, b;
  auto& first = *new (a.bytes) Curried2(function);
  auto& second = *new (b.bytes) Curried2(function);
  // Copies of one value compare as 0 because they share a block. These two have separate blocks,
  // so the result is nonzero and changes sign when the operands are swapped.
  const int32_t order = first.compareIdentity(second);
  EXPECT_NE(order, 0);
  EXPECT_EQ(second.compareIdentity(first), -order);
  first.release();
  second.release();
}

TEST_F(FunctionCells, ACurriedValueBuiltFromItsOwnFunctionSubCellLeavesItAlone) {
  // The block the constructor will take, with a function already where
  // sub-cell 2 will be.
  auto* block = static_cast<EvCell*>(fenu_test::takeFromPool(4));
  new (block + 2) CountingSubCell(kBodyId);
  fenu_test::giveToPool(4, block);

  CellStorage storage;
  // Source and destination of the function are the same cell here, so the constructor must neither
  // copy nor release it.
  auto& value = *new (storage.bytes) Curried2(block[2]);
  ASSERT_EQ(value.subCells(), block);
  EXPECT_EQ(CountingSubCell::copiesOf(kBodyId), 0u);
  EXPECT_EQ(CountingSubCell::releases(), 0u);
  value.release();
  EXPECT_EQ(nextOfPool(4), block);
}

TEST_F(FunctionCells, ACurriedValueWhoseFunctionCannotBeCopiedGivesItsBlockBack) {
  CountingSubCell function(kBodyId);
  CountingSubCell::refuseCopyOf = kBodyId;
  const void* next = nextOfPool(4);
  CellStorage storage;
  EXPECT_THROW(new (storage.bytes) Curried2(function), std::runtime_error);
  // The same address at the front as before shows that the block taken by the constructor was
  // returned when the copy threw.
  EXPECT_EQ(nextOfPool(4), next);
  EXPECT_EQ(CountingSubCell::releases(), 0u);  // the refused copy owned nothing
}

// Nine holders exist at first: the original and eight copies. Once the original is released, each
// thread gives up one copy, and whichever comes last must release the sub-cells and take the block
// into its own pool.
TEST_F(FunctionCells, ThreadedCopiesOfOneCurriedValueReleasedAtOnceReleaseTheSubCellsOnce) {
  constexpr int kThreads = 8;
  using Curried3 = EvCurriedFunctionCell<3, StackPolicy_StackSaverOff>;
  CountingSubCell function(kBodyId);
  CellStorage original;
  auto& value = *new (original.bytes) Curried3(function);
  for (unsigned i = 0; i < 3; ++i) new (&value.subCell(i)) CountingSubCell(1 + i);
  const void* block = value.subCells();

  std::array<CellStorage, kThreads> copies;
  for (auto& copy : copies) EvCell::rawCopy(copy.bytes, value)->afterCopy();
  value.release();

  // Every thread has its pools before the releases and keeps them until all
  // have looked: the free cells of an ended thread go to the next one.
  std::latch start(kThreads), looked(kThreads);
  // Each thread writes its own element. A std::vector<bool> would pack the flags into shared words
  // and make these writes a data race.
  std::array<bool, kThreads> gotBlock{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Sets up this thread's pool before the latch opens, so that the releases run as close
      // together as possible.
      nextOfPool(5);
      start.arrive_and_wait();
      copies[t].cell().release();
      gotBlock[t] = nextOfPool(5) == block;  // only in the pool of the last holder
      looked.arrive_and_wait();
    });
  // After the joins, gotBlock and the counters can be read without further synchronisation.
  for (auto& thread : threads) thread.join();

  int owners = 0;
  for (bool got : gotBlock) owners += got ? 1 : 0;
  EXPECT_EQ(owners, 1);
  for (uint64_t id : {1u, 2u, 3u}) EXPECT_EQ(CountingSubCell::releasesOf(id), 1u) << id;
  EXPECT_EQ(CountingSubCell::releasesOf(kBodyId), 1u);
}

// Data types.

// Metadata that knows one graph cell, with the type of the given text.
class FakeMetaData : public FENU_Evaluator::ProgramMetaData::Imp {
 public:
  // Keeps a reference to the known cell and the bare text pointer, so both must outlive this
  // object.
  FakeMetaData(const EvCell& known, const char* typeText) : known_(known), typeText_(typeText) {}

  bool originDataType(EvCell& cell, DataType& out) override {
    // Compares class and payload, not addresses, because a call holds a raw copy of the body in
    // its block.
    if (!cell.sameClassAs(known_) || cell.payload() != known_.payload()) return false;
    out.assign(FENU_DataTypes::ParseDataType(typeText_));
    return true;
  }

 private:
  const EvCell& known_;
  const char* typeText_;
};

TEST_F(FunctionCells, ACallReportsTheResultTypeThatTheProgramRecordsForItsFunction) {
  CountingSubCell body(kBodyId), otherBody(kBodyId + 1);
  // Handed to the program context below, so the test does not delete it.
  auto* metaData = new FakeMetaData(body, "( Int * Int -> Bool )");
  EvCell* call = FENU_Evaluator::newFunctionCell<StackPolicy_StackSaverOff>(body, 2);
  EvCell* tailCall = FENU_Evaluator::newTailCallFunctionCell<StackPolicy_StackSaverOn>(body, 2);
  EvCell* unknown = FENU_Evaluator::newFunctionCell<StackPolicy_StackSaverOff>(otherBody, 2);

  auto typeText = [](EvCell& cell) {
    DataType type;
    cell.getDataType(type);
    return type->GetText().str();
  };
  const std::string undefinedText = FENU_DataTypes::UndefinedDataType->GetText().str();
  // The type is looked up at each query, not stored at construction: the same cell answers "Bool"
  // once metadata is active.
  EXPECT_EQ(typeText(*call), undefinedText);  // no metadata
  {
    fenu_test::ActiveContext active;
    FENU_Evaluator::setProgramMetaData(metaData);  // the active program context owns it
    EXPECT_EQ(typeText(*call), "Bool");
    EXPECT_EQ(typeText(*tailCall), "Bool");
    EXPECT_EQ(typeText(*unknown), undefinedText);

    DataType out;
    EXPECT_TRUE(FENU_Evaluator::getFunctionCellDataType(metaData, body, out));
    // out still carries the result of the successful lookup above, so this shows that a miss
    // resets it to the undefined type.
    EXPECT_FALSE(FENU_Evaluator::getFunctionCellDataType(metaData, otherBody, out));
    EXPECT_EQ(out.Get(), FENU_DataTypes::UndefinedDataType.Get());
    // The function is known but its type is not a function type. The lookup still returns true,
    // with an undefined result type.
    FakeMetaData notAFunction(body, "Int");
    EXPECT_TRUE(FENU_Evaluator::getFunctionCellDataType(&notAFunction, body, out));
    EXPECT_EQ(out.Get(), FENU_DataTypes::UndefinedDataType.Get());
  }
  // The metadata went away with the context at the end of the block.
  EXPECT_EQ(FENU_Evaluator::currentProgramMetaData(), nullptr);
  for (EvCell* cell : {call, tailCall, unknown}) EvCell::releaseAndFree(cell);
}

// Factories.

using Factory = EvCell* (*)(uint32_t arity, const EvCell& body);

// Lambdas without captures convert to plain function pointers, which gives all five factories one
// signature. The last two ignore the body.
template <class P>
std::vector<std::pair<const char*, Factory>> cellFactories() {
  return {
      {"function", [](uint32_t n, const EvCell& b) { return FENU_Evaluator::newFunctionCell<P>(b, n); }},
      {"tail call", [](uint32_t n, const EvCell& b) { return FENU_Evaluator::newTailCallFunctionCell<P>(b, n); }},
      {"dynamic", [](uint32_t n, const EvCell& b) { return FENU_Evaluator::newDynamicFunctionCell<P>(b, n); }},
      {"empty dynamic", [](uint32_t n, const EvCell&) { return FENU_Evaluator::newEmptyDynamicFunctionCell<P>(n); }},
      {"partial", [](uint32_t n, const EvCell&) { return FENU_Evaluator::newPartialApplicationCell<P>(n); }},
  };
}

TEST_F(FunctionCells, FactoriesRefuseAritiesOutOfRangeWithoutTouchingAPool) {
  CountingSubCell body(kBodyId);
  std::vector<std::pair<const char*, Factory>> all = cellFactories<StackPolicy_StackSaverOff>();
  for (auto& on : cellFactories<StackPolicy_StackSaverOn>()) all.push_back(on);
  const void* nextCell = nextOfPool(1);
  // Sixteen arguments and a body fill a block of 17 cells, the one needed by the largest arity
  // accepted.
  const void* nextBlock = nextOfPool(17);
  for (auto& [name, factory] : all) {
    SCOPED_TRACE(name);
    const bool partial = std::string(name) == "partial";
    // The largest value matters because arity + 1 wraps to 0 in 32 bits, so a check made after the
    // addition would let it through.
    for (uint32_t arity : {17u, 18u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(factory(arity, body), nullptr) << arity;
    EvCell* zero = factory(0, body);
    EXPECT_EQ(zero == nullptr, partial);
    // At arity 0 the cell and its block both come from pool 1. The block has to go back before the
    // cell, or the block would be at the front when the pool is checked below.
    if (zero != nullptr) EvCell::releaseAndFree(zero);
    EvCell* sixteen = factory(16, body);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_EQ(sixteen->argumentCount(), 16);
    EvCell::releaseAndFree(sixteen);
    EXPECT_EQ(nextOfPool(1), nextCell);
    EXPECT_EQ(nextOfPool(17), nextBlock);
  }
}

TEST_F(FunctionCells, ArityZeroTakesTheCellAndThenItsOneCellBlockFromPoolOne) {
  CountingSubCell body(kBodyId);
  // Fixes the order of the two front cells of pool 1: second becomes the function cell, and first
  // then serves as its block.
  void* first = fenu_test::takeFromPool(1);
  void* second = fenu_test::takeFromPool(1);
  fenu_test::giveToPool(1, first);
  fenu_test::giveToPool(1, second);  // handed out first
  EvCell* cell = FENU_Evaluator::newFunctionCell<StackPolicy_StackSaverOn>(body, 0);
  EXPECT_EQ(static_cast<void*>(cell), second);
  EXPECT_EQ(static_cast<void*>(subCells(*cell)), first);
  EXPECT_EQ(std::memcmp(subCells(*cell), &body, sizeof(EvCell)), 0);  // the body's two words
  EvCell::releaseAndFree(cell);
  EXPECT_EQ(CountingSubCell::releases(), 0u);
}

TEST_F(FunctionCells, BothPoliciesTakeTheSameCellsAndDifferOnlyInClass) {
  CountingSubCell body(kBodyId);
  for (Kind kind : {Kind::Function, Kind::TailCall, Kind::Dynamic, Kind::PartialApplication}) {
    SCOPED_TRACE(kindName(kind));
    // Three cells of 16 bytes: two arguments and the body.
    std::array<std::byte, 48> blocks[2];
    EvCell* cells[2];
    const void* blockAddresses[2];
    uintptr_t classes[2];
    std::string names[2];
    for (bool saverOn : {false, true}) {
      EvCell* cell = makeFilledCell(kind, 2, saverOn, body);
      cells[saverOn] = cell;
      blockAddresses[saverOn] = subCells(*cell);
      std::memcpy(blocks[saverOn].data(), subCells(*cell), 48);
      classes[saverOn] = cell->classIdentity();
      names[saverOn] = FENU_Evaluator::getCellClassName(*cell).str();
      // Freed before the next round, so the second policy finds the pools as the first did and
      // must receive the same addresses. Only the saved addresses and bytes are compared
      // afterwards.
      EvCell::releaseAndFree(cell);
    }
    EXPECT_EQ(cells[0], cells[1]);
    EXPECT_EQ(blockAddresses[0], blockAddresses[1]);
    EXPECT_EQ(blocks[0], blocks[1]);
    EXPECT_NE(classes[0], classes[1]);
    const std::size_t at = names[0].find("StackSaverOff");
    ASSERT_NE(at, std::string::npos) << names[0];
    // Replaces the 13 characters of "StackSaverOff"; the rest of both names must agree.
    EXPECT_EQ(names[0].replace(at, 13, "StackSaverOn"), names[1]);
  }
}

TEST_F(FunctionCells, AnEmptyDynamicCellFilledLaterEqualsOneBuiltWithItsBody) {
  CountingSubCell body(kBodyId);
  EvCell* filled = FENU_Evaluator::newEmptyDynamicFunctionCell<StackPolicy_StackSaverOff>(2);
  EvCell* built = FENU_Evaluator::newDynamicFunctionCell<StackPolicy_StackSaverOff>(body, 2);
  // Element 2 follows the two arguments and is where the body belongs.
  EvCell::rawCopy(subCells(*filled) + 2, body);
  for (EvCell* cell : {filled, built})
    for (unsigned i = 0; i < 2; ++i) new (subCells(*cell) + i) CountingSubCell(1 + i);
  EXPECT_TRUE(filled->sameClassAs(*built));
  EXPECT_EQ(std::memcmp(subCells(*filled), subCells(*built), 48), 0);
  EvCell::releaseAndFree(filled);
  EvCell::releaseAndFree(built);
  // Dynamic cells own their body, so each of the two releases it once.
  EXPECT_EQ(CountingSubCell::releasesOf(kBodyId), 2u);
}

TEST_F(FunctionCells, AGraphOfAHundredThousandNestedCallsIsDestroyedOnASmallStack) {
  // Static, so the lambda can use it without a capture even where the test macros bind it by
  // reference.
  static constexpr uint32_t kLevels = 100000;
  ASSERT_TRUE(fenu_test::onSmallStackThread([] {
    // Each level calls the function kBodyId with the level below as its
    // argument; the innermost argument is 1.
    CountingSubCell body(kBodyId);
    EvCell* top = new (FENU_Evaluator::allocateThreadCell()) CountingSubCell(1);
    for (uint32_t k = 0; k < kLevels; ++k) {
      EvCell* level = FENU_Evaluator::newDynamicFunctionCell<StackPolicy_StackSaverOn>(body, 1);
      // Hands the graph built so far to the new level as its argument 0; the old top pointer is
      // not used again.
      EvCell::moveTo(top, subCells(*level)[0]);
      top = level;
    }
    // Destroying one level leads to the next, so recursion would need a stack frame for each of
    // the 100000 levels. The test passes only if the stack depth stays bounded.
    top->destroy(false);
    FENU_Evaluator::freeThreadCell(top);
    // Every level owns its body, which gives 100000 releases, while the innermost argument is
    // released once.
    EXPECT_EQ(CountingSubCell::releasesOf(kBodyId), kLevels);
    EXPECT_EQ(CountingSubCell::releasesOf(1), 1u);
  }));
}

}  // namespace
