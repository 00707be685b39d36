#pragma once

#include <compare>
#include <cstdint>
#include <map>

#include "fenucore/types/DataType.h"

namespace FENU_Parser {
class NameDefinition;
}

namespace FENU_Evaluator {

class EvCell;

// A cell of the evaluation graph as the graph's definition map knows it:
// its class word and its payload. Two cells with both equal are the same
// definition (a raw copy of a definition's cell is that definition).
struct CellIdentity {
  uintptr_t classWord = 0;
  uint64_t payload = 0;

  auto operator<=>(const CellIdentity&) const = default;
};

CellIdentity cellIdentity(const EvCell& cell) noexcept;

// What a built cell was made for: the definition and the type it was built
// with.
struct CellOrigin {
  FENU_Parser::NameDefinition* definition = nullptr;
  FENU_DataTypes::DataType type;
};

// The definition map of a program's graph: the interpreter's module loader
// enters every cell it builds for a definition or a parameter (when graph
// information is kept), and the graph printers read it.
using CellOrigins = std::map<CellIdentity, CellOrigin>;

// The definition map that the graph printers of the calling thread read;
// null when none is set.
const CellOrigins* currentCellOrigins() noexcept;

// The entry of the cell in the current map; for a cell without one that
// stands for another (a proxy of a definition), the entry of that one.
// Null without an entry (an entry without a definition counts as none) or
// without a current map.
const CellOrigin* findCellOrigin(EvCell& cell);

// Makes a definition map current on the calling thread for the scope's
// life and then restores the one before. Whoever sets it keeps the map
// unchanged meanwhile (the interpreter holds the program loader's mutex,
// since builds change the map).
class CurrentCellOrigins {
 public:
  explicit CurrentCellOrigins(const CellOrigins* origins) noexcept;
  ~CurrentCellOrigins();
  CurrentCellOrigins(const CurrentCellOrigins&) = delete;
  CurrentCellOrigins& operator=(const CurrentCellOrigins&) = delete;

 private:
  const CellOrigins* previous_;
};

}  // namespace FENU_Evaluator
