/*
 * Registers the list built-ins with their signatures and evaluates them. Cons, head, tail and
 * forced hold their evaluated arguments in TakenCell, so that an exception partway gives them
 * back, and cons and tail wrap a new list cell around elements that already exist. The range
 * functions read their Int arguments and differ in the step or count they hand to
 * SequenceAlgorithms, which fills an array and makes the list over it.
 */
#include "fenucore/libraries/sequence/ListFunctionLibrary.h"

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_DataTypes::DataType;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvListElement;
using FENU_Evaluator::typeFromSignature;

namespace {

// A new pool cell with the list from first on (null: the empty list).
EvCell* listFromElement(EvListElement* first) {
  // next() of the last element is null, so the tail of a one-element list arrives here as null and
  // becomes the nil cell.
  return first == nullptr ? FENU_Evaluator::newNilCell() : newListFrom(first);
}

}  // namespace

const char* ListFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::List); }

FENU_Evaluator::LowLevelLibrary* ListFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<ListFunctionLibrary>(&registerFunctions);
}

void ListFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  // These statics are built on the first registration and reused by later ones.
  static const DataType consType = typeFromSignature("( '1 * List['1] -> List['1] )");
  static const DataType rangeType = typeFromSignature("( Int * Int -> List[Int] )");
  static const DataType rangeByType = typeFromSignature("( Int * Int * Int -> List[Int] )");
  const TypeConstants& t = typeConstants();
  library.registerFunction<sopListCons>("__operator_bin_:", consType,
                                        "Constructs a new list from the given head and tail.");
  library.registerFunction<sopListHead>("hd", t.listToElement, "Extracts the list head. Not defined for empty list.");
  // The operator is a second name for the class behind hd, so both forms give the same result and
  // raise the same exception.
  library.registerFunction<sopListHead>("__operator_un_pre_*", t.listToElement,
                                        "Extracts a list head. Not defined for empty list.");
  library.registerFunction<sopListTail>("tl", t.listToList, "Extracts the list tail.");
  library.registerFunction<sopListTail>("__operator_un_pre_%", t.listToList, "Extracts a list tail.");
  library.registerFunction<sopListForced>("forced", t.listToList,
                                          "Returns the list, but forces any delayed evaluation.");
  library.registerFunction<sopIntRange>("intRange", rangeType,
                                        "Returns the list of integers in the range:\n  intRange(2,5) = [2,3,4]");
  library.registerFunction<sopIntRangeBy>(
      "intRangeBy", rangeByType,
      "Returns the list of integers in the given range with a given step:\n  intRangeBy(2,10,2) = [2,4,6,8]");
  library.registerFunction<sopIntRangeWithLast>(
      "intRangeWithLast", rangeType, "Returns the list of integers in the range:\n  intRangeWithLast(2,5) = [2,3,4,5]");
  library.registerFunction<sopIntRangeWithLast>("__operator_bin_..", rangeType,
                                                "Returns the list of integers in the range:\n  2..5 = [2,3,4,5]");
}

EvCell* sopListCons::compute(EvCell* a) {
  TakenCell head(a[0].evaluateToNew());
  // If evaluating the tail throws, the head is already in its scope and is given back.
  TakenCell tail(a[1].evaluateToNew());
  // The tail's length is read before the value moves in: when it fails (a
  // query list that cannot fetch its rows), the head is still the scope's.
  auto* element = new FENU_Evaluator::EvSimpleListElement(true, *head, listOfValue(*tail).first());
  // take() ends the scope's ownership and freeCells returns only the cell. Letting the scope
  // release head as usual would release a value that element now holds.
  FENU_Evaluator::freeCells<1>(head.take());  // its value is the element's now
  return newListFrom(element);                // which goes back if the list cannot be made
}

EvCell* sopListHead::compute(EvCell* a) {
  TakenCell list(a[0].evaluateToNew());
  EvListElement* first = listOfValue(*list).first();
  if (first == nullptr) throw FENU_Evaluator::EvException(20, -1);
  // Copied while list still holds its elements; a pointer to the value could dangle once the scope
  // lets the list go.
  return newCopyOf(*first->valueCell());
}

EvCell* sopListTail::compute(EvCell* a) {
  TakenCell list(a[0].evaluateToNew());
  EvListElement* first = listOfValue(*list).first();
  // The empty list is its own tail, so the cell just evaluated goes back unchanged.
  if (first == nullptr) return list.take();
  // The new list is made before the scope gives up list, which until then keeps the remaining
  // elements alive.
  return listFromElement(first->next());
}

EvCell* sopListForced::compute(EvCell* a) {
  TakenCell list(a[0].evaluateToNew());
  SequenceAlgorithms::forceList(*list);
  // The cell that was forced is itself the result; had forcing thrown, it would have stayed with
  // the scope.
  return list.take();
}

EvCell* sopIntRange::compute(EvCell* a) {
  // Separate locals fix the order, from before to; written as arguments of one call, their order
  // would be unspecified in C++.
  const int64_t from = a[0].asInt();
  const int64_t to = a[1].asInt();
  // Step 0 lets intRangeList choose the direction, so intRange(5, 2) gives 5, 4, 3.
  return SequenceAlgorithms::intRangeList(from, to, 0);
}

EvCell* sopIntRangeBy::compute(EvCell* a) {
  const int64_t from = a[0].asInt();
  const int64_t to = a[1].asInt();
  const int64_t step = a[2].asInt();
  // The step needs no check here: intRangeBy(2, 10, -2) is empty because the step leads away from
  // to, and intRangeBy(2, 5, 10) is just 2, since from is included even when one step passes to.
  return SequenceAlgorithms::intRangeList(from, to, step);
}

EvCell* sopIntRangeWithLast::compute(EvCell* a) {
  const int64_t from = a[0].asInt();
  const int64_t to = a[1].asInt();
  // The count from the distance: to + 1 would wrap at the end of the Int
  // range.
  const bool down = to < from;
  // For 5..2, down is true and the distance is 3, so n is 4 and the list is 5, 4, 3, 2. Equal ends
  // give distance 0 and a list of one element.
  const uint64_t distance = down ? static_cast<uint64_t>(from) - static_cast<uint64_t>(to)
                                 : static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
  const uint64_t n = distance + 1;  // 0 only for the whole Int range: too many
  // The count 2^64 does not fit, so UINT64_MAX takes its place: intListOf caps it and Data::create
  // refuses it, where a count of 0 would have asked for no elements at all.
  return SequenceAlgorithms::intListOf(from, down ? -1 : 1, n == 0 ? UINT64_MAX : n);
}

}  // namespace FENU_Libraries
