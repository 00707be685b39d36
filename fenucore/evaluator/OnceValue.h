#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "fenucore/evaluator/EvCell.h"

namespace FENU_Evaluator {

// A value computed at most once at a time and kept once computed: the slot
// of a cached function's argument path and of a request-scoped named
// expression. States: 0 empty, 1 being computed by one thread, 2 done.
//
// Threads that find the slot being computed wait until it is done or empty
// again. A computation that throws empties the slot and wakes the waiters,
// so the next request computes; the exception reaches the computing caller.
// A thread that meets the slot it is computing itself (the computation
// needs its own value) computes uncached instead of waiting for itself.
class EvOnceValue {
 public:
  EvOnceValue() noexcept = default;
  EvOnceValue(const EvOnceValue&) = delete;
  EvOnceValue& operator=(const EvOnceValue&) = delete;

  // Releases the kept value, if any; nobody may use the slot any more.
  ~EvOnceValue() {
    if (state_.load(std::memory_order_acquire) == kDone) releaseSubCells(&value(), 1);
  }

  uint32_t state() const noexcept { return state_.load(std::memory_order_acquire); }

  // The value into out (holding nothing): a copy of the kept value, else
  // what compute(out) writes there, of which the slot keeps a copy. The
  // value is walked first, so that nothing kept still waits on lazy parts
  // (an open query cursor, say).
  template <class Compute>
  void valueTo(EvCell& out, Compute&& compute) {
    for (;;) {
      uint32_t seen = state_.load(std::memory_order_acquire);
      if (seen == kDone) {
        EvCell::rawCopy(&out, value())->afterCopy();
        return;
      }
      if (seen == kComputing) {
        if (computing_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
          compute(out);
          return;
        }
        state_.wait(kComputing, std::memory_order_acquire);
        continue;
      }
      if (!state_.compare_exchange_weak(seen, kComputing, std::memory_order_acq_rel)) continue;
      computing_.store(std::this_thread::get_id(), std::memory_order_relaxed);
      try {
        compute(out);
        try {
          out.walkComponents();
          EvCell::rawCopy(storage_, out)->afterCopy();
        } catch (...) {
          out.release();
          throw;
        }
      } catch (...) {
        finish(kEmpty);
        throw;
      }
      finish(kDone);
      return;
    }
  }

 private:
  static constexpr uint32_t kEmpty = 0, kComputing = 1, kDone = 2;

  EvCell& value() noexcept { return *std::launder(reinterpret_cast<EvCell*>(storage_)); }

  void finish(uint32_t state) noexcept {
    computing_.store(std::thread::id(), std::memory_order_relaxed);
    state_.store(state, std::memory_order_release);
    state_.notify_all();
  }

  std::atomic<uint32_t> state_{kEmpty};
  std::atomic<std::thread::id> computing_{};
  alignas(EvCell) unsigned char storage_[sizeof(EvCell)];
};

}  // namespace FENU_Evaluator
