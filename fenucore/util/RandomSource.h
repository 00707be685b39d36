#pragma once

namespace kvu {

// The next value in [0, 1) of the process-wide random source: one 32-bit
// Mersenne Twister with its default seed 5489, never reseeded, so that every
// process draws the same sequence (programs rely on it). The top 24 bits of
// the draw, times 2^-24. All threads share it under one mutex.
float randomUnitFloat();

}  // namespace kvu
