/*
 * Selects elements of tuples and fields of records. A tuple getter evaluates its whole argument to
 * a temporary tuple and reads one position of it, while a record selection passes the field name
 * to the record cell, which pushes the field onto the evaluation stack. Nested record selections
 * gather their names into one path on the way inwards, so the innermost record is asked once for
 * the final field. The types registered for the tuple getters are generated from the position
 * number.
 */
#include "fenucore/libraries/core/ElementAccess.h"

#include <bit>
#include <string>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

// ---- tuple elements ----

namespace {

// The tuple value of the argument, owned by the caller's scope.
EvCell* tupleOf(EvCell& argument) {
  // The tuple is a new pool cell that the caller must release; wrapping it in a TakenCell does so
  // on exceptions too.
  return ogm::withStackSpace([&] { return argument.evaluateToNew(); });
}

// N counts from 1 but the elements lie from index 0, so getter 3 reads index 2. Nothing checks the
// tuple's size here: the registered type has to ensure at least N elements.
template <unsigned N>
EvCell& elementOf(const TakenCell& tuple) {
  return tuple->payloadPointer<EvCell>()[N - 1];
}

}  // namespace

template <unsigned N>
void sopGetTupleElement<N>::evaluate() {
  // The element lies inside the tuple, so the tuple must stay alive until the element's own
  // operation has returned.
  TakenCell tuple(tupleOf(subCell(0)));
  elementOf<N>(tuple).evaluate();
}

template <unsigned N>
void sopGetTupleElement<N>::evaluateTo(EvCell& out) {
  TakenCell tuple(tupleOf(subCell(0)));
  elementOf<N>(tuple).evaluateTo(out);
}

template <unsigned N>
EvCell* sopGetTupleElement<N>::evaluateToNew() {
  TakenCell tuple(tupleOf(subCell(0)));
  return elementOf<N>(tuple).evaluateToNew();
}

template <unsigned N>
int64_t sopGetTupleElement<N>::asInt() {
  TakenCell tuple(tupleOf(subCell(0)));
  // Reads the stored word directly and does not call the element's asInt, which relies on the
  // evaluated tuple holding a plain Int there.
  return elementOf<N>(tuple).payloadInt();
}

template <unsigned N>
double sopGetTupleElement<N>::asFloat() {
  TakenCell tuple(tupleOf(subCell(0)));
  // The word holds the bits of the double, not a number to convert: 1.0 is stored as
  // 0x3FF0000000000000, which as an integer would be a huge value.
  return std::bit_cast<double>(elementOf<N>(tuple).payload());
}

// The truth word as stored: any word but 0 is true.
template <unsigned N>
bool sopGetTupleElement<N>::asBool() {
  TakenCell tuple(tupleOf(subCell(0)));
  return elementOf<N>(tuple).payload() != 0;
}

// A copy of the element's text, which outlives the tuple.
template <unsigned N>
void sopGetTupleElement<N>::asString(kvu::kvuStdString& io) {
  TakenCell tuple(tupleOf(subCell(0)));
  elementOf<N>(tuple).asString(io);
}

#define FENU_TUPLE_GETTER(N) template class sopGetTupleElement<N>;
// Makes the member functions, whose bodies are visible only in this unit, available to other users
// of the header.
FENU_TUPLE_GETTERS(FENU_TUPLE_GETTER)
#undef FENU_TUPLE_GETTER

const TupleElementTypes& tupleElementTypes() {
  // Never destroyed, like the type constants.
  static const TupleElementTypes& types = *new TupleElementTypes([] {
    TupleElementTypes table;
    std::string list;
    // The list grows by one type variable per round: n = 1 gives "( TupleX['1]['2] -> '1 )" and n
    // = 2 gives "( TupleX['1, '2]['3] -> '2 )". Index 0 of the table is not filled.
    for (unsigned n = 1; n <= 20; ++n) {
      if (!list.empty()) list += ", ";
      list += "'" + std::to_string(n);
      const std::string signature =
          "( TupleX[" + list + "]['" + std::to_string(n + 1) + "] -> '" + std::to_string(n) + " )";
      table[n] = FENU_Evaluator::typeFromSignature(signature.c_str());
    }
    return table;
  }());
  return types;
}

