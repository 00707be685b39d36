#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Evaluator {

// The kind of every cell that owns sub-cells, as run-time type tests see it.
class EvClosureBaseCell : public EvCell {
 public:
  using EvCell::EvCell;
  ~EvClosureBaseCell() override;
};

static_assert(sizeof(EvClosureBaseCell) == 16);

// A cell that owns K sub-cells and E extra bytes in one block of the calling
// thread's pool of U = ceil((16 K + E) / 16) cells: sub-cell i at byte 16 i,
// then the extra bytes, which belong to the derived class. The payload is
// the block, or null once a derived class has given the block away.
//
// A copy (raw bytes, then afterCopy) gets a block of its own holding copies
// of the sub-cells; release gives up the sub-cells in ascending order and
// the block. Identity is EvCell's: the class, then the block's address, so
// a raw copy is the same closure and a deep copy another one.
//
// Sub-cells own what they hold and are reached recursively: a copy
// continues on a new stack block when the native stack runs low, release
// and destruction go through releaseSubCells, so that graphs of any depth
// can be copied and given up.
template <unsigned K, unsigned E>
class EvClosureCell : public EvClosureBaseCell {
 public:
  static constexpr unsigned kSubCellCount = K;
  static constexpr unsigned kExtraBytes = E;
  static constexpr unsigned kBlockCells = (16 * K + E + 15) / 16;
  static_assert(kBlockCells >= 1 && kBlockCells <= 21, "a closure block fits the pools of 1 to 21 cells");

  // A new block with K empty sub-cells (EvCell, payload 0); the extra bytes
  // are left for the derived class.
  EvClosureCell() {
    static_assert(sizeof(EvClosureCell) == 16);
    EvCell* block = static_cast<EvCell*>(allocateCells<kBlockCells>());
    for (unsigned i = 0; i < K; ++i) new (block + i) EvCell();
    setPayloadPointer(block);
  }

  EvCell* subCells() const noexcept { return payloadPointer<EvCell>(); }
  EvCell& subCell(unsigned i) const noexcept { return subCells()[i]; }
  std::byte* extraData() const noexcept { return payloadPointer<std::byte>() + 16 * K; }

  void destroy(bool freeObject) override {
    destroyClosure();
    if (freeObject) delete this;
  }

  void release() override { destroyClosure(); }

  void accept(AegVisitor& visitor) override { visitor.VisitClosureCell(*this); }

  // When a sub-cell's afterCopy fails, the copies already made are released,
  // the new block goes back and the payload stays on the old block; the
  // exception passes on. The extra bytes of the new block are not written.
  void afterCopy() override {
    if constexpr (K > 0) {
      EvCell* fresh = static_cast<EvCell*>(allocateCells<kBlockCells>());
      try {
        const EvCell* source = subCells();
        ogm::withStackSpace([&] { copyCells(source, fresh, K); });
      } catch (...) {
        freeCells<kBlockCells>(fresh);
        throw;
      }
      setPayloadPointer(fresh);
    }
  }

  int32_t argumentCount() override { return static_cast<int32_t>(K); }

 protected:
  // For derived classes that build the block themselves or not at all.
  struct NoBlock {};
  explicit EvClosureCell(NoBlock) noexcept {}

  // This level's destructor: with a block, its K sub-cells are released in
  // ascending order and it goes back to the calling thread's pool.
  void destroyClosure() noexcept {
    EvCell* block = subCells();
    if (block == nullptr) return;
    if constexpr (K > 0) releaseSubCells(block, K);
    freeCells<kBlockCells>(block);
  }

  using EvCell::setPayload;
  using EvCell::setPayloadPointer;
};

// The instances under the function cells are emitted once, with those cells
// (FunctionCellsShared.cpp); other instances are made where they are used.
#define FENU_CLOSURE_CELLS_0(X) \
  X(1, 0) X(2, 0) X(3, 0) X(4, 0) X(5, 0) X(6, 0) X(7, 0) X(8, 0) X(9, 0) X(10, 0) X(11, 0) X(12, 0) \
  X(13, 0) X(14, 0) X(15, 0) X(16, 0) X(17, 0)
#define FENU_CLOSURE_CELLS_4(X) \
  X(2, 4) X(3, 4) X(4, 4) X(5, 4) X(6, 4) X(7, 4) X(8, 4) X(9, 4) X(10, 4) X(11, 4) X(12, 4) X(13, 4) \
  X(14, 4) X(15, 4) X(16, 4) X(17, 4)
#define FENU_EXTERN_CLOSURE_CELL(K, E) extern template class EvClosureCell<K, E>;
FENU_CLOSURE_CELLS_0(FENU_EXTERN_CLOSURE_CELL)
FENU_CLOSURE_CELLS_4(FENU_EXTERN_CLOSURE_CELL)
#undef FENU_EXTERN_CLOSURE_CELL

}  // namespace FENU_Evaluator
