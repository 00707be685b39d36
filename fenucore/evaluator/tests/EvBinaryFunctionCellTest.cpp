// Binary function cells over the entries of a loaded native module.
#include "fenucore/evaluator/EvBinaryFunctionCell.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <new>
#include <string>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/evaluator/tests/modules/BinaryModuleHost.h"
#include "fenucore/util/DynamicLibrary.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_DataTypes::DataType;
using FENU_Evaluator::BinaryFunctionEntry;
using FENU_Evaluator::EvBinaryFunctionCell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;
using fenu_test::signature;

// A string result that counts its releases.
class CountedString : public FENU_Evaluator::EvValueCell {
 public:
  // The new text body belongs to this cell through its payload, and release() below is the one
  // place that frees it.
  explicit CountedString(const char* text) { setPayloadPointer(new kvu::kvuStdString::tBaseString(text)); }
  void release() override {
    delete payloadPointer<kvu::kvuStdString::tBaseString>();
    // Clearing the payload makes a repeated release delete a null pointer, which does nothing,
    // while the counter still goes up. A double release therefore shows as a wrong count and not
    // as a crash.
    setPayload(0);
    ++releases;
  }
  // Static because these cells are made behind hostMakeString and released inside asString, where
  // a test holds no pointer to them. SetUp sets it back to zero.
  static inline int releases = 0;
};

// Placement new treats out as raw storage: whatever cell was there before is neither released nor
// destroyed.
void hostMakeInt(EvCell* out, int64_t value) { new (out) EvIntegerCell(value); }
void hostMakeString(EvCell* out, const char* text) { new (out) CountedString(text); }
int64_t hostAsInt(EvCell* cell) { return cell->asInt(); }

// The module, loaded once and bound to the host's functions.
class BinaryModule {
 public:
  // The function-local static loads the library on first use and keeps it until the process exits.
  // Cells hold bare entry addresses, so the library must outlive them.
  static BinaryModule& instance() {
    static BinaryModule module;
    return module;
  }

  BinaryFunctionEntry entry(const char* name) const {
    return reinterpret_cast<BinaryFunctionEntry>(library_->findSymbol(name));
  }

 private:
  BinaryModule() : library_(kvu::createDynamicLibrary()) {
    // A failure leaves the constructor quietly; the null check on moduleSubtract in SetUp is where
    // a missing module is reported. The allocator is shared before the module is initialised, so
    // it is in place before an entry makes a text.
    if (!library_->load(FENU_BINARY_TEST_MODULE) || !library_->shareStringAllocator()) return;
    // The table is static so that its address stays valid if the module keeps the pointer it gets
    // from init.
    static const fenu_test::BinaryModuleHost host{hostMakeInt, hostMakeString, hostAsInt};
    if (auto init = reinterpret_cast<fenu_test::InitBinaryModule>(library_->findSymbol("initBinaryModule")))
      init(&host);
  }

  std::unique_ptr<kvu::DynamicLibraryImp> library_;
};

class BinaryFunctionCell : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no cell is built over a null
    // entry.
    ASSERT_NE(module().entry("moduleSubtract"), nullptr) << "test module not loaded";
    CountedString::releases = 0;
  }

  static const BinaryModule& module() { return BinaryModule::instance(); }
  FENU_Evaluator::EvaluationState& state() { return context.state(); }

  // Pushes the Int arguments as the current frame.
  void pushFrame(std::initializer_list<int64_t> arguments) {
    // The arguments go on the stack first, in order, and pushFrame then turns the topmost ones
    // into the frame by their count. For {10, 3} the entry sees 10 as its first argument and 3 as
    // its second.
    for (int64_t value : arguments) state().pushMoved(EvIntegerCell(value));
    state().pushFrame(static_cast<uint32_t>(arguments.size()));
  }

  fenu_test::ActiveContext context;
  // Declared after context because it is built from the context's state. Members are destroyed in
  // reverse order, so the mark ends while that state still exists.
  FENU_Evaluator::EvaluationStackMark mark{context.state()};
};

