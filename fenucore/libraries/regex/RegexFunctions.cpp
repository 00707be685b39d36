#include "fenucore/libraries/regex/RegexFunctions.h"

#include <string_view>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

namespace {

using FENU_Evaluator::EvCell;
using FENU_Regex::findMatch;
using FENU_Regex::getCachedRegex;
using FENU_Regex::regexFlags;
using FENU_Regex::RegexMatch;

EvCell* newStringCell(std::string_view bytes) {
  return FENU_Evaluator::newFilledValue([bytes](EvCell& cell) { new (&cell) FENU_Evaluator::EvStringCell(bytes); });
}

EvCell* newIntCell(int64_t value) {
  return FENU_Evaluator::newFilledValue([value](EvCell& cell) { new (&cell) FENU_Evaluator::EvIntegerCell(value); });
}

// The texts of a match in subject, all their bytes: the whole match, then
// every group. With groups, one array segment of them (their number is
// known); the whole match alone costs less as one list element.
EvCell* matchTexts(const RegexMatch& match, std::string_view subject) {
  if (match.pairs() == 1) {
    ListChain texts;
    texts.append(newStringCell(match.text(subject, 0)));
    return texts.takeList();
  }
  FENU_Evaluator::EvArrayFilling filling(
      FENU_Evaluator::EvArrayCellData_Cell::create(static_cast<int64_t>(match.pairs())));
  for (std::size_t i = 0; i < match.pairs(); ++i) {
    new (&filling.nextCell()) FENU_Evaluator::EvStringCell(match.text(subject, i));
    filling.filledOne();
  }
  return newListOver(filling.done());
}

}  // namespace

EvCell* searchRegex(std::string_view text, std::string_view pattern, bool ignoreCase) {
  const auto& regex = getCachedRegex(pattern, regexFlags(ignoreCase));
  const std::optional<RegexMatch> match = findMatch(*regex, text);
  if (!match) return ListChain().takeList();
  return matchTexts(*match, text);
}

EvCell* searchAllRegex(std::string_view text, std::string_view pattern, bool ignoreCase) {
  const auto& regex = getCachedRegex(pattern, regexFlags(ignoreCase));
  ListChain matches;
  std::string_view rest = text;
  while (const std::optional<RegexMatch> match = findMatch(*regex, rest)) {
    if (match->empty()) {
      if (rest.size() <= 2) break;
      rest.remove_prefix(1);
      continue;
    }
    matches.append(matchTexts(*match, rest));
    rest.remove_prefix(match->end());
  }
  return matches.takeList();
}

EvCell* findAllRegexPositions(std::string_view subject, std::string_view pattern, bool ignoreCase) {
  const auto& regex = getCachedRegex(pattern, regexFlags(ignoreCase));
  ListChain positions;
  std::size_t from = 0;
  while (const std::optional<RegexMatch> match = findMatch(*regex, subject.substr(from))) {
    if (match->empty()) {
      if (++from >= subject.size()) break;
      continue;
    }
    positions.append(newIntCell(static_cast<int64_t>(from + match->start())));
    from += match->end();
  }
  return positions.takeList();
}

}  // namespace FENU_Libraries
