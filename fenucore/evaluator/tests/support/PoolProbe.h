#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "fenucore/evaluator/EvCellMemoryPool.h"

namespace fenu_test {

namespace detail {

template <unsigned... I>
constexpr auto poolAllocators(std::integer_sequence<unsigned, I...>) {
  return std::array<void* (*)(), sizeof...(I)>{&FENU_Evaluator::allocateCells<I + 1>...};
}
template <unsigned... I>
constexpr auto poolFrees(std::integer_sequence<unsigned, I...>) {
  return std::array<void (*)(void*), sizeof...(I)>{&FENU_Evaluator::freeCells<I + 1>...};
}

}  // namespace detail

// A block from the calling thread's pool of the given number of cells (1 to
// 21), and one given back to it.
inline void* takeFromPool(unsigned cells) {
  static constexpr auto allocators = detail::poolAllocators(std::make_integer_sequence<unsigned, 21>());
  return allocators.at(cells - 1)();
}
inline void giveToPool(unsigned cells, void* block) {
  static constexpr auto frees = detail::poolFrees(std::make_integer_sequence<unsigned, 21>());
  frees.at(cells - 1)(block);
}

// The block the pool will hand out next (pools hand out the block given back
// last); the pool is left as it was.
inline void* nextOfPool(unsigned cells) {
  void* next = takeFromPool(cells);
  giveToPool(cells, next);
  return next;
}

// How many blocks of N cells the calling thread's pool has given out and not
// had back.
template <unsigned N>
uint64_t poolInUse() {
  const uint64_t* counters = FENU_Evaluator::threadCellPools()->pool<N>().getInfo().counters;
  return counters[1] - counters[2];
}

}  // namespace fenu_test
