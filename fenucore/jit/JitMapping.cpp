/*
 * Keeps each thread's stack low mark and view arena, restoring both when a host call ends and the
 * mark after a stack switch.
 */
#include "fenucore/jit/JitMapping.h"

#include "fenucore/util/Exception.h"

namespace FENU_Jit {

constinit thread_local uintptr_t tStackLowMark __attribute__((tls_model("initial-exec"))) = 0;

CallArena& callArena() noexcept {
  static thread_local CallArena arena;
  return arena;
}

void throwEmptyArrayElement() { throw kvu::Exception("Empty array element requested!"); }

CallScope::CallScope() : savedMark_(tStackLowMark), arenaMark_(callArena().size()) {
  tStackLowMark = FENU_ExternLib::parentContext().threadStackLimit();
}

CallScope::~CallScope() {
  // Entered with 3 views held, a nested call shrinks the arena back to 3, so the outer call's
  // views stay valid.
  callArena().releaseFrom(arenaMark_);
  tStackLowMark = savedMark_;
}

void runWithNewStack(const std::function<void()>& call) {
  const uintptr_t saved = tStackLowMark;
  // Restoring in a destructor also covers a throwing call(); otherwise later checks would compare
  // the old stack with the new one's limit.
  struct Restore {
    uintptr_t mark;
    ~Restore() { tStackLowMark = mark; }
  } restore{saved};
  FENU_ExternLib::parentContext().runOnNewStack([&] {
    tStackLowMark = FENU_ExternLib::parentContext().threadStackLimit();
    call();
  });
}

}  // namespace FENU_Jit
