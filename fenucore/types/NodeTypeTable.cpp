/*
 * Maps expression nodes to type handles by linear probing over raw slots, in which a null node
 * marks a slot without a handle. Single entries cannot be removed, so a probe may stop at the
 * first empty slot. An insertion looks the node up first and grows the table before it chooses a
 * slot.
 */
#include "fenucore/types/NodeTypeTable.h"

#include <memory>
#include <new>

namespace FENU_DataTypes {

namespace {

std::allocator<unsigned char> slotAllocator;

}  // namespace

// Nodes are allocated at least 8 bytes apart: the low bits say little, the
// multiplication spreads the rest over the high ones.
std::size_t NodeTypeTable::indexOf(Node node) const {
  const auto bits = reinterpret_cast<std::uintptr_t>(node);
  // The product wraps at 64 bits and its upper half is taken. The mask stands for a modulo only
  // because the capacity is a power of two.
  return static_cast<std::size_t>((bits >> 3) * UINT64_C(0x9E3779B97F4A7C15) >> 32) & (capacity_ - 1);
}

DataType* NodeTypeTable::find(Node node) const {
  // Also covers the table not made yet, where slots_ is null. Otherwise the probe ends, because
  // the load limit keeps empty slots.
  if (size_ == 0) return nullptr;
  for (std::size_t i = indexOf(node);; i = (i + 1) & (capacity_ - 1)) {
    if (slots_[i].node == node) return &slots_[i].type();
    if (slots_[i].node == nullptr) return nullptr;
  }
}

DataType& NodeTypeTable::emplace(Node node) {
  if (DataType* found = find(node)) return *found;
  // Growing comes before the index is computed, since the mask changes with the capacity. With 32
  // slots the 24th entry still fits (96 > 96 fails) and the 25th doubles the table (100 > 96).
  if (4 * (size_ + 1) > 3 * capacity_) grow();
  std::size_t i = indexOf(node);
  while (slots_[i].node != nullptr) i = (i + 1) & (capacity_ - 1);
  slots_[i].node = node;
  ++size_;
  return *new (slots_[i].storage) DataType();
}

void NodeTypeTable::grow() {
  Slot* old = slots_;
  const std::size_t oldCapacity = capacity_;
  const std::size_t capacity = oldCapacity == 0 ? kFirstCapacity : 2 * oldCapacity;
  auto* fresh = reinterpret_cast<Slot*>(slotAllocator.allocate(capacity * sizeof(Slot)));
  for (std::size_t i = 0; i < capacity; ++i) fresh[i].node = nullptr;
  slots_ = fresh;
  capacity_ = capacity;
  // Handles move as the bare pointers they are: each keeps its reference.
  for (std::size_t i = 0; i < oldCapacity; ++i) {
    if (old[i].node == nullptr) continue;
    std::size_t j = indexOf(old[i].node);
    while (fresh[j].node != nullptr) j = (j + 1) & (capacity - 1);
    fresh[j].node = old[i].node;
    new (fresh[j].storage) DataType(old[i].type().Get());
  }
  // The old handles are not destroyed: that would release references which the new slots now hold.
  if (old != nullptr) slotAllocator.deallocate(reinterpret_cast<unsigned char*>(old), oldCapacity * sizeof(Slot));
}

void NodeTypeTable::clear() {
  if (slots_ == nullptr) return;
  for (std::size_t i = 0; i < capacity_; ++i)
    if (slots_[i].node != nullptr) slots_[i].type().~DataType();
  slotAllocator.deallocate(reinterpret_cast<unsigned char*>(slots_), capacity_ * sizeof(Slot));
  slots_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

}  // namespace FENU_DataTypes
