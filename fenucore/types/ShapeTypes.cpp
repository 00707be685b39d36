/*
 * Keeps frequently needed types ready behind accessors that return constant handles. Types that
 * depend on a count come from tables which are filled for all counts on first use; the others have
 * a handle of their own. The function-local statics are references or pointers to heap objects, so
 * process exit runs no destructor on the types.
 */
#include "fenucore/types/ShapeTypes.h"

#include <array>

#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/FunctionTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TupleTypes.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_DataTypes {

namespace {

using ShapeTable = std::array<DataType, kShapeTableArity + 1>;

// The tables and types live on the heap and are never released: nodes and
// definitions destroyed late in process exit may still read them.
template <class Maker>
const ShapeTable& MakeTable(Maker maker) {
  auto* table = new ShapeTable();
  // The maker returns a bare pointer with a reference, which assign takes over. The bound is
  // inclusive: the table has kShapeTableArity + 1 entries, so index and count agree.
  for (unsigned n = 0; n <= kShapeTableArity; ++n) (*table)[n].assign(maker(n));
  return *table;
}

const DataType& Entry(const ShapeTable& table, unsigned n) { return n <= kShapeTableArity ? table[n] : UndefinedDataType; }

// Makes a new object on each call, so the list type and the array type do not share a variable.
DataType VariableOne() { return DataType(new DataTypePurePolymorphic(TypeVariableCode(1), 0)); }

}  // namespace

const DataType& SharedPolymorphicFunctionType(unsigned n) {
  static const ShapeTable& table = MakeTable(MakePolymorphicFunctionType);
  return Entry(table, n);
}

const DataType& SharedFunctionApplicationType(unsigned n) {
  static const ShapeTable& table = MakeTable(MakeFunctionApplicationType);
  return Entry(table, n);
}

// Index 0 is filled with Undefined to keep index and tuple size equal; the tuple maker is called
// from size 1 up.
const DataType& SharedPolymorphicTupleType(unsigned n) {
  static const ShapeTable& table =
      MakeTable([](unsigned k) { return k == 0 ? DataTypeUndefined::instance() : MakePolymorphicTupleType(k, 1); });
  return Entry(table, n);
}

const DataType& SharedListType() {
  static const DataType* type = new DataType(MakeListType(VariableOne()));
  return *type;
}

const DataType& SharedArrayType() {
  static const DataType* type = new DataType(MakeArrayType(VariableOne()));
  return *type;
}

const DataType& SharedUntypedQueryType() {
  // The text is parsed on the first call alone; later calls return the finished handle.
  static const DataType* type = new DataType(ParseDataType("List[Map[String][String]]"));
  return *type;
}

const DataType& SharedBoolType() {
  static const DataType* type = new DataType(DataTypeBool::instance());
  return *type;
}

const DataType& SharedIntType() {
  static const DataType* type = new DataType(DataTypeInt::instance());
  return *type;
}

const DataType& SharedFloatType() {
  static const DataType* type = new DataType(DataTypeFloat::instance());
  return *type;
}

const DataType& SharedStringType() {
  static const DataType* type = new DataType(DataTypeString::instance());
  return *type;
}

}  // namespace FENU_DataTypes