namespace {

template <unsigned... I>
void registerTupleGetters(FENU_Evaluator::LowLevelLibrary& library, std::integer_sequence<unsigned, I...>) {
  static constexpr const char* kHelp[20] = {
      "Returns the first tuple element.", "Returns the second tuple element.", "Returns the 3. tuple element.",
      "Returns the 4. tuple element.",    "Returns the 5. tuple element.",     "Returns the 6. tuple element.",
      "Returns the 7. tuple element.",    "Returns the 8. tuple element.",     "Returns the 9. tuple element.",
      "Returns the 10. tuple element.",   "Returns the 11. tuple element.",    "Returns the 12. tuple element.",
      "Returns the 13. tuple element.",   "Returns the 14. tuple element.",    "Returns the 15. tuple element.",
      "Returns the 16. tuple element.",   "Returns the 17. tuple element.",    "Returns the 18. tuple element.",
      "Returns the 19. tuple element.",   "Returns the 20. tuple element.",
  };
  const TupleElementTypes& types = tupleElementTypes();
  (library.registerFunction<sopGetTupleElement<I + 1>>(
       "__get_tuple_element_" + std::to_string(I + 1) + "__", types[I + 1], kHelp[I]),
   ...);
}

}  // namespace

void CoreSystemLibrary::registerTupleElementFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  registerTupleGetters(library, std::make_integer_sequence<unsigned, 20>());
}

// ---- record fields ----

kvu::kvuStdString sopGetRecordElement::fieldName() const {
  // Argument 1 is read as a string cell without being evaluated, and the cast is unchecked, so
  // whoever builds this cell must put a String constant there.
  return kvu::kvuStdString(static_cast<const FENU_Evaluator::EvStringCell&>(subCell(1)).text());
}

void sopGetRecordElement::evaluate() {
  EvCell& record = subCell(0);
  const kvu::kvuStdString name = fieldName();
  // The field's value is left on the evaluation stack, where the two functions below pick it up.
  ogm::withStackSpace([&] { record.pushRecordElement(name); });
}

void sopGetRecordElement::evaluateTo(EvCell& out) {
  evaluate();
  FENU_Evaluator::currentEvaluationState().popMovedTo(out);
}

EvCell* sopGetRecordElement::evaluateToNew() {
  // Evaluated before the pool cell is requested, so an exception from the record leaves no cell to
  // free.
  evaluate();
  auto* cell = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  FENU_Evaluator::currentEvaluationState().popMovedTo(*cell);
  return cell;
}

// Asked by an outer selection: the outer name first, then this one.
void sopGetRecordElement::pushRecordElement(const kvu::kvuStdString& name) {
  // For r.a.b the outer cell asks this one for "b", and r receives {"b", "a"}: the path is read
  // from its end, the field nearest to the record coming last.
  std::vector<kvu::kvuStdString> path{name, fieldName()};
  EvCell& record = subCell(0);
  ogm::withStackSpace([&] { record.pushRecordElementByPath(path); });
}

void sopGetRecordElement::pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) {
  // The given path belongs to the caller and is constant, so the own name is added to a copy. For
  // r.a.b.c the cell of "a" gets {"c", "b"} and passes on {"c", "b", "a"}.
  std::vector<kvu::kvuStdString> longer(path);
  longer.push_back(fieldName());
  EvCell& record = subCell(0);
  ogm::withStackSpace([&] { record.pushRecordElementByPath(longer); });
}

void CoreSystemLibrary::registerRecordElementFunction(FENU_Evaluator::LowLevelLibrary& library) {
  // The result variable '2 does not occur in the argument's type, so this signature alone does not
  // tie the result to the field chosen.
  static const FENU_DataTypes::DataType type = FENU_Evaluator::typeFromSignature("(RecordX[]['1] -> '2)");
  library.registerFunction<sopGetRecordElement>("__get_record_element__", type,
                                                "Returns the record element with the given name.");
}

}  // namespace FENU_Libraries
