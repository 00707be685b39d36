// The CSV reader on any bytes: the first byte chooses the format, the second
// a small buffer; the rest is the file. Read with that buffer, the rows must
// equal those read with one larger than any input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extlibs/flibsupport/CsvReader.h"

namespace {

std::vector<std::vector<std::string>> fuzzedRows(const std::string& path, const FlibSupport::CsvFormat& format,
                                                 std::size_t bufferSize) {
  std::vector<std::vector<std::string>> rows;
  FlibSupport::CsvReader reader(path, format, bufferSize);
  while (const auto* fields = reader.next()) rows.emplace_back(fields->begin(), fields->end());
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int fd = memfd_create("csv", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  const std::size_t length = size - 2;
  if (length > 0 && pwrite(fd, data + 2, length, 0) != static_cast<ssize_t>(length)) return 0;

  const uint8_t choice = data[0];
  static const char* const delimiters[] = {",", ";", "\t", " "};
  const char* quote = (choice & 4) != 0 ? "" : ((choice & 8) != 0 ? "'" : "\"");
  const FlibSupport::CsvFormat format =
      FlibSupport::CsvFormat::fromArguments(delimiters[choice & 3], (choice & 16) != 0, (choice & 32) != 0, quote);
  if (fuzzedRows(path, format, 1 + data[1] % 16) != fuzzedRows(path, format, 1 << 16))
    __builtin_trap();
  return 0;
}
