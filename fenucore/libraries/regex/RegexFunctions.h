#pragma once

#include <cstdint>
#include <string_view>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/ArgumentText.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/regex/RegexRoutines.h"
#include "fenucore/util/kvuStdString.h"

// The built-ins of the Regex library. Each evaluates its text, then its
// pattern (then the replacement) as Strings, and then runs its routine on
// the calling thread's cache; the I forms ignore case.
namespace FENU_Libraries {

// The list kernels; each returns a new pool cell holding its list.
// The first match: the matched text, then each capturing group's text ('' for
// a group that took no part); the empty list when there is none.
FENU_Evaluator::EvCell* searchRegex(std::string_view text, std::string_view pattern, bool ignoreCase);
// Every match as searchRegex gives it. After each match the search goes on
// in the rest of the text as a text of its own ('^' matches at its start);
// after an empty match the rest loses its first byte while it is longer
// than 2 bytes, else the search ends.
FENU_Evaluator::EvCell* searchAllRegex(std::string_view text, std::string_view pattern, bool ignoreCase);
// The start of every non-empty match, searching the rest of the text as a
// text of its own after each match, and one byte further after an empty one.
FENU_Evaluator::EvCell* findAllRegexPositions(std::string_view text, std::string_view pattern, bool ignoreCase);

namespace regex_functions {

// The text and the pattern of a call, in that order.
struct TextAndPattern {
  kvu::kvuStdString text, pattern;
  explicit TextAndPattern(FENU_Evaluator::EvCell* a) {
    a[0].asString(text);
    a[1].asString(pattern);
  }
};

template <class D, bool IgnoreCase>
class Match : public sopBinaryBool<D> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a) {
    const TextAndPattern args(a);
    return FENU_Regex::matchRegex(args.text, args.pattern, IgnoreCase);
  }
};

template <class D, bool IgnoreCase>
class Position : public sopBinaryInt<D> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a) {
    const TextAndPattern args(a);
    return FENU_Regex::findRegexPosition(args.text, args.pattern, IgnoreCase);
  }
};

// The text is evaluated straight into the result, which then takes the
// replaced text.
template <class D, bool IgnoreCase>
class Replace : public TypedBuiltin<D, BuiltinOperatorCell<3, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out) {
    a[0].asString(out);
    kvu::kvuStdString pattern, replacement;
    a[1].asString(pattern);
    a[2].asString(replacement);
    out = FENU_Regex::replaceRegex(out, pattern, replacement, IgnoreCase);
  }
};

template <class D, auto Kernel, bool IgnoreCase>
class ListOf : public sopCellResult<D, 2> {
 public:
  // The list holds copies of the matched bytes, so the arguments are read
  // in place where they can be.
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a) {
    const ArgumentText text(a[0]);
    const ArgumentText pattern(a[1]);
    return Kernel(text.view(), pattern.view(), IgnoreCase);
  }
};

}  // namespace regex_functions

class sopRegexMatch final : public regex_functions::Match<sopRegexMatch, false> {};
class sopRegexMatchI final : public regex_functions::Match<sopRegexMatchI, true> {};
class sopRegexPos final : public regex_functions::Position<sopRegexPos, false> {};
class sopRegexPosI final : public regex_functions::Position<sopRegexPosI, true> {};
class sopRegexReplace final : public regex_functions::Replace<sopRegexReplace, false> {};
class sopRegexReplaceI final : public regex_functions::Replace<sopRegexReplaceI, true> {};
class sopRegexSearch final : public regex_functions::ListOf<sopRegexSearch, searchRegex, false> {};
class sopRegexSearchI final : public regex_functions::ListOf<sopRegexSearchI, searchRegex, true> {};
class sopRegexSearchAll final : public regex_functions::ListOf<sopRegexSearchAll, searchAllRegex, false> {};
class sopRegexSearchAllI final : public regex_functions::ListOf<sopRegexSearchAllI, searchAllRegex, true> {};
class sopRegexPosAll final : public regex_functions::ListOf<sopRegexPosAll, findAllRegexPositions, false> {};
class sopRegexPosAllI final : public regex_functions::ListOf<sopRegexPosAllI, findAllRegexPositions, true> {};

}  // namespace FENU_Libraries
