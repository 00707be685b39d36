#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "fenucore/memory/ExtendableStack.h"

namespace ogm {

// Runs f() and returns its result, on a new stack block when the caller's
// frame has passed the thread's low mark. Every recursive walk over trees
// and graphs enters its next level through this, so that the walk's depth is
// bounded by the extendable-stack limits (whose error is the clear one), not
// by the thread's native stack. The fast path is one compare; a thread
// without an ExtendableStack has a low mark of 0 and always runs f directly.
template <class F>
[[gnu::always_inline]] inline std::invoke_result_t<F&> withStackSpace(F&& f) {
  using Result = std::invoke_result_t<F&>;
  if (stackLowMarkPassed()) [[unlikely]] {
    if constexpr (std::is_reference_v<Result>) {
      // A block call hands back values: a reference travels as its address.
      return static_cast<Result>(
          *ExtendableStack::runOnNewBlock([&] { return std::addressof(f()); }));
    } else {
      return ExtendableStack::runOnNewBlock(f);
    }
  }
  return f();
}

}  // namespace ogm
