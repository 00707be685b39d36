#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace ogm {

// Runs call(context) with the stack pointer at top (rounded down to 16
// bytes) on the memory that starts at low, and comes back to the caller's
// stack. The sanitizers are told of both switches. A C++ exception that the
// call throws is caught on that stack and returned, to be raised again on
// the caller's; what is not one (the unwinding of a thread that is cancelled
// or exits) goes on down through the caller's frames.
std::exception_ptr runOnStack(std::byte* low, uintptr_t top, void (*call)(void*), void* context);

}  // namespace ogm
