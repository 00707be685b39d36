// The graph visitor's defaults: every operation forwards along its chain
// to the operation a concrete visitor gives.
#include "fenucore/evaluator/AegVisitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/tests/TestCells.h"

namespace {

using FENU_Evaluator::AegVisitor;
using FENU_Evaluator::DefaultAegVisitor_Full;
using FENU_Evaluator::EvCell;
using fenu_test::PlainCell;

// Records each operation that runs ("Cell@target" when VisitCell gets the
// target cell), then does what the defaults do.
class Recorder : public DefaultAegVisitor_Full {
 public:
  // The target is compared by address and is never dereferenced here.
  explicit Recorder(const EvCell* target) : target_(target) {}

  // Ends the recorded chain, since it does not call the base class. The comparison is by address,
  // so "Cell@target" proves that this very cell was handed over, and not another cell with the
  // same payload.
  void VisitCell(EvCell& cell) override { note(&cell == target_ ? "Cell@target" : "Cell"); }
// The name is noted before the default runs, so the chain reads in forwarding order. The qualified
// call picks the default for this one operation. Whatever that default forwards to is a virtual
// call and lands in this class again, which is how SQLCommandCell leads to "SQLCommandCell
// TransactionCommandCell Cell".
#define RECORD(Name)                           \
  void Visit##Name(EvCell& cell) override {    \
    note(#Name);                               \
    DefaultAegVisitor_Full::Visit##Name(cell); \
  }
  RECORD(ReservedCell)
  RECORD(IndirectionCell)
  RECORD(ReferenceToUpdatableDynamicCell)
  RECORD(ReservedIndirectionA)
  RECORD(ReservedIndirectionB)
  RECORD(ReservedIndirectionC)
  RECORD(ArgumentCell)
  RECORD(CurriedArgumentCell)
  RECORD(MissingArgumentCell)
  RECORD(ExtendedArgumentCell)
  RECORD(ClosureCell)
  RECORD(FunctionCell)
  RECORD(DynamicFunctionCell)
  RECORD(PartialApplicationCell)
  RECORD(ReservedDynamicFunction)
  RECORD(CodeCell)
  RECORD(UniversalClosureCell)
  RECORD(NamedExpContextWrapper)
  RECORD(NamedExpFunctionContextWrapper)
  RECORD(StaticTupleCell)
  RECORD(StaticRecordCell)
  RECORD(UniversalClosureWithRefCountCell)
  RECORD(DynamicTupleCell)
  RECORD(DynamicRecordCell)
  RECORD(Undeterministic)
  RECORD(RecordAttributeUpdater)
  RECORD(TupleAttributeUpdater)
  RECORD(CachedFunctionCell)
  RECORD(FunctionReferenceCell)
  RECORD(NamedExpReferenceCell)
  RECORD(CachedNamedExpressionCell)
  RECORD(TransactionCommandCell)
  RECORD(SQLCommandCell)
  RECORD(RefCountValueCell)
  RECORD(BinaryFunctionCell)
  RECORD(ArrayCell)
  RECORD(ListCell)
  RECORD(QueryCell)
  RECORD(ReservedValueCellA)
  RECORD(ReservedValueCellB)
  RECORD(IntegerCell)
  RECORD(FloatCell)
  RECORD(BoolCell)
  RECORD(DateTimeCell)
  RECORD(StringCell)
#undef RECORD

  std::string chain;

