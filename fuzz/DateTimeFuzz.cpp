// Date and time texts: read any text, print what was read, and read that
// again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fenucore/util/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kvu::DateTime read = kvu::DateTime::fromString(text);
  const std::string printed = read.toString();
  (void)kvu::DateTime::fromString(printed).toString();
  (void)read.getDays();
  return 0;
}
