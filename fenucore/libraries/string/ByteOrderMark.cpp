/*
 * Tests, strips, adds and repairs text as raw bytes after asking the argument cells for it. One
 * prefix test serves the check, the trim and the add, so the three agree on what a leading mark
 * is.
 */
#include "fenucore/libraries/string/ByteOrderMark.h"

#include <string_view>

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// The substr call clamps to the text's length, so a text under three bytes compares unequal
// instead of being read past its end.
bool beginsWithMark(const kvuStdString& text) { return text.view().substr(0, kMark.size()) == kMark; }

kvuStdString textOf(EvCell& cell) {
  kvuStdString text;
  cell.asString(text);
  return text;
}

}  // namespace

void sopStringUtf8getBom::compute(EvCell*, kvuStdString& out) { out = kvuStdString(kMark); }

bool sopStringUtf8isBom::compute(EvCell* a) { return textOf(a[0]).view() == kMark; }

bool sopStringUtf8withBom::compute(EvCell* a) { return beginsWithMark(textOf(a[0])); }

void sopStringUtf8trimBom::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  // The shorter string is built before the assignment, since the view points into out.
  if (beginsWithMark(out)) out = kvuStdString(out.view().substr(kMark.size()));
}

void sopStringUtf8addBom::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  if (!beginsWithMark(out)) out = kvuStdString(kMark) + out;
}

bool sopStringUtf8isValid::compute(EvCell* a) { return textOf(a[0]).utf8InvalidPos() == kvuStdString::npos; }

void sopStringUtfRepInvalid::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  const kvuStdString replacement = textOf(a[1]);
  out = out.utf8Sanitize(replacement.view().empty() ? '\0' : replacement.view()[0]);
}

}  // namespace FENU_Libraries
