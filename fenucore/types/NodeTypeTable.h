#pragma once

#include <cstddef>
#include <cstdint>

#include "fenucore/types/DataType.h"

namespace FENU_Parser {
class ExpressionImp;
}

namespace FENU_DataTypes {

// The types that one check settles for expression nodes, by node: one
// open-addressing table of node and handle, made on the first entry and
// doubled at three quarters full. A check settles a few dozen nodes per
// definition, and a node-based map took an allocation for each of them.
class FENU_VISIBLE NodeTypeTable {
 public:
  using Node = const FENU_Parser::ExpressionImp*;

  NodeTypeTable() = default;
  NodeTypeTable(const NodeTypeTable&) = delete;
  NodeTypeTable& operator=(const NodeTypeTable&) = delete;
  ~NodeTypeTable() { clear(); }

  // The node's handle, or null; valid until the next emplace.
  DataType* find(Node node) const;
  // The node's handle, added holding Undefined when the node has none;
  // valid until the next emplace.
  DataType& emplace(Node node);
  // Drops every entry and the table.
  void clear();

  // Calls f(node, handle) for every entry, in no particular order.
  template <class F>
  void forEach(F f) const {
    for (std::size_t i = 0; i < capacity_; ++i)
      if (slots_[i].node != nullptr) f(slots_[i].node, slots_[i].type());
  }

 private:
  // The handle of a slot exists only while the slot holds a node.
  struct Slot {
    Node node;
    alignas(DataType) unsigned char storage[sizeof(DataType)];
    DataType& type() { return *reinterpret_cast<DataType*>(storage); }
  };
  static constexpr std::size_t kFirstCapacity = 32;

  std::size_t indexOf(Node node) const;
  void grow();

  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;  // 0 or a power of two
  std::size_t size_ = 0;
};

}  // namespace FENU_DataTypes
