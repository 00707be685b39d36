/*
 * Gives the name of a type code by binary search in one constant table sorted by code. Codes
 * without an entry, such as those of type variables, collections and records, get an empty text.
 */
#include "fenucore/types/TypeCode.h"

#include <algorithm>
#include <array>
#include <utility>

namespace FENU_DataTypes {

namespace {

// Constant data, sorted by code: complete before any lookup can run.
constexpr std::array<std::pair<cTypeCode, const char*>, 19> kTypeNames{{
    {tcUndefined, "Undefined"},
    {tcBool, "Bool"},
    {tcInt, "Int"},
    {tcFloat, "Float"},
    {tcString, "String"},
    {tcNumeric, "Numeric"},
    {tcPrimeNotString, "PrimeNotString"},
    {tcPrimeNotFloat, "PrimeNotFloat"},
    {tcPrimeNotInt, "PrimeNotInt"},
    {tcValue, "Value"},
    {tcPrime, "Prime"},
    {tcLibrary, "Library"},
    {tcDateTime, "DateTime"},
    {tcDuration, "Duration"},
    {tcMimeResource, "MimeResource"},
    {tcMetaType, "MetaType"},
    {tcXmlTag, "XmlTag"},
    {tcDrawing, "Drawing"},
    {tcBitmap, "Bitmap"},
}};

// The binary search below can miss an entry that stands out of order.
static_assert(std::is_sorted(kTypeNames.begin(), kTypeNames.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

const char* GetTypeName(cTypeCode code) {
  // The search stops at the first code not below the one asked for, so equality must still be
  // tested: code 3 lands on Float (4) and a variable's negative code on Undefined, and both give
  // an empty text.
  auto it = std::lower_bound(kTypeNames.begin(), kTypeNames.end(), code,
                             [](const auto& entry, cTypeCode c) { return entry.first < c; });
  return it != kTypeNames.end() && it->first == code ? it->second : "";
}

}  // namespace FENU_DataTypes
