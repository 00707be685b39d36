/*
 * Builds tuple types as nested links and answers questions about them by passing each question
 * along the chain. A positive code in the second sub-type means another link, which is asked in
 * turn with an index one lower; any other code ends the chain. Every link repeats the code of the
 * whole tuple, because each link consults its own code when it looks for a rest variable. The
 * walks over sub-types hide the links, so that callers see a flat list.
 */
#include "fenucore/types/TupleTypes.h"

#include "fenucore/types/SimpleTypes.h"

namespace FENU_DataTypes {

DataTypeTuple::DataTypeTuple(cTypeCode code, DataType first, DataType rest)
    : DataTypeComplex(code, SubTypeList(std::move(first), std::move(rest))) {}

// For [A, [B, end]], index 1 asks the second link for its index 0 and gets B, while index 2 runs
// into the end and gives Undefined.
const DataType& DataTypeTuple::ElementAt(unsigned i) const {
  if (i == 0) return subTypes[0];
  if (subTypes[1]->GetTypeCode() > 0) return subTypes[1]->GetTupleElementType(i - 1);
  return UndefinedDataType;
}

const DataType& DataTypeTuple::FindRest() const {
  if (GetTypeCode() != tcOpenTuple) return UndefinedDataType;
  if (subTypes[1]->IsTypeVariable()) return subTypes[1];
  return subTypes[1]->GetTupleRest();
}

// With the variables '1 and '2 as elements and '3 as rest, this gives "TupleX['1, '2]['3]".
kvu::kvuStdString DataTypeTuple::GetText() const {
  kvu::kvuStdString elements;
  int size = GetTupleSize();
  for (int i = 0; i < size; ++i) {
    if (i > 0) elements += ", ";
    elements += ElementAt(static_cast<unsigned>(i))->GetText();
  }
  const DataType& rest = FindRest();
  if (rest->IsTypeVariable()) return "TupleX[" + elements + "][" + rest->GetText() + "]";
  return "Tuple[" + elements + "]";
}

// A rest variable is left out, so an open tuple whose elements hold no variables answers true here
// although IsPolymorphic also answers true.
bool DataTypeTuple::IsEssentiallyNonPolymorphic() const {
  if (!subTypes[0]->IsEssentiallyNonPolymorphic()) return false;
  return !RestIsTuple() || subTypes[1]->IsEssentiallyNonPolymorphic();
}

int DataTypeTuple::GetTupleSize() const {
  return subTypes[1]->GetTypeCode() > 0 ? 1 + subTypes[1]->GetTupleSize() : 1;
}

DataType& DataTypeTuple::GetTupleElementType(unsigned i) { return const_cast<DataType&>(ElementAt(i)); }

// What remains after dropping i elements: for three elements, 2 answers the handle on the link of
// the third. At i equal to the size it is the end itself, Undefined or the rest variable. For 0 it
// would be the whole tuple, which no handle in the link holds.
DataType& DataTypeTuple::GetTupleTail(unsigned i) {
  if (i == 1) return subTypes[1];
  if (i == 0) return UndefinedDataType;
  if (subTypes[1]->GetTypeCode() > 0) return subTypes[1]->GetTupleTail(i - 1);
  return UndefinedDataType;
}

DataType& DataTypeTuple::GetTupleRest() { return const_cast<DataType&>(FindRest()); }

// The depth is handed on unchanged and the next link is never shown to the visitor itself; that
// keeps the chain one level deep.
bool DataTypeTuple::VisitSubTypes(DataTypeVisitor& visitor, unsigned depth) {
  if (!VisitHandle(subTypes[0], visitor, depth)) return false;
  if (RestIsTuple()) return subTypes[1]->VisitSubTypes(visitor, depth);
  if (subTypes[1]->GetTypeCode() == tcUndefined) return true;
  return VisitHandle(subTypes[1], visitor, depth);
}

bool DataTypeTuple::IsFullyDefined() const {
  return AllSubTypes([](const DataType& type) { return type->IsFullyDefined(); });
}

bool DataTypeTuple::IsPolymorphic() const {
  return !AllSubTypes([](const DataType& type) { return !type->IsPolymorphic(); });
}

bool DataTypeTuple::AllSubTypes(const SubTypePredicate& predicate) const {
  if (!predicate(subTypes[0])) return false;
  if (RestIsTuple()) return subTypes[1]->AllSubTypes(predicate);
  if (subTypes[1]->GetTypeCode() == tcUndefined) return true;
  return predicate(subTypes[1]);
}

DataTypeImp* DataTypeTuple::Rebuilt(SubTypeArray&& subTypes) const {
  return new DataTypeTuple(GetTypeCode(), std::move(subTypes[0]), std::move(subTypes[1]));
}

namespace {

DataType Variable(uint32_t k) { return DataType(new DataTypePurePolymorphic(TypeVariableCode(k), 0)); }

// The chain is built from its end: every link carries the code of the
// whole tuple.
DataTypeImp* PolymorphicTuple(cTypeCode code, unsigned n, uint32_t k, DataTypeImp* end) {
  DataTypeImp* chain = end;
  // For n = 2 and k = 5 the first round makes ['6, end] and the second ['5, ['6, end]].
  for (unsigned i = n; i-- > 0;) chain = new DataTypeTuple(code, Variable(k + i), DataType(chain));
  return chain;
}

}  // namespace

DataTypeImp* MakePolymorphicTupleType(unsigned n, uint32_t k) {
  return PolymorphicTuple(tcTuple, n < 2 ? 1 : n, k, DataTypeUndefined::instance());
}

DataTypeImp* MakePolymorphicOpenTupleType(unsigned n, uint32_t k) {
  // Raised before the rest variable is numbered: with n = 0 the rest would otherwise get 'k, the
  // same variable as the single element.
  if (n < 2) n = 1;
  return PolymorphicTuple(tcOpenTuple, n, k, new DataTypePurePolymorphic(TypeVariableCode(k + n), 0));
}

}  // namespace FENU_DataTypes
