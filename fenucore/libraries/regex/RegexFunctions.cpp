#include "fenucore/libraries/regex/RegexFunctions.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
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

EvCell* newIntCell(int64_t value) {
  return FENU_Evaluator::newFilledValue([value](EvCell& cell) { new (&cell) FENU_Evaluator::EvIntegerCell(value); });
}

// The list of one text: its element is made with the text in place, the
// length known.
EvCell* newOneTextList(std::string_view bytes) {
  alignas(EvCell) std::byte staged[sizeof(EvCell)];
  EvCell* text = new (staged) FENU_Evaluator::EvStringCell(bytes);
  FENU_Evaluator::EvSimpleListElement* element;
  try {
    element = new FENU_Evaluator::EvSimpleListElement(true, *text, nullptr, 1);
  } catch (...) {
    text->release();
    throw;
  }
  return newListFrom(element);
}

// The texts of a match in subject, all their bytes: the whole match, then
// every group. With groups, one array segment of them (their number is
// known); the whole match alone costs less as one list element.
EvCell* matchTexts(const RegexMatch& match, std::string_view subject) {
  if (match.pairs() == 1) return newOneTextList(match.text(subject, 0));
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
  // The match lists are kept until the last is known, so that a long result
  // is one array segment: no element and link of its own per match.
  std::vector<EvCell*> matches;
  try {
    std::string_view rest = text;
    while (const std::optional<RegexMatch> match = findMatch(*regex, rest)) {
      if (match->empty()) {
        if (rest.size() <= 2) break;
        rest.remove_prefix(1);
        continue;
      }
      EvCell* texts = matchTexts(*match, rest);
      try {
        matches.push_back(texts);
      } catch (...) {
        EvCell::releaseAndFree(texts);
        throw;
      }
      rest.remove_prefix(match->end());
    }
    if (matches.empty()) return FENU_Evaluator::newNilCell();
    return FENU_Evaluator::newListLiteralCell(matches, true);
  } catch (...) {
    for (EvCell* texts : matches) EvCell::releaseAndFree(texts);
    throw;
  }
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
