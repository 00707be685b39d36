// Splitting and joining beyond what the language tests show: the result
// list's shape, the options of the split kernel, elements that are still
// expressions, and when the separator is evaluated.
#include "fenucore/libraries/string/SplitAndJoin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/libraries/core/Operators.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;
using FENU_Libraries::splitStringToList;

// The casts are unchecked, so the argument must be a list of string cells that are already
// evaluated. An empty list has a null first element, and the cursor then starts at its end, giving
// no pieces.
std::vector<std::string> piecesOf(EvCell& list) {
  std::vector<std::string> pieces;
  auto* first = static_cast<FENU_Evaluator::EvListCell&>(list).first();
  for (auto c = FENU_Evaluator::EvListCursor::begin(first); !c.atEnd(); c.next())
    pieces.push_back(static_cast<FENU_Evaluator::EvStringCell*>(c.value())->text());
  return pieces;
}

TEST(Split, PiecesByOptionInOneArraySegment) {
  ActiveContext context;
  using P = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* separator;
    uint8_t options;
    P pieces;
  };
  // The options are bits. Bit 1 drops one carriage return at the end of a piece, so "a\r\r\nb"
  // keeps "a\r" but an inner "\r\r" stays. Bit 2 trims the right side and bit 4 the left, as " a "
  // shows with each alone. Matches do not overlap: in "aaa" by "aa" the match takes bytes 0 and 1
  // and leaves "" and "a". An empty separator splits into characters, and an empty text then gives
  // no pieces at all.
  const Case cases[] = {
      {"aaa", "aa", 0, {"", "a"}},
      {"a\r\nb\nc\r", "\n", 1, {"a", "b", "c"}},
      {"a\r\rb", "\n", 1, {"a\r\rb"}},
      {"a\r\r\nb", "\n", 1, {"a\r", "b"}},
      {"a\r\n", "\n", 0, {"a\r", ""}},
      {" a \r\n\t b", "\n", 7, {"a", "b"}},
      {"\xC3\xA9, \xC3\xBC ", ",", 7, {"\xC3\xA9", "\xC3\xBC"}},
      {" a ", ",", 4, {"a "}},
      {" a ", ",", 2, {" a"}},
      {"x\r", ",", 3, {"x"}},
      {"ab", "", 0, {"a", "b"}},
      {"", "", 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' by '" + c.separator + "' options " + std::to_string(c.options));
    Root list(splitStringToList(c.text, c.separator, c.options));
    EXPECT_EQ(piecesOf(*list), c.pieces);
    auto* first = static_cast<FENU_Evaluator::EvListCell&>(*list).first();
    // No pieces means a null first element, not an array segment of length zero.
    if (c.pieces.empty()) {
      EXPECT_EQ(first, nullptr);
    } else {
      // The cast on the next check relies on this, so a failure has to stop the test here.
      ASSERT_TRUE(first->isArraySegment());
      EXPECT_EQ(static_cast<FENU_Evaluator::EvArrayListElement*>(first)->array()->count(), c.pieces.size());
    }
  }
  // The NULL marker as the text is its ten bytes.
  Root marker(splitStringToList(std::string_view("NULL\0NULL\0", 10), std::string_view("\0", 1), 0));
  // The views carry explicit lengths because a C string would end at the first zero byte. The
  // final zero byte is a separator too, hence the empty third piece.
  EXPECT_EQ(piecesOf(*marker), (P{"NULL", "NULL", ""}));
}

// A separator whose every evaluation is counted.
class CountedText final : public EvCell {
 public:
  void asString(kvu::kvuStdString& io) override {
    ++reads;
    io = "-";
  }
  EvCell* evaluateToNew() override {
    ++reads;
    return text("-");
  }
  static inline int reads = 0;
};

EvCell* countedText() { return new (FENU_Evaluator::allocateCells<1>()) CountedText(); }

TEST(Join, SeparatorOfAnEmptyListIsNotEvaluatedThatOfAnEmptyArrayIs) {
  CoreContext context;
  // The counter is static and shared by all these cells, so it is set back before each call is
  // built. The call owns both the sequence and the separator.
  const auto join = [&](const char* type, EvCell* sequence) {
    CountedText::reads = 0;
    Root call(context.call("strJoin", type, {sequence, countedText()}));
    // The old content must be replaced even when the joined result is empty.
    kvu::kvuStdString out("left over");
    call->asString(out);
    return std::pair{out.str(), CountedText::reads};
  };
  // The two overloads differ on empty input: the list form returns before it reads the separator,
  // the array form reads it once. With two elements the separator is still read only once.
  EXPECT_EQ(join("( List[String] * String -> String )", chainList({}).release()), (std::pair{std::string(), 0}));
  EXPECT_EQ(join("( Array[String] * String -> String )", arrayCell({}).release()), (std::pair{std::string(), 1}));
  EXPECT_EQ(join("( List[String] * String -> String )", chainList(stringCells({"a", "b"})).release()),
            (std::pair{std::string("a-b"), 1}));
}

TEST(Join, ElementsThatAreExpressionsAreEvaluatedFirst) {
  CoreContext context;
  // A list of two concatenations, not yet evaluated, and the NULL marker.
  std::vector<OwnedCell> calls;
  calls.emplace_back(context.call("strCat", "( String * String -> String )", {text("a"), text("b")}));
  calls.emplace_back(context.call("strCat", "( String * String -> String )", {text("c"), text("d")}));
  calls.emplace_back(text(std::string_view("NULL\0NULL\0", 10)));
  Root list(chainList(std::move(calls), false).release());
  // Evaluating to a new cell gives the call an argument of its own, so the same list can serve the
  // appendAll call below.
  Root joined(context.call("strJoin", "( List[String] * String -> String )", {list->evaluateToNew(), text(",")}));
  kvu::kvuStdString out;
  joined->asString(out);
  // Six bytes for "ab,cd," and ten for the marker, which joins as plain bytes and does not make
  // the result NULL.
  EXPECT_EQ(out.str(), std::string("ab,cd,NULL\0NULL\0", 16));
  Root all(context.call("appendAll", "( List[String] -> String )", {list->evaluateToNew()}));
  all->asString(out);
  EXPECT_EQ(out.str(), std::string("abcdNULL\0NULL\0", 14));
}

}  // namespace
