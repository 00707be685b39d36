#pragma once

#include <cstddef>
#include <cstdint>

namespace kvu {

// The next value in [0, 1) of the process-wide random source: one 32-bit
// Mersenne Twister with its default seed 5489, so that every server process
// draws the same sequence (programs rely on it). The top 24 bits of the
// draw, times 2^-24. All threads share it under one mutex.
float randomUnitFloat();

// Restarts the random source from seed, under its mutex. The command-line
// host does it before each program run (and the tests); servers never do.
void reseedRandomSource(uint32_t seed);

// Fills out with size bytes from the kernel's cryptographically secure
// source (getrandom). For session ids, keys and anything else that must not
// be guessed. Up to 64 bytes come from what the process drew ahead; no
// byte is handed out twice, also not by a forked child and its parent.
// Throws std::system_error when the source fails.
void secureRandomBytes(void* out, std::size_t size);

}  // namespace kvu
