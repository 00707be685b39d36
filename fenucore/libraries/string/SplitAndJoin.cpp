/*
 * Cuts texts into lists and joins sequences back into one text. Splitting collects views into the
 * source text and turns them into a list at the end, so the source must stay alive until then.
 * Joining first tries to read string cells in place and falls back to collecting element values
 * when that is not possible; both ways add up the length before writing. The built-ins fetch their
 * arguments as text or values and then call these shared functions.
 */
#include "fenucore/libraries/string/SplitAndJoin.h"

#include <deque>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvStringCell;

namespace {

// Without the cast, bytes from 128 up would be negative where char is signed and would count as
// white space.
bool isWhiteSpace(char c) noexcept { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

EvCell* splitStringToList(std::string_view s, std::string_view t, uint8_t options) {
  const std::size_t len = s.size(), sepLen = t.size();
  std::vector<std::string_view> pieces;
  if (len == 0) return newStringList(pieces);
  std::size_t p = 0;
  for (;;) {
    // An empty separator would match at p itself and never advance, so the piece end is set one
    // byte on: 'ab' ends its pieces at 1 and 2.
    const std::size_t q = t.empty() ? p + 1 : p;
    std::size_t e;
    // The length test comes first because len - sepLen would wrap around when the separator is
    // longer than the text.
    if (sepLen > len || q > len - sepLen)
      e = len;
    else if (t.empty())
      e = q;
    else
      e = std::min(s.find(t, q), len);
    std::size_t start = p, end = e;
    if ((options & kSplitTrimStart) != 0)
      while (start < end && isWhiteSpace(s[start])) ++start;
    // End trimming already removes a carriage return (byte 13), so the single-byte drop matters
    // only without it; there a piece ending in two carriage returns keeps one.
    if ((options & kSplitTrimEnd) != 0) {
      while (end > start && isWhiteSpace(s[end - 1])) --end;
    } else if ((options & kSplitDropCarriageReturn) != 0 && end > start && s[end - 1] == '\r') {
      --end;
    }
    pieces.push_back(s.substr(start, end - start));
    // A match starts before len, so reaching len means no separator is left. For 'a,' the match at
    // 1 sets p to 2, and the next round adds an empty last piece before stopping.
    if (e == len) break;
    p = e + sepLen;
  }
  return newStringList(pieces);
}

EvCell* stringBytesToList(std::string_view text) {
  std::vector<std::string_view> bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
  return newStringList(bytes);
}

namespace {

EvStringCell* stringCellOf(EvCell& value) noexcept {
  return typeid(value) == typeid(EvStringCell) ? static_cast<EvStringCell*>(&value) : nullptr;
}

// The join of a run of string cells read in place: false, with nothing
// written, when a cell of the run is not a string cell.
bool joinStringRun(const CellRun& run, std::string_view separator, std::string& result) {
  std::size_t total = run.empty() ? 0 : separator.size() * (run.size() - 1);
  // This pass checks every cell before anything is written, which lets the second pass cast
  // without a test and leaves the caller free to start over.
  for (EvCell* cell = run.first; cell != run.last; ++cell) {
    const EvStringCell* text = stringCellOf(*cell);
    if (text == nullptr) return false;
    total += text->text().size();
  }
  result.clear();
  result.reserve(total);
  for (EvCell* cell = run.first; cell != run.last; ++cell) {
    if (cell != run.first) result.append(separator);
    result.append(static_cast<EvStringCell*>(cell)->text());
  }
  return true;
}

// Any list or array: its elements as values, each asked for its text once
// unless it is a string cell.
void joinElementValues(EvCell& sequence, std::string_view separator, std::string& result) {
  const ElementValues elements(sequence);
  const std::vector<EvCell*>& values = elements.values();
  std::vector<std::string_view> texts;
  // A deque keeps its elements in place as it grows at the end; in a vector, growth could move the
  // strings and leave the views in texts dangling.
  std::deque<kvu::kvuStdString> asked;
  texts.reserve(values.size());
  std::size_t total = values.empty() ? 0 : separator.size() * (values.size() - 1);
  for (EvCell* value : values) {
    if (const EvStringCell* text = stringCellOf(*value)) {
      texts.push_back(text->text());
    } else {
      value->asString(asked.emplace_back());
      texts.push_back(asked.back().view());
    }
    total += texts.back().size();
  }
  result.clear();
  result.reserve(total);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) result.append(separator);
    result.append(texts[i]);
  }
}

}  // namespace

// The separator must not point into out, which is cleared before the separator is appended.
void joinStrings(EvCell& sequence, std::string_view separator, kvu::kvuStdString& out) {
  // Array data and array segments of values are joined from their cells.
  const bool joined = withElements(sequence, [&](const auto& range) {
    if constexpr (std::is_same_v<std::decay_t<decltype(range)>, CellRun>)
      return joinStringRun(range, separator, out.str());
    else
      return false;
  });
  if (!joined) joinElementValues(sequence, separator, out.str());
}

// ---- the built-ins ----

namespace {

EvCell* splitArguments(EvCell* a, uint8_t options) {
  kvu::kvuStdString text, separator;
  a[0].asString(text);
  a[1].asString(separator);
  return splitStringToList(text.view(), separator.view(), options);
}

EvCell* splitLines(EvCell* a, uint8_t options) {
  kvu::kvuStdString text;
  a[0].asString(text);
  return splitStringToList(text.view(), "\n", options);
}

}  // namespace

EvCell* sopStringSplit::compute(EvCell* a) { return splitArguments(a, 0); }
EvCell* sopStringSplitTrim::compute(EvCell* a) { return splitArguments(a, kSplitTrim); }
EvCell* sopStringSplitLines::compute(EvCell* a) { return splitLines(a, kSplitDropCarriageReturn); }
EvCell* sopStringSplitLinesTrim::compute(EvCell* a) { return splitLines(a, kSplitTrim); }

EvCell* sopStringSplitChars::compute(EvCell* a) {
  kvu::kvuStdString text;
  a[0].asString(text);
  return stringBytesToList(text.view());
}

void sopListStringJoin::compute(EvCell* a, kvu::kvuStdString& out) {
  ArgumentValue list(a[0]);
  if (isEmptyList(listCellOfValue(*list))) {
    out.str().clear();
    return;
  }
  kvu::kvuStdString separator;
  a[1].asString(separator);
  joinStrings(*list, separator.view(), out);
}

void sopArrayStringJoin::compute(EvCell* a, kvu::kvuStdString& out) {
  ArgumentValue array(a[0]);
  kvu::kvuStdString separator;
  a[1].asString(separator);
  joinStrings(*array, separator.view(), out);
}

// The temporary ArgumentValue lives until the end of the statement, so it outlasts the join.
void sopListStringAppendAll::compute(EvCell* a, kvu::kvuStdString& out) { joinStrings(*ArgumentValue(a[0]), {}, out); }
void sopArrayStringAppendAll::compute(EvCell* a, kvu::kvuStdString& out) { joinStrings(*ArgumentValue(a[0]), {}, out); }

}  // namespace FENU_Libraries
