// The INI reader: parse any text, merge it with itself and with a small
// fixed file, and read every section and item back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fenucore/util/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kvu::IniFile file;
  file.parse(text);

  kvu::IniFile base;
  base.parse("[database]\nname = fenu\n[command-line]\nx=1\n");
  base.merge(file);
  file.merge(base);

  for (const auto& [name, section] : file.sections) {
    for (const auto& [key, item] : section.items) (void)section.getItem(key).value.length();
    (void)section.joinValues("", "<", ">");
  }
  (void)kvu::crc32Hex(text);
  (void)kvu::splitLines(text);
  return 0;
}
