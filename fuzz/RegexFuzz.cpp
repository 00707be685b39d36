// Regular expressions on any pattern and text: the routines and the list
// kernels give a result or the regex error, and agree with each other.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fenucore/evaluator/ListCells.h"
#include "fenucore/libraries/regex/RegexFunctions.h"
#include "fenucore/libraries/regex/RegexRoutines.h"

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The Int values of a list of Ints.
template <class F>
void forEachValue(EvCell* list, F f) {
  auto* first = static_cast<FENU_Evaluator::EvListCell*>(list)->first();
  for (auto c = FENU_Evaluator::EvListCursor::begin(first); c != FENU_Evaluator::EvListCursor::end(); c.next())
    f(*c.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool ignoreCase = input.ConsumeBool();
  const kvuStdString pattern(input.ConsumeRandomLengthString(64));
  const kvuStdString text(input.ConsumeRandomLengthString(256));
  const kvuStdString replacement(input.ConsumeRemainingBytesAsString());
  try {
    const int64_t position = FENU_Regex::findRegexPosition(text, pattern, ignoreCase);
    check(position >= -1 && position <= static_cast<int64_t>(text.length()));
    if (FENU_Regex::matchRegex(text, pattern, ignoreCase)) check(position == 0);
    // Every match replaced by itself gives the text back.
    check(FENU_Regex::replaceRegex(text, pattern, kvuStdString("$&"), ignoreCase).view() == text.view());
    (void)FENU_Regex::replaceRegex(text, pattern, replacement, ignoreCase);

    EvCell* positions = FENU_Libraries::findAllRegexPositions(text.view(), pattern.view(), ignoreCase);
    int64_t last = -1;
    forEachValue(positions, [&](EvCell& p) {
      check(p.asInt() > last && p.asInt() < static_cast<int64_t>(text.length()));
      last = p.asInt();
    });
    EvCell::releaseAndFree(positions);
    EvCell::releaseAndFree(FENU_Libraries::searchRegex(text.view(), pattern.view(), ignoreCase));
    EvCell::releaseAndFree(FENU_Libraries::searchAllRegex(text.view(), pattern.view(), ignoreCase));
  } catch (const FENU_Regex::RegexError&) {
    // a pattern the engine rejects, or one of its limits
  }
  return 0;
}
