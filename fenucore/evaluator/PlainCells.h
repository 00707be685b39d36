#pragma once

#include <cstddef>
#include <cstdint>

#include "fenucore/evaluator/PrimitiveCells.h"

namespace FENU_Evaluator {

// Knows the kinds whose 16 bytes are their whole value: the empty cell, Int,
// Float, DateTime and Bool. A copy of one is its bytes and its release does
// nothing, so bulk copies, releases and comparisons skip the operation calls
// for them. Cells of other classes (and of these classes built in another
// deliverable, whose class words differ) take the calls as always.
class PlainCells {
 public:
  PlainCells() : kinds_(primitiveCellKinds()) {}

  // True when the cell's bytes are its whole value.
  bool holds(const EvCell& cell) const noexcept {
    const uintptr_t kind = cell.classIdentity();
    return kind == kinds_.integer || kind == kinds_.floating || kind == kinds_.boolean || kind == kinds_.dateTime ||
           kind == kinds_.cell;
  }

  // True for Int and Bool, whose compare is the order of the payloads: two
  // cells of one of them are equal exactly when their payloads are.
  bool comparesPayloads(uintptr_t kind) const noexcept { return kind == kinds_.integer || kind == kinds_.boolean; }

  // a.compare(b) == 0, without the call between two Ints or two Bools.
  bool equal(EvCell& a, EvCell& b) const {
    const uintptr_t kind = a.classIdentity();
    if (kind == b.classIdentity() && comparesPayloads(kind)) return a.payload() == b.payload();
    return a.compare(b) == 0;
  }

  // A copy of value into out (holding nothing): its bytes, then afterCopy
  // unless the kind is plain.
  void copy(EvCell& out, const EvCell& value) const {
    EvCell* copied = EvCell::rawCopy(&out, value);
    if (!holds(*copied)) copied->afterCopy();
  }

 private:
  // A copy: the loops keep the words in registers.
  PrimitiveCellKinds kinds_;
};

// copyCells for the elements of array data, telling whether every copy is
// plain (so that the data's release may skip them): a run of cells of one
// plain kind is copied as bytes, the others one by one as copyCells does,
// with the same release of the copies made when an afterCopy throws.
bool copyCellsNotingPlain(const EvCell* source, EvCell* destination, std::size_t count);

}  // namespace FENU_Evaluator
