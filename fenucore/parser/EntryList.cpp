/*
 * Manages the storage behind a list of node pointers: two slots inside the object, and a heap
 * block once more are needed.
 */
#include "fenucore/parser/EntryList.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "fenucore/memory/SmallObjectPools.h"

namespace FENU_Parser {

EntryList::EntryList(std::size_t count) : inline_{nullptr, nullptr} {
  if (count > kInline) grow(count);
  std::fill_n(data(), count, nullptr);
  size_ = static_cast<uint32_t>(count);
}

EntryList::~EntryList() {
  if (capacity_ > kInline) ogm::freeSmallObject(heap_, capacity_ * sizeof(ExpressionImp*));
}

// The block is allocated before any member changes, so a throw leaves the list intact. heap_
// overlays inline_, so the entries must be copied out before heap_ is set.
void EntryList::grow(std::size_t count) {
  if (count > std::numeric_limits<uint32_t>::max() / 2) throw std::bad_alloc();
  const auto capacity = static_cast<uint32_t>(std::max<std::size_t>(count, std::size_t{capacity_} * 2));
  auto** block = static_cast<ExpressionImp**>(ogm::allocateSmallObject(capacity * sizeof(ExpressionImp*)));
  ExpressionImp** old = data();
  std::memcpy(block, old, size_ * sizeof(ExpressionImp*));
  if (capacity_ > kInline) ogm::freeSmallObject(old, capacity_ * sizeof(ExpressionImp*));
  heap_ = block;
  capacity_ = capacity;
}

}  // namespace FENU_Parser
