#include "fenucore/types/SimpleTypes.h"

#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/SharedTypeInstance.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_DataTypes {

template <cTypeCode C>
DataTypeImp* dtcPrimeDataType<C>::instance() noexcept {
  static constinit SharedTypeInstance<dtcPrimeDataType> shared;
  return shared.Share();
}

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
    default: return nullptr;
  }
}

kvu::kvuStdString DataTypeExternal::GetText() const { return ExternalTypeName(GetTypeCode()); }

DataTypeImp* MakeExternalType(cTypeCode code) { return new DataTypeExternal(code); }

kvu::kvuStdString DataTypePurePolymorphic::GetText() const { return "'" + kvu::uint32ToString(GetVariableNumber()); }

int DataTypePurePolymorphic::Compare(const DataTypeImp& other) const {
  if (!other.IsTypeVariable()) return GetTypeCode();
  if (other.GetTypeCode() != GetTypeCode()) return other.GetTypeCode() - GetTypeCode();
  return restriction_ - other.GetRestriction();
}

}  // namespace FENU_DataTypes
