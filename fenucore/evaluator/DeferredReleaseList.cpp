#include "fenucore/evaluator/DeferredReleaseList.h"

#include <memory>

#include "fenucore/evaluator/EvCellMemoryPool.h"

namespace FENU_Evaluator {

namespace {

constinit thread_local DeferredReleaseList* tlsDeferredReleaseList = nullptr;

// Owns the thread's list. Made after the thread's cell pools, so C++ ends
// it before them: the references it gives back reach pools that still
// exist. The thread's pointer is cleared first, so nothing added while the
// list ends can land in it.
struct DeferredReleaseListOwner {
  std::unique_ptr<DeferredReleaseList> list = std::make_unique<DeferredReleaseList>();
  DeferredReleaseListOwner() { tlsDeferredReleaseList = list.get(); }
  ~DeferredReleaseListOwner() { tlsDeferredReleaseList = nullptr; }
};

[[gnu::noinline]] DeferredReleaseList& makeThreadList() {
  threadCellPools();
  static thread_local DeferredReleaseListOwner owner;
  return *owner.list;
}

}  // namespace

DeferredReleaseList::~DeferredReleaseList() {
  if (limit_ == kEntries) {
    flush(0, count_);
  } else {
    flush(0, count_);
    if (!fresh_) flush(kHalf, kEntries);
  }
}

void DeferredReleaseList::switchHalves() {
  if (limit_ == kEntries)
    flush(0, kHalf);
  else if (fresh_)
    count_ = kHalf, limit_ = kEntries;
  else
    flush(kHalf, kEntries);
  fresh_ = false;
}

void DeferredReleaseList::flush(uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) entries_[i]->releaseReference();
  count_ = from;
  limit_ = to;
}

DeferredReleaseList& DeferredReleaseList::forThread() {
  if (DeferredReleaseList* list = tlsDeferredReleaseList) [[likely]]
    return *list;
  return makeThreadList();
}

}  // namespace FENU_Evaluator