TEST_F(BinaryFunctionCell, EveryEvaluatingOperationCallsTheEntryWithTheFrame) {
  EvCell* cell =
      FENU_Evaluator::newBinaryFunctionCell(module().entry("moduleSubtract"), signature("( Int * Int -> Int )"));
  pushFrame({10, 3});
  EXPECT_EQ(cell->asInt(), 7);
  // The result word is taken over as bits, not converted: the integer 7 becomes the double whose
  // bit pattern is 7, so the comparison goes through bit_cast.
  EXPECT_EQ(std::bit_cast<uint64_t>(cell->asFloat()), 7u);
  EXPECT_TRUE(cell->asBool());
  EXPECT_EQ(cell->asDateTime().toPacked(), 7u);

  EvCell* fresh = cell->evaluateToNew();
  EXPECT_EQ(fresh->asInt(), 7);
  EvCell::releaseAndFree(fresh);

  // evaluateTo builds a cell in raw storage, hence the alignment and the launder. The integer cell
  // made there owns nothing, so it needs no release.
  alignas(16) unsigned char out[16];
  cell->evaluateTo(*reinterpret_cast<EvCell*>(out));
  EXPECT_EQ(std::launder(reinterpret_cast<EvCell*>(out))->asInt(), 7);

  // evaluate() must add one cell to the stack. That cell lies above the arguments and is popped
  // before popFrame.
  const std::size_t before = state().cellsInUse();
  cell->evaluate();
  ASSERT_EQ(state().cellsInUse(), before + 1);
  EXPECT_EQ(state().topValue().asInt(), 7);
  state().popAndRelease();
  state().popFrame();

  // Zero is false over the whole word.
  pushFrame({int64_t{1} << 40, int64_t{1} << 40});
  EXPECT_FALSE(cell->asBool());
  pushFrame({0, int64_t{1} << 40});
  // 0 - 2^40 is not zero, yet its low 32 bits are. A check of the low byte or low half alone would
  // wrongly give false.
  EXPECT_TRUE(cell->asBool());
  state().popFrame();
  state().popFrame();
  EvCell::releaseAndFree(cell);
}

TEST_F(BinaryFunctionCell, AnEntryWithoutArgumentsGetsTheCurrentArgumentBase) {
  EvCell* cell = FENU_Evaluator::newBinaryFunctionCell(module().entry("moduleArgumentBase"), signature("( -> Int )"));
  pushFrame({1, 2});
  pushFrame({});
  // With no arguments to point at, the entry still gets the base of the current frame, here the
  // empty one. After popFrame the same cell must report the outer frame's base.
  EXPECT_EQ(cell->asInt(), static_cast<int64_t>(reinterpret_cast<uintptr_t>(state().argumentBase())));
  state().popFrame();
  EXPECT_EQ(cell->asInt(), static_cast<int64_t>(reinterpret_cast<uintptr_t>(state().argumentBase())));
  state().popFrame();
  EvCell::releaseAndFree(cell);
}

TEST_F(BinaryFunctionCell, ACopyOutlivesTheFirstHolderWithItsOwnBinding) {
  const DataType& concrete = signature("( Int * Int -> Int )");
  // Later counts are compared with this starting value, since the signature may already have other
  // holders.
  const int32_t references = concrete->GetRefCount();
  EvCell* first = FENU_Evaluator::newBinaryFunctionCell(module().entry("moduleSubtract"), concrete);
  EXPECT_EQ(concrete->GetRefCount(), references + 1);
  EvCell* copy = first->newInstance();
  EXPECT_EQ(concrete->GetRefCount(), references + 2);
  const auto& firstBinding = static_cast<EvBinaryFunctionCell*>(first)->binding();
  const auto& copyBinding = static_cast<EvBinaryFunctionCell*>(copy)->binding();
  // The bindings are separate objects with the same entry, so releasing the first cell cannot take
  // the binding away from the copy.
  EXPECT_NE(&firstBinding, &copyBinding);
  EXPECT_EQ(copyBinding.entry, firstBinding.entry);
  EvCell::releaseAndFree(first);

  pushFrame({5, 8});
  EXPECT_EQ(copy->asInt(), -3);
  state().popFrame();

  // A raw copy repaired by afterCopy is a holder too.
  alignas(16) unsigned char raw[16];
  copy->copyTo(*reinterpret_cast<EvCell*>(raw));
  EvCell::releaseAndFree(copy);
  EvCell* second = std::launder(reinterpret_cast<EvCell*>(raw));
  pushFrame({2, 1});
  EXPECT_EQ(second->asInt(), 1);
  state().popFrame();
  // The cell lives in a local buffer, so it is released but not handed to a pool. With that, the
  // last of the three references is returned.
  second->release();
  EXPECT_EQ(concrete->GetRefCount(), references);

  // A polymorphic type is cloned for each binding.
  const DataType& polymorphic = signature("( '1 * '1 -> '1 )");
  EvCell* generic = FENU_Evaluator::newBinaryFunctionCell(module().entry("moduleSubtract"), polymorphic);
  // The binding points to a clone, so the shared polymorphic signature gains no reference.
  EXPECT_NE(static_cast<EvBinaryFunctionCell*>(generic)->binding().type, polymorphic.Get());
  EXPECT_EQ(polymorphic->GetRefCount(), 1);
  EvCell::releaseAndFree(generic);
}

