// The string operations that scan bytes: UTF-8 functions, case mapping,
// searching, counting and replacing, on any bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fenucore/util/StringOperations.h"
#include "fenucore/util/kvuStdString.h"

using kvu::kvuStdString;

// Only the stepping loop has its results checked; the other calls just have to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string whatBytes = input.ConsumeRandomLengthString(8);
  const std::string withBytes = input.ConsumeRandomLengthString(8);
  // The ranges reach beyond both ends of a short text: the position may lie past its length and
  // the index may be negative.
  const size_t position = input.ConsumeIntegralInRange<size_t>(0, 80);
  const int32_t index = input.ConsumeIntegralInRange<int32_t>(-40, 40);
  // Takes all that is left, so it has to come after the other values are drawn.
  const std::string textBytes = input.ConsumeRemainingBytesAsString();

  const kvuStdString text(textBytes);
  const kvuStdString what(whatBytes);
  const kvuStdString with(withBytes);

  // Stepping by characters ends at the end after exactly utf8Length steps.
  const char* const end = text.data() + text.length();
  std::size_t steps = 0;
  // An empty text takes no step and must have length 0. A step that stayed in place would loop for
  // ever and one past the end would miss the end test, so both trap before p moves.
  for (const char* p = text.data(); p != end; ++steps) {
    const char* next = kvu::utf8Step(p, end);
    if (next <= p || next > end) __builtin_trap();
    p = next;
  }
  if (steps != text.utf8Length()) __builtin_trap();
  (void)text.utf8InvalidPos();
  (void)text.utf8CharAt(index);
  (void)text.utf8Substr(position, position / 2 + 1);
  (void)text.utf8Sanitize('?');

  // Kept so that each mapping also runs on the other's output.
  const kvuStdString lower = text.toLower();
  const kvuStdString upper = text.toUpper();
  (void)lower.toUpper();
  (void)upper.toLower();
  (void)text.reversed();

  (void)text.findFirstOf(what, position);
  (void)text.findNextNoCase(what, position);
  (void)text.findPrevNoCase(what, position);
  (void)text.countOccurrences(what, true);
  (void)text.countOccurrences(what, false);
  (void)text.countOccurrencesNoCase(what, true);
  (void)text.countOccurrencesNoCase(what, false);
  // The pattern may be empty, as up to 8 bytes are drawn for it. With an 8-byte replacement each
  // text byte then becomes 9, so the limit holds a result to about 37,000 bytes.
  if (text.length() < 4096) {  // an empty pattern matches before every byte
    (void)text.replaceAll(what, with);
    (void)text.replaceAllNoCase(what, with);
  }
  (void)text.replaceNth(what, with, position);
  (void)text.replaceNthNoCase(what, with, position);
  (void)text.trimmed();
  return 0;
}
