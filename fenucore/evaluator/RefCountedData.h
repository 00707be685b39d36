#pragma once

#include <atomic>
#include <cstdint>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvException.h"

namespace FENU_Evaluator {

// The base of every shared payload of a cell (lists, arrays, maps, queries,
// staged values, resources). Each holder owns one reference: a cell, an
// element that links the data, another data object, a copy on an evaluation
// stack, the thread's deferred-release list. A new object has none.
//
// The holder that gives back the last reference ends the object with
// releaseToPool, on its own thread: the object releases what it holds and
// its memory joins a pool of that thread.
class EvRefCountedDataBase {
 public:
  EvRefCountedDataBase(const EvRefCountedDataBase&) = delete;
  EvRefCountedDataBase& operator=(const EvRefCountedDataBase&) = delete;

  // Destroys what the data holds.
  virtual ~EvRefCountedDataBase();
  // The destructor body, then the memory back to the calling thread's pool
  // of the object's size.
  virtual void releaseToPool() = 0;

  void addReference() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  // True when this was the last reference: the caller then ends the object.
  bool dropReference() const noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  // Gives back one reference, ending the object with the last one.
  void releaseReference() {
    if (dropReference()) releaseToPool();
  }
  int32_t referenceCount() const noexcept { return count_.load(std::memory_order_relaxed); }
  // True when the caller's reference is the only one. The load acquires: a
  // holder that has let go of its reference on another thread did all its
  // reads of the object before, so the caller may then change the object.
  bool soleReference() const noexcept { return count_.load(std::memory_order_acquire) == 1; }

 protected:
  EvRefCountedDataBase() noexcept = default;

 private:
  mutable std::atomic<int32_t> count_{0};
};

// Keeps one more reference on data in the calling thread's deferred-release
// list, so that an element pointer into it stays valid after its holder's
// release: the reference lasts at least 512 and at most 1024 further
// deferrals of the thread, or until the thread ends.
void deferReleaseOf(EvRefCountedDataBase* data);

// The value cell over counted data D (derived from EvRefCountedDataBase):
// the class and a pointer to the data, on which the cell owns one reference.
// The pointer is null only in cells of the empty list.
template <class D>
class EvRefCountValueCell : public EvValueCell {
 public:
  D* data() const noexcept { return payloadPointer<D>(); }

  // The plain copy, not the virtual copyTo: evaluating an array gives an
  // array, only copyTo stages it.
  void evaluateTo(EvCell& out) override { rawCopy(&out, *this)->afterCopy(); }

  int64_t asInt() override { throw EvException(8, 11); }
  double asFloat() override { throw EvException(8, 12); }
  bool asBool() override { throw EvException(8, 13); }
  kvu::DateTime asDateTime() override { throw EvException(8, 14); }
  void asString(kvu::kvuStdString&) override { throw EvException(8, 15); }

  void destroy(bool freeObject) override {
    release();
    EvCell::destroy(freeObject);
  }
  void release() override {
    if (D* d = data()) d->releaseReference();
  }
  void afterCopy() override {
    if (D* d = data()) d->addReference();
  }
  void deferRelease() override {
    if (D* d = data()) deferReleaseOf(d);
  }
  void accept(AegVisitor& visitor) override { visitor.VisitRefCountValueCell(*this); }

 protected:
  // Takes one reference on data (none when null).
  explicit EvRefCountValueCell(D* data) noexcept {
    setPayloadPointer(data);
    if (data != nullptr) data->addReference();
  }
};

// Different classes order by their identities; only the sign counts.
inline int64_t cellClassOrder(const EvCell& a, const EvCell& b) noexcept {
  return static_cast<int64_t>(a.classIdentity() - b.classIdentity());
}

}  // namespace FENU_Evaluator
