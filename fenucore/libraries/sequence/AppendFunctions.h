#pragma once

// Concatenation of lists and arrays: append and ++ of two, appendAll of the
// lists or arrays held in a list or an array. (Strings: sopStringAdd of the
// Core library, and the String appendAll forms beside the joins.)
//
// A concatenation shares an operand when the other is empty, or the one
// sequence of an appendAll; otherwise it copies every element once into new
// array data of the exact total (summed in 64 bits: a total of 2^32 or more
// is refused with EvException 2 before anything is copied), and a list
// result is one array segment over it. Appending to a growing list copies
// it every time.
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// The kernels over values (read through stagedValue); each returns a new
// pool cell.
FENU_Evaluator::EvCell* arrayAppend(FENU_Evaluator::EvCell& a, FENU_Evaluator::EvCell& b);
FENU_Evaluator::EvCell* listAppend(FENU_Evaluator::EvCell& a, FENU_Evaluator::EvCell& b);
// outer: a list or an array whose elements are arrays (lists); the result
// is an array (a list).
FENU_Evaluator::EvCell* appendAllArrays(FENU_Evaluator::EvCell& outer);
FENU_Evaluator::EvCell* appendAllLists(FENU_Evaluator::EvCell& outer);

class sopListAppend final : public sopCellResult<sopListAppend, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArrayAppend final : public sopCellResult<sopArrayAppend, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListAppendLists final : public sopCellResult<sopListAppendLists, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListAppendArrays final : public sopCellResult<sopListAppendArrays, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArrayAppendLists final : public sopCellResult<sopArrayAppendLists, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArrayAppendArrays final : public sopCellResult<sopArrayAppendArrays, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