 private:
  void note(const char* name) {
    // The separator goes in front of each name but the first, so the chain compares equal to the
    // table's text with no trailing space.
    if (!chain.empty()) chain += ' ';
    chain += name;
  }
  const EvCell* target_;
};

// Runs each listed operation once on a fresh recorder and compares the whole chain, so a default
// that forwards to the wrong operation, skips a step or passes on the wrong cell shows up as a
// different text.
TEST(AegVisitor, EveryDefaultForwardsAlongItsChain) {
  PlainCell target(1);
  // Indirections and references point at the target; a cached named
  // expression's block holds it in its second word.
  const uint64_t block[4] = {0, reinterpret_cast<uintptr_t>(&target), 0, 0};
  // These two cells differ in what their word points at: the target cell itself, or a block that
  // in turn holds the target's address.
  PlainCell referring(reinterpret_cast<uintptr_t>(&target));
  PlainCell cached(reinterpret_cast<uintptr_t>(block));
  // The member pointers are of the abstract visitor's type, but calling through them still
  // dispatches virtually, so the recorder's overrides run.
  struct Row {
    void (AegVisitor::*operation)(EvCell&);
    const char* chain;
  };
  // A chain ending in "Cell" means that the default passed on the cell it was given, here the
  // referring one. "Cell@target" means that it followed the reference first. CodeCell is the one
  // row that ends without reaching VisitCell.
  const Row rows[] = {
      {&AegVisitor::VisitReservedCell, "ReservedCell Cell"},
      {&AegVisitor::VisitIndirectionCell, "IndirectionCell Cell@target"},
      {&AegVisitor::VisitReferenceToUpdatableDynamicCell, "ReferenceToUpdatableDynamicCell IndirectionCell Cell@target"},
      {&AegVisitor::VisitReservedIndirectionA, "ReservedIndirectionA IndirectionCell Cell@target"},
      {&AegVisitor::VisitReservedIndirectionB, "ReservedIndirectionB IndirectionCell Cell@target"},
      {&AegVisitor::VisitReservedIndirectionC, "ReservedIndirectionC IndirectionCell Cell@target"},
      {&AegVisitor::VisitArgumentCell, "ArgumentCell Cell"},
      {&AegVisitor::VisitCurriedArgumentCell, "CurriedArgumentCell Cell"},
      {&AegVisitor::VisitMissingArgumentCell, "MissingArgumentCell Cell"},
      {&AegVisitor::VisitExtendedArgumentCell, "ExtendedArgumentCell Cell"},
      {&AegVisitor::VisitClosureCell, "ClosureCell Cell"},
      {&AegVisitor::VisitFunctionCell, "FunctionCell Cell"},
      {&AegVisitor::VisitDynamicFunctionCell, "DynamicFunctionCell Cell"},
      {&AegVisitor::VisitPartialApplicationCell, "PartialApplicationCell DynamicFunctionCell Cell"},
      {&AegVisitor::VisitReservedDynamicFunction, "ReservedDynamicFunction DynamicFunctionCell Cell"},
      {&AegVisitor::VisitCodeCell, "CodeCell"},
      {&AegVisitor::VisitUniversalClosureCell, "UniversalClosureCell ClosureCell Cell"},
      {&AegVisitor::VisitNamedExpContextWrapper, "NamedExpContextWrapper UniversalClosureCell ClosureCell Cell"},
      {&AegVisitor::VisitNamedExpFunctionContextWrapper, "NamedExpFunctionContextWrapper Cell"},
      {&AegVisitor::VisitStaticTupleCell, "StaticTupleCell Cell"},
      {&AegVisitor::VisitStaticRecordCell, "StaticRecordCell Cell"},
      {&AegVisitor::VisitUniversalClosureWithRefCountCell, "UniversalClosureWithRefCountCell UniversalClosureCell ClosureCell Cell"},
      {&AegVisitor::VisitDynamicTupleCell, "DynamicTupleCell Cell"},
      {&AegVisitor::VisitDynamicRecordCell, "DynamicRecordCell Cell"},
      {&AegVisitor::VisitUndeterministic, "Undeterministic ClosureCell Cell"},
      {&AegVisitor::VisitRecordAttributeUpdater, "RecordAttributeUpdater Cell"},
      {&AegVisitor::VisitTupleAttributeUpdater, "TupleAttributeUpdater Cell"},
      {&AegVisitor::VisitCachedFunctionCell, "CachedFunctionCell Cell"},
      {&AegVisitor::VisitFunctionReferenceCell, "FunctionReferenceCell Cell"},
      {&AegVisitor::VisitNamedExpReferenceCell, "NamedExpReferenceCell Cell@target"},
      {&AegVisitor::VisitCachedNamedExpressionCell, "CachedNamedExpressionCell Cell@target"},
      {&AegVisitor::VisitTransactionCommandCell, "TransactionCommandCell Cell"},
      {&AegVisitor::VisitSQLCommandCell, "SQLCommandCell TransactionCommandCell Cell"},
      {&AegVisitor::VisitRefCountValueCell, "RefCountValueCell Cell"},
      {&AegVisitor::VisitBinaryFunctionCell, "BinaryFunctionCell RefCountValueCell Cell"},
      {&AegVisitor::VisitArrayCell, "ArrayCell Cell"},
      {&AegVisitor::VisitListCell, "ListCell Cell"},
      {&AegVisitor::VisitQueryCell, "QueryCell Cell"},
      {&AegVisitor::VisitReservedValueCellA, "ReservedValueCellA RefCountValueCell Cell"},
      {&AegVisitor::VisitReservedValueCellB, "ReservedValueCellB RefCountValueCell Cell"},
      {&AegVisitor::VisitIntegerCell, "IntegerCell Cell"},
      {&AegVisitor::VisitFloatCell, "FloatCell Cell"},
      {&AegVisitor::VisitBoolCell, "BoolCell Cell"},
      {&AegVisitor::VisitDateTimeCell, "DateTimeCell Cell"},
      {&AegVisitor::VisitStringCell, "StringCell Cell"},
  };
  // A new recorder per row starts with an empty chain, so the names of one row cannot leak into
  // the next.
  for (const Row& row : rows) {
    Recorder visitor(&target);
    // The cached named expression is the one operation that goes through a block, so it gets the
    // cell pointing at the block. The other rows share the referring cell, whether or not they
    // follow it.
    EvCell& cell = row.operation == &AegVisitor::VisitCachedNamedExpressionCell ? cached : referring;
    (visitor.*row.operation)(cell);
    EXPECT_EQ(visitor.chain, row.chain);
  }
}

// Covers the two payloads that must not be followed: zero, and the cell's own address. In both
// cases the default has to hand the cell itself to VisitCell, without reading through null or
// going round in a circle.
TEST(AegVisitor, AReferenceToNothingOrToItselfIsVisitedAsAPlainCell) {
  PlainCell nothing(0);
  alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
  // The storage is declared first so that its address is known before the cell is built and can be
  // passed in as the payload, which makes the cell refer to itself.
  EvCell* itself = new (bytes) PlainCell(reinterpret_cast<uintptr_t>(bytes));
  // The cast gives both list elements the type EvCell*, since a braced list in a range-based for
  // needs a single element type.
  for (EvCell* cell : {static_cast<EvCell*>(&nothing), itself}) {
    // The recorder's target is the visited cell, so "Cell@target" here says that the cell was
    // passed on unchanged.
    Recorder visitor(cell);
    visitor.VisitIndirectionCell(*cell);
    EXPECT_EQ(visitor.chain, "IndirectionCell Cell@target");
    Recorder named(cell);
    named.VisitNamedExpReferenceCell(*cell);
    EXPECT_EQ(named.chain, "NamedExpReferenceCell Cell@target");
  }
  // For a cached named expression the zero payload stands where the block's address would be, so
  // there is no second word to read and the cell itself is visited.
  Recorder cached(&nothing);
  cached.VisitCachedNamedExpressionCell(nothing);
  EXPECT_EQ(cached.chain, "CachedNamedExpressionCell Cell@target");
}

// Goes through accept instead of calling an operation directly, which checks the cell's side of
// the double dispatch. The chain holds a single step, so accept picked VisitCell at once and
// passed the cell itself.
TEST(AegVisitor, APlainCellAcceptsWithVisitCell) {
  PlainCell cell(3);
  Recorder visitor(&cell);
  cell.accept(visitor);
  EXPECT_EQ(visitor.chain, "Cell@target");
}

}  // namespace
