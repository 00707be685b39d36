#pragma once

#include <cstddef>
#include <new>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/RefCountedData.h"

namespace FENU_Evaluator {

// One held cell that owns what its payload holds, shared by the staged
// cells over it. 32 bytes from the thread's "Seq./Op. Pool 2".
class EvStagedData final : public EvRefCountedDataBase {
 public:
  static void* operator new(std::size_t) { return allocateCells<2>(); }
  static void operator delete(void* block) { freeCells<2>(block); }

  // The bytes of held move in: the caller forgets its source.
  explicit EvStagedData(const EvCell& held) noexcept { EvCell::rawCopy(held_, held); }
  // Releases the held cell.
  ~EvStagedData() override;
  void releaseToPool() override;

  EvCell* held() noexcept { return std::launder(reinterpret_cast<EvCell*>(held_)); }

 private:
  alignas(EvCell) std::byte held_[sizeof(EvCell)];
};

static_assert(sizeof(EvStagedData) <= 32, "staged data fits Seq./Op. Pool 2");

// A held copy of a value (an array, made by the array cells' copyTo).
// Readers that take an array or a staged array read stagedValue, which any
// other cell answers with itself.
class EvStagedCell final : public EvRefCountValueCell<EvStagedData> {
 public:
  // Takes one reference on data.
  explicit EvStagedCell(EvStagedData* data) noexcept : EvRefCountValueCell(data) {}

  // Writes into out (holding nothing) a staged cell over new staged data
  // whose held cell is a copy of value (16 bytes, then afterCopy).
  static void stage(const EvCell& value, EvCell& out);

  EvCell* stagedValue() override;
  bool isStaged() override;
  // The held cell's element, passed through.
  EvCell* elementAt(EvCell& index) override;
};

static_assert(sizeof(EvStagedCell) == 16 && alignof(EvStagedCell) == 8);

}  // namespace FENU_Evaluator
