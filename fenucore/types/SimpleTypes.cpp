/*
 * Holds one lasting object for each prime type and gives access to it in two ways: through
 * constant handles for five common primes, and through instance(), which adds a reference for the
 * caller. PrimeDataTypeInstance leads from a code known at run time to the matching template
 * instance. External types and type variables carry their identity in the code and are ordinary
 * objects instead.
 */
#include "fenucore/types/SimpleTypes.h"

#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/SharedTypeInstance.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_DataTypes {

namespace {

template <cTypeCode C>
constinit SharedTypeInstance<dtcPrimeDataType<C>> primeInstance;
// Instantiated here, so that the handles below can take their addresses as
// constants.
template constinit SharedTypeInstance<DataTypeBool> primeInstance<tcBool>;
template constinit SharedTypeInstance<DataTypeInt> primeInstance<tcInt>;
template constinit SharedTypeInstance<DataTypeFloat> primeInstance<tcFloat>;
template constinit SharedTypeInstance<DataTypeString> primeInstance<tcString>;
template constinit SharedTypeInstance<dtcPrimeDataType<tcDateTime>> primeInstance<tcDateTime>;

// A handle that is never destroyed. It holds the instance's own reference,
// which is never given back.
union LastingHandle {
  // A union does not destroy its member by itself, and the empty destructor leaves it so. The
  // handle takes the pointer without raising the count.
  constexpr explicit LastingHandle(DataTypeImp* imp) noexcept : handle(imp) {}
  ~LastingHandle() {}
  DataType handle;
};

// The address is taken directly because Share() changes the count and is not constexpr, so it
// could not be part of a constant initialiser.
constinit LastingHandle boolHandle(&primeInstance<tcBool>.object);
constinit LastingHandle intHandle(&primeInstance<tcInt>.object);
constinit LastingHandle floatHandle(&primeInstance<tcFloat>.object);
constinit LastingHandle stringHandle(&primeInstance<tcString>.object);
constinit LastingHandle dateTimeHandle(&primeInstance<tcDateTime>.object);

}  // namespace

// Bound at compile time, so static initialisers in other source files can use these handles
// whatever order they run in.
constinit const DataType& BoolDataType = boolHandle.handle;
constinit const DataType& IntDataType = intHandle.handle;
constinit const DataType& FloatDataType = floatHandle.handle;
constinit const DataType& StringDataType = stringHandle.handle;
constinit const DataType& DateTimeDataType = dateTimeHandle.handle;

// The caller must release the reference it gets, usually by wrapping the pointer in a DataType.
// The count cannot fall to zero through balanced use, since the object keeps its own first
// reference.
template <cTypeCode C>
DataTypeImp* dtcPrimeDataType<C>::instance() noexcept {
  return primeInstance<C>.Share();
}

// The member is defined in this source file, so other files can link against just the codes
// instantiated here. A new prime type needs a line here and a case in the switch below.
template class dtcPrimeDataType<tcBool>;
template class dtcPrimeDataType<tcInt>;
template class dtcPrimeDataType<tcFloat>;
template class dtcPrimeDataType<tcString>;
template class dtcPrimeDataType<tcLibrary>;
template class dtcPrimeDataType<tcDateTime>;
template class dtcPrimeDataType<tcDuration>;
template class dtcPrimeDataType<tcMimeResource>;
template class dtcPrimeDataType<tcMetaType>;
template class dtcPrimeDataType<tcXmlTag>;
template class dtcPrimeDataType<tcDrawing>;
template class dtcPrimeDataType<tcBitmap>;

DataTypeImp* PrimeDataTypeInstance(cTypeCode code) noexcept {
  switch (code) {
    case tcBool: return dtcPrimeDataType<tcBool>::instance();
    case tcInt: return dtcPrimeDataType<tcInt>::instance();
    case tcFloat: return dtcPrimeDataType<tcFloat>::instance();
    case tcString: return dtcPrimeDataType<tcString>::instance();
    case tcLibrary: return dtcPrimeDataType<tcLibrary>::instance();
    case tcDateTime: return dtcPrimeDataType<tcDateTime>::instance();
    case tcDuration: return dtcPrimeDataType<tcDuration>::instance();
    case tcMimeResource: return dtcPrimeDataType<tcMimeResource>::instance();
    case tcMetaType: return dtcPrimeDataType<tcMetaType>::instance();
    case tcXmlTag: return dtcPrimeDataType<tcXmlTag>::instance();
    case tcDrawing: return dtcPrimeDataType<tcDrawing>::instance();
    case tcBitmap: return dtcPrimeDataType<tcBitmap>::instance();
    // Codes without a shared object, such as tcFunction, end here, so a caller with an arbitrary
    // code has to test for null.
    default: return nullptr;
  }
}

// The name is looked up under the list's mutex on each call and is empty for a code that was never
// registered.
kvu::kvuStdString DataTypeExternal::GetText() const { return ExternalTypeName(GetTypeCode()); }

// Returns a new object on each call, which the caller owns; two types of the same name agree by
// code, not by address.
DataTypeImp* MakeExternalType(cTypeCode code) { return new DataTypeExternal(code); }

kvu::kvuStdString DataTypePurePolymorphic::GetText() const { return "'" + kvu::uint32ToString(GetVariableNumber()); }

// Zero means the same code and the same restriction. Between two variables the one with the
// smaller code counts as the greater, as the difference is taken from the other side; with equal
// codes the larger restriction is the greater.
int DataTypePurePolymorphic::Compare(const DataTypeImp& other) const {
  if (!other.IsTypeVariable()) return GetTypeCode();
  if (other.GetTypeCode() != GetTypeCode()) return other.GetTypeCode() - GetTypeCode();
  return restriction_ - other.GetRestriction();
}

}  // namespace FENU_DataTypes
