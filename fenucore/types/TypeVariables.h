#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// Restrictions of one variable met twice are intersected: the AND when both
// are set, else the one that is set (0 when neither is). An intersection
// that leaves only the prefix (tcCombinedPrime, tcAbstractCollection) is
// stored as it is; unification is where it fails.
constexpr cTypeCode CombineRestrictions(cTypeCode a, cTypeCode b) { return a && b ? a & b : a | b; }

struct PolyMapEntry {
  uint32_t newNumber;
  cTypeCode restriction;
};

// One variable of a PolyMapTable: its number in the type, and what it
// becomes.
struct PolyMapItem {
  uint32_t number;
  PolyMapEntry entry;
};

// The variables of a type, each with a new number and the restriction
// merged from all its occurrences, in the order in which they were first
// added. The renumbering operations of DataType fill it and leave it to the
// caller, which enters the variables into a typing environment. Most types
// have a handful of variables: they are looked up in the list, and an index
// by number is built only for a table that grows past kIndexedFrom.
class FENU_VISIBLE PolyMapTable {
 public:
  static constexpr std::size_t kIndexedFrom = 16;

  // A number not yet in the table gets an entry (new number k, restriction
  // r); for one already there a non-zero r is merged into its restriction.
  void Add(uint32_t k, cTypeCode restriction);
  // Add for a renumbering from start in one walk: a number not yet in the
  // table gets the new number start + its position + 1. The result is the
  // variable's new number; mixed is set when the variable was met before
  // with another restriction, or its merged restriction changed.
  uint32_t AddNumbered(uint32_t k, cTypeCode restriction, unsigned start, bool& mixed);
  // Gives the variables the new numbers counter + 1, counter + 2, ... in
  // the order they were added, leaving counter at the last one. False when
  // the table is empty or no new number changed.
  bool Renumber(unsigned& counter);
  void Clear();

  bool IsEmpty() const { return items_.empty(); }
  // Null for a number that is not in the table.
  const PolyMapEntry* Find(uint32_t k) const;
  // In the order added.
  const std::vector<PolyMapItem>& Items() const { return items_; }

 private:
  // The position of k in items_, or items_.size() when it is not there.
  std::size_t Position(uint32_t k) const;

  std::vector<PolyMapItem> items_;
  // Number to position in items_, kept only past kIndexedFrom items.
  std::unordered_map<uint32_t, uint32_t> index_;
};

// The numbering of a renumbering from start: the variables of one type
// are met one occurrence after another, in the order of the walk, and take
// the numbers start + 1, start + 2, ... in the order of first appearance
// (PolyMapTable::AddNumbered). The table is emptied first.
class FENU_VISIBLE VariableNumbering {
 public:
  VariableNumbering(unsigned start, PolyMapTable& table) : start_(start), table_(table) { table.Clear(); }

  // The new number of an occurrence of variable k with restriction r.
  uint32_t Number(uint32_t k, cTypeCode r);
  // Numbers the variables of the type in place.
  void NumberAll(DataType& type);
  // Once every occurrence of the type is numbered: where the occurrences of
  // a variable carried different restrictions, each takes the merged one (a
  // type already numbered so keeps its restrictions as they are). The result
  // is start plus the number of distinct variables.
  unsigned Finish(DataType& type);

 private:
  unsigned start_;
  PolyMapTable& table_;
  bool changed_ = false;
  bool mixed_ = false;
};

}  // namespace FENU_DataTypes
