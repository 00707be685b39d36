#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace FENU_Parser {

class ExpressionImp;

// The sub-expression pointers of a composite node, not owned. Most nodes
// have one or two (operators, calls): those are held in the list itself,
// so that such a node costs no block of its own and a walk over the tree
// finds its operands beside it. Longer lists live in a block of the
// small-object pools (the general heap beyond 8 entries).
class EntryList {
 public:
  // count null entries; throws std::bad_alloc.
  explicit EntryList(std::size_t count);
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;
  ~EntryList();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ExpressionImp** data() { return capacity_ > kInline ? heap_ : inline_; }
  ExpressionImp* const* data() const { return capacity_ > kInline ? heap_ : inline_; }
  ExpressionImp*& operator[](std::size_t i) { return data()[i]; }
  ExpressionImp* operator[](std::size_t i) const { return data()[i]; }
  std::span<ExpressionImp* const> view() const { return {data(), size_}; }

  // Throws std::bad_alloc, the list unchanged.
  void push_back(ExpressionImp* entry) {
    if (size_ == capacity_) grow(size_ + 1);
    data()[size_++] = entry;
  }

 private:
  static constexpr uint32_t kInline = 2;

  // Room for at least count entries.
  void grow(std::size_t count);

  union {
    ExpressionImp* inline_[kInline];
    ExpressionImp** heap_;
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
};

}  // namespace FENU_Parser
