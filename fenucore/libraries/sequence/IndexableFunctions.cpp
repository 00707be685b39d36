/*
 * Finds an element inside its collection and serves it in the form the caller asks for, and
 * answers length and emptiness for lists, arrays, strings and maps. The typed operations of
 * ElementAccessCell go through element(), which calls elementOf of the derived class, so finding
 * an element and reading it are written separately. The emptiness cells reuse the length helpers,
 * except for lists, which have a test of their own.
 */
#include "fenucore/libraries/sequence/IndexableFunctions.h"

#include <bit>

#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

// ---- element access ----

template <class Derived>
EvCell& ElementAccessCell<Derived>::element() {
  // Nested access such as a[i][j] recurses through elementAt back into here, one level for each
  // index, so the depth of the expression becomes stack depth; withStackSpace wraps each level.
  return *ogm::withStackSpace([this] { return static_cast<Derived*>(this)->elementOf(); });
}

template <class Derived>
void ElementAccessCell<Derived>::evaluate() {
  FENU_Evaluator::currentEvaluationState().pushCopy(element());
}

template <class Derived>
void ElementAccessCell<Derived>::evaluateTo(EvCell& out) {
  rawCopy(&out, element())->afterCopy();
}

template <class Derived>
EvCell* ElementAccessCell<Derived>::evaluateToNew() {
  // The element is found before the new cell is made, so a missing key or an empty collection
  // raises with no half-made cell around.
  EvCell& e = element();
  return FENU_Evaluator::newFilledValue([&e](EvCell& out) { rawCopy(&out, e)->afterCopy(); });
}

template <class Derived>
int64_t ElementAccessCell<Derived>::asInt() {
  return element().payloadInt();
}

template <class Derived>
double ElementAccessCell<Derived>::asFloat() {
  // The payload holds the bits of the double, so they are reinterpreted, not converted as a
  // number.
  return std::bit_cast<double>(element().payload());
}

template <class Derived>
bool ElementAccessCell<Derived>::asBool() {
  return element().payload() != 0;
}

template <class Derived>
kvu::DateTime ElementAccessCell<Derived>::asDateTime() {
  return kvu::DateTime::fromPacked(element().payload());
}

template <class Derived>
void ElementAccessCell<Derived>::asString(kvu::kvuStdString& io) {
  element().asString(io);
}

template <class Derived>
EvCell* ElementAccessCell<Derived>::elementAt(EvCell& index) {
  // The index is passed on unevaluated; the element found here decides whether to evaluate it.
  return element().elementAt(index);
}

// sopListGetElement and sopArrayGetElement are covered by the SequenceElementAccess instantiation.
template class ElementAccessCell<SequenceElementAccess>;
template class ElementAccessCell<sopMapGetElement>;

EvCell* SequenceElementAccess::elementOf() { return subCell(0).elementAt(subCell(1)); }

EvCell* sopMapGetElement::elementOf() {
  TakenCell map(subCell(0).evaluateToNew());
  EvCell* value = map->elementAt(subCell(1));
  // value points into the data of map, which the scope gives up on return, so this must come
  // before the return. When elementAt throws, it is not reached.
  map->deferRelease();
  return value;
}

void sopStringGetElement::compute(EvCell* a, kvu::kvuStdString& out) {
  a[0].asString(out);
  const auto length = static_cast<int64_t>(out.size());
  if (length == 0) return;
  int64_t n = a[1].asInt();
  if (n < 0 || n >= length) {
    // The C++ remainder keeps the sign of the dividend, so a negative one is lifted by length: for
    // 5 bytes, -7 gives -2 and then 3, while 12 gives 2.
    n %= length;
    if (n < 0) n += length;
  }
  // Read out before assign overwrites the text it comes from.
  const char byte = out.str()[static_cast<std::size_t>(n)];
  out.str().assign(1, byte);
}

// ---- sizes and emptiness ----

namespace {

// The temporary ArgumentValue lives to the end of the full expression, so the count is read while
// the value is still held. The array and map helpers rely on the same rule.
uint64_t listLength(EvCell& argument) { return listCellOfValue(*ArgumentValue(argument)).length(); }

// Does not go through listLength, since counting can mean a walk over query rows.
bool listEmpty(EvCell& argument) { return isEmptyList(listCellOfValue(*ArgumentValue(argument))); }

uint64_t arrayLength(EvCell& argument) { return arrayDataOfValue(*ArgumentValue(argument)).count(); }

uint64_t stringLength(EvCell& argument) {
  // The whole text is made in order to measure it, so the emptiness tests on strings pay for it
  // too.
  kvu::kvuStdString text;
  argument.asString(text);
  return text.size();
}

uint64_t mapLength(EvCell& argument) { return mapCellOfValue(*ArgumentValue(argument)).size(); }

}  // namespace

int64_t sopListLength::compute(EvCell* a) { return static_cast<int64_t>(listLength(a[0])); }
int64_t sopArrayLength::compute(EvCell* a) { return static_cast<int64_t>(arrayLength(a[0])); }
int64_t sopStringLength::compute(EvCell* a) { return static_cast<int64_t>(stringLength(a[0])); }
int64_t sopMapLength::compute(EvCell* a) { return static_cast<int64_t>(mapLength(a[0])); }

bool sopListEmpty::compute(EvCell* a) { return listEmpty(a[0]); }
bool sopArrayEmpty::compute(EvCell* a) { return arrayLength(a[0]) == 0; }
bool sopStringEmpty::compute(EvCell* a) { return stringLength(a[0]) == 0; }
bool sopMapEmpty::compute(EvCell* a) { return mapLength(a[0]) == 0; }

bool sopListNonEmpty::compute(EvCell* a) { return !listEmpty(a[0]); }
bool sopArrayNonEmpty::compute(EvCell* a) { return arrayLength(a[0]) != 0; }
bool sopStringNonEmpty::compute(EvCell* a) { return stringLength(a[0]) != 0; }
bool sopMapNonEmpty::compute(EvCell* a) { return mapLength(a[0]) != 0; }

}  // namespace FENU_Libraries
