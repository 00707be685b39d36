// URL decoding and query parsing. The input is decoded from an exact-size
// heap block, so any read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fenucore/interpreter/VariableSet.h"
#include "fenucore/util/UrlDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> bytes(new char[size]);
  if (size) std::memcpy(bytes.get(), data, size);
  const kvu::kvuStdString decoded = kvu::urlDecode(bytes.get(), bytes.get() + size);
  (void)decoded.length();

  const kvu::kvuStdString text(reinterpret_cast<const char*>(data), size);
  (void)kvu::urlDecodePath(text);
  VariableSet set;
  kvu::parseUrlQuery(set, text);
  return 0;
}
