#pragma once

#include <cstdint>
#include <map>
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

// The variables of a type, by number, each with a new number and the
// restriction merged from all its occurrences, and the order in which they
// were first added. The renumbering operations of DataType fill it and
// leave it to the caller, which enters the variables into a typing
// environment.
class FENU_VISIBLE PolyMapTable {
 public:
  // A number not yet in the table gets an entry (new number k, restriction
  // r); for one already there a non-zero r is merged into its restriction.
  void Add(uint32_t k, cTypeCode restriction);
  // Gives the variables the new numbers counter + 1, counter + 2, ... in
  // the order they were added, leaving counter at the last one. False when
  // the table is empty or no new number changed.
  bool Renumber(unsigned& counter);
  void Clear();

  bool IsEmpty() const { return order_.empty(); }
  // Null for a number that is not in the table.
  const PolyMapEntry* Find(uint32_t k) const;
  // By old number, ascending.
  const std::map<uint32_t, PolyMapEntry>& Entries() const { return entries_; }
  const std::vector<uint32_t>& Order() const { return order_; }

 private:
  std::vector<uint32_t> order_;
  std::map<uint32_t, PolyMapEntry> entries_;
};

}  // namespace FENU_DataTypes
