// The type-text parser on any text: a text that reads as a type prints a
// text that reads back to the same type text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fenucore/types/DataType.h"
#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/TypeTextParser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Names as extension libraries register them, so that external types
  // take part too.
  FENU_DataTypes::RegisterExternalTypeName("Image");
  FENU_DataTypes::RegisterExternalTypeName("Sound_2");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser reads a NUL-terminated text: it ends at the first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size);
  FENU_DataTypes::DataTypeImp* parsed = FENU_DataTypes::ParseDataType(text.c_str());
  if (parsed == nullptr) return 0;
  const FENU_DataTypes::DataType type(parsed);

  const kvu::kvuStdString written = type->GetText();
  kvu::kvuStdString error;
  FENU_DataTypes::DataTypeImp* reparsed = FENU_DataTypes::ParseDataType(written.c_str(), error);
  if (reparsed == nullptr) {
    std::fprintf(stderr, "type text does not read back (%s):\n%s\n", error.c_str(), written.c_str());
    std::abort();
  }
  const FENU_DataTypes::DataType reread(reparsed);
  if (reread->GetText().str() != written.str()) {
    std::fprintf(stderr, "type text reads back differently:\n%s\n%s\n", written.c_str(), reread->GetText().c_str());
    std::abort();
  }
  return 0;
}