TEST_F(BinaryFunctionCell, AsStringReleasesTheResultOnce) {
  EvCell* cell = FENU_Evaluator::newBinaryFunctionCell(module().entry("moduleGreeting"), signature("( -> String )"));
  pushFrame({});
  kvu::kvuStdString text("previous text");
  cell->asString(text);
  EXPECT_EQ(text.str(), "Hello from the module");
  EXPECT_EQ(CountedString::releases, 1);
  cell->asString(text);
  EXPECT_EQ(text.str(), "Hello from the module");
  EXPECT_EQ(CountedString::releases, 2);
  state().popFrame();
  EvCell::releaseAndFree(cell);
}

TEST_F(BinaryFunctionCell, AModuleExceptionReachesTheHostIntact) {
  EvCell* cell = FENU_Evaluator::newBinaryFunctionCell(module().entry("moduleFail"), signature("( Int -> Int )"));
  pushFrame({3});
  for (int operation = 0; operation < 3; ++operation) {
    try {
      if (operation == 0) cell->asInt();
      if (operation == 1) cell->evaluate();
      // evaluateToNew throws before releaseAndFree is reached; the outer call would free the cell
      // if no exception came. The one frame serves the three operations, so a throw must leave it
      // in place.
      if (operation == 2) EvCell::releaseAndFree(cell->evaluateToNew());
      ADD_FAILURE() << "no exception from operation " << operation;
    } catch (const kvu::Exception& e) {
      EXPECT_EQ(e.code, 77);
      EXPECT_EQ(e.subCode, 3);
      EXPECT_EQ(e.text.str(), "Module failure");
      EXPECT_STREQ(e.what(), "Module failure [err 77:3]");
    }
  }
  state().popFrame();
  EvCell::releaseAndFree(cell);
}

class BinaryVisitor : public FENU_Evaluator::DefaultAegVisitor_Full {
 public:
  // The fallback records a different word, so an accept() that ended here would be noticed.
  void VisitCell(EvCell&) override { visited = "Cell"; }
  void VisitBinaryFunctionCell(EvCell&) override { visited = "BinaryFunctionCell"; }
  std::string visited;
};

TEST_F(BinaryFunctionCell, IsVisitedAsItselfAndHasNoTypeOfItsOwn) {
  EvCell* cell =
      FENU_Evaluator::newBinaryFunctionCell(module().entry("moduleSubtract"), signature("( Int * Int -> Int )"));
  BinaryVisitor visitor;
  cell->accept(visitor);
  EXPECT_EQ(visitor.visited, "BinaryFunctionCell");
  // Starting from Int shows that getDataType really overwrites its argument with the undefined
  // type.
  DataType out = signature("Int");
  cell->getDataType(out);
  EXPECT_EQ(out.Get(), FENU_DataTypes::UndefinedDataType.Get());
  EXPECT_TRUE(cell->isFrameIndependent());
  EvCell::releaseAndFree(cell);
}

}  // namespace
