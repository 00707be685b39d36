#pragma once

#include <cstdint>

#include "fenucore/evaluator/RefCountedData.h"

namespace FENU_Evaluator {

// The references that one thread keeps back for deferReleaseOf, given back
// in batches of 512: while one half fills, the other holds the previous
// 512, which are given back when the filling half is full and the older
// half is needed again. A reference thus outlives at least 512 and at most
// 1024 further deferrals. Made on the thread's first deferral, after the
// thread's cell pools, so that it ends (giving back everything it still
// holds) while those pools exist; a thread that never defers has none.
class DeferredReleaseList {
 public:
  static constexpr uint32_t kEntries = 1024;
  static constexpr uint32_t kHalf = 512;

  DeferredReleaseList() noexcept = default;
  // Gives back every reference still held.
  ~DeferredReleaseList();
  DeferredReleaseList(const DeferredReleaseList&) = delete;
  DeferredReleaseList& operator=(const DeferredReleaseList&) = delete;

  // Takes over the caller's reference on data.
  void add(EvRefCountedDataBase* data) {
    if (count_ == limit_) [[unlikely]] switchHalves();
    entries_[count_++] = data;
  }

  // The calling thread's list, made on first use.
  static DeferredReleaseList& forThread();

 private:
  void switchHalves();
  // Gives back the references of [from, to), in order; the next entry then
  // goes to from, and the half fills up to to.
  void flush(uint32_t from, uint32_t to);

  uint32_t count_ = 0;
  uint32_t limit_ = kHalf;
  bool fresh_ = true;  // the upper half has held nothing yet
  EvRefCountedDataBase* entries_[kEntries];
};

}  // namespace FENU_Evaluator
