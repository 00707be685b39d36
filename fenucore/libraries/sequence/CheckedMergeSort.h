#pragma once

// A stable merge sort for orders the program gives: every index it touches
// is bounded by the ends of its runs, never by what the order answered, so
// an order that contradicts itself (always true, random, inconsistent)
// still leaves a permutation of the items. When the order throws, the
// exception passes on and the items are some arrangement of values that
// were there (possibly with repeats): they are for discarding then.
#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace FENU_Libraries {

template <class T, class Less>
void checkedMergeSort(std::vector<T>& items, Less&& less) {
  static_assert(std::is_trivially_copyable_v<T>, "items are moved as plain values");
  constexpr std::size_t kRun = 16;
  const std::size_t n = items.size();
  if (n < 2) return;

  // Runs of kRun by insertion: item i moves down past the items before it
  // that it comes before, never below the run's start.
  for (std::size_t start = 0; start < n; start += kRun) {
    const std::size_t end = std::min(n, start + kRun);
    for (std::size_t i = start + 1; i < end; ++i) {
      const T x = items[i];
      std::size_t j = i;
      while (j > start && less(x, items[j - 1])) {
        items[j] = items[j - 1];
        --j;
      }
      items[j] = x;
    }
  }

  // Neighbouring runs merged into the other buffer, width doubling. Each
  // step takes one item from one run, so each run is read exactly once; a
  // right item goes first only when it comes strictly before the left one.
  std::vector<T> other(n);
  T* from = items.data();
  T* to = other.data();
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t start = 0; start < n; start += 2 * width) {
      const std::size_t middle = std::min(n, start + width);
      const std::size_t end = std::min(n, start + 2 * width);
      std::size_t left = start, right = middle, out = start;
      while (left < middle && right < end) to[out++] = less(from[right], from[left]) ? from[right++] : from[left++];
      while (left < middle) to[out++] = from[left++];
      while (right < end) to[out++] = from[right++];
    }
    std::swap(from, to);
  }
  if (from != items.data()) std::copy(from, from + n, items.data());
}

}  // namespace FENU_Libraries
