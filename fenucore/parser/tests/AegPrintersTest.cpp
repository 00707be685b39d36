// The program source and the tree dump of evaluation graphs built by hand,
// named from a definition map filled by hand.
#include "fenucore/parser/AegPrinters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/parser/tests/AegGraphs.h"
#include "fenucore/util/StringOperations.h"

namespace {

using FENU_Evaluator::aegProgramSource;
using FENU_Evaluator::aegTreeText;
using FENU_Evaluator::EvCell;
using fenu_test::HandGraph;
using fenu_test::Policy;
using fenu_test::PrintedGraph;

// Addresses and payload words ("#" + hex after "Value ", or of six digits
// and more) become #A1, #A2, ... in order of first appearance.
std::string masked(const std::string& text) {
  std::map<std::string, std::string> tags;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    while (text[i] == '#' && end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) &&
           !std::isupper(static_cast<unsigned char>(text[end])))
      ++end;
    const bool payload = i >= 6 && text.compare(i - 6, 6, "Value ") == 0;
    if (end - i > 1 && (payload || end - i > 6)) {
      const std::string hex = text.substr(i, end - i);
      auto it = tags.try_emplace(hex, "#A" + std::to_string(tags.size() + 1)).first;
      out += it->second;
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string source(EvCell& root) { return aegProgramSource(root).str(); }
std::string tree(EvCell& root) { return masked(aegTreeText(root).str()); }

const std::string kTreeHeading = std::string(70, '-') + "\n--- Program ---\n";
const std::string kRule = std::string(70, '-') + "\n";

template <class Cell, class... Args>
EvCell* make(Args&&... args) {
  return new (FENU_Evaluator::allocateCells<1>()) Cell(std::forward<Args>(args)...);
}

// f(x) = x + 1, called as f(1).
EvCell* layoutExample(PrintedGraph& g) {
  FENU_Parser::FunctionDefinition* f = g.function("f", {"x"});
  EvCell* cell = g.graph.definition();
  g.define(cell, HandGraph::add(g.argument(1, PrintedGraph::parameter(f, "x"), "Int"), HandGraph::integer(1)), f,
           "( Int -> Int )");
  return g.graph.root(HandGraph::call<Policy>(cell, {HandGraph::integer(1)}));
}

TEST(AegProgramSource, WritesTheCallThenTheWhereBlockOfItsFunction) {
  PrintedGraph g;
  EvCell& main = *layoutExample(g);
  EXPECT_EQ(source(main),
            "// Program\n"
            "f(\n"
            "   1\n"
            ")\n"
            "where {\n"
            "   // f : (Int -> Int)\n"
            "   f ( x ) =\n"
            "      __operator_bin_+(\n"
            "         x,\n"
            "         1\n"
            "      );\n"
            "};\n");
  kvu::kvuStdString out;
  FENU_Evaluator::getEvaluationGraphSource(out, main);
  EXPECT_EQ(out.str(), source(main));
}

TEST(AegTreeText, WritesTheCallThenOneSectionPerFunction) {
  PrintedGraph g;
  EvCell& main = *layoutExample(g);
  EXPECT_EQ(tree(main), kTreeHeading +
                            "FN: f ( x ) : (Int -> Int) : [ EvFunctionCell<1> #A1 ]\n"
                            ":  1 : [ EvIntegerCell #A2 ]\n" +
                            kRule +
                            "--- f ( x ) : (Int -> Int) ---\n"
                            "OP: __operator_bin_+ : (Int * Int -> Int) : [ class fenu_test::IntOperatorCell<0> #A3 ]\n"
                            ":  ARG #1 { x } : Int : [ EvArgumentCell #A4 ]\n"
                            ":  1 : [ EvIntegerCell #A5 ]\n");
  kvu::kvuStdString out;
  FENU_Evaluator::getEvaluationGraphTree(out, main);
  EXPECT_EQ(masked(out.str()), tree(main));
}

struct CellCase {
  const char* what;
  std::function<EvCell*()> make;
  const char* source;  // after "// Program\n"
  const char* tree;    // after the heading
};

TEST(AegPrinters, ValueAndPlaceholderCells) {
  using namespace FENU_Evaluator;
  const CellCase cases[] = {
      {"integer", [] { return HandGraph::integer(-7); }, "-7\n", "-7 : [ EvIntegerCell #A1 ]\n"},
      {"whole float", [] { return make<EvFloatCell>(2.0); }, "2.\n", "2. : [ EvFloatCell #A1 ]\n"},
      {"float", [] { return make<EvFloatCell>(0.25); }, "0.25\n", "0.25 : [ EvFloatCell #A1 ]\n"},
      {"bool", [] { return make<EvBoolCell>(true); }, "true\n", "true : [ EvBoolCell #A1 ]\n"},
      {"date-time", [] { return make<EvDateTimeCell>(kvu::DateTime::fromString("2024-03-15 10:30:15")); },
       "2024-03-15-10:30:15.000\n", "2024-03-15-10:30:15.000 : [ EvDateTimeCell #A1 ]\n"},
      {"string with a quote", [] { return make<EvStringCell>(std::string_view("say \"hi\"")); },
       "\"say \\\"hi\\\"\"\n", "\"say \\\"hi\\\"\" : [ EvStringCell #A1 ]\n"},
      {"empty list", [] { return make<EvListCell>(); }, "[]\n", "LIST[ 0 ] : [ EvListCell #A1 ]\n"},
      {"empty array", [] { return fenu_test::arrayCell({}).release(); }, "[#\n#]\n",
       "ARRAY[ 0 ] : [ EvArrayCell_Cell #A1 ]\n"},
      {"list", [] { return fenu_test::chainList(fenu_test::intCells({1, 2})).release(); },
       "[\n   1,\n   2\n]\n",
       "LIST[ 2 ] : [ EvListCell #A1 ]\n:  1 : [ EvIntegerCell #A2 ]\n:  2 : [ EvIntegerCell #A3 ]\n"},
      {"tuple",
       [] {
         EvCell* tuple = newStaticTupleCell(2);
         return PrintedGraph::fill(tuple, {HandGraph::integer(1), make<EvBoolCell>(false)});
       },
       "{#\n   1,\n   false\n#}\n",
       "STATIC TUPLE #2 : [ EvStaticTupleCell #A1 ]\n:  1 : [ EvIntegerCell #A2 ]\n"
       ":  false : [ EvBoolCell #A3 ]\n"},
      {"built-in without an entry",
       [] { return PrintedGraph::closure<fenu_test::UnknownOperatorCell>({HandGraph::integer(1), HandGraph::integer(2)}); },
       "? (\n   1,\n   2\n)\n",
       // The payload is the block of sub-cells, the first of which is the 1.
       "[ class fenu_test::UnknownOperatorCell #A1 ] : Undefined : Value #A2\n:  1 : [ EvIntegerCell #A2 ]\n"
       ":  2 : [ EvIntegerCell #A3 ]\n"},
      {"argument without an entry", [] { return HandGraph::argument(2); }, "arg_2\n",
       "ARG #2 : [ EvArgumentCell #A1 ]\n"},
      {"missing argument", [] { return newMissingArgumentCell(1); }, "_\n", "_ : [ EvMissingArgumentCell #A1 ]\n"},
      {"extended argument outside the names", [] { return newExtendedArgumentCell(3); }, "???\n",
       "EXT.ARG #3 { ??? } : [ EvExtendedArgumentCell #A1 ]\n"},
      {"plain cell", [] { return make<EvCell>(0x2a); }, nullptr,
       "[ EvCell #A1 ] : Undefined : Value #A2\n"},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.what);
    PrintedGraph g;
    EvCell& root = *g.graph.root(c.make());
    if (c.source != nullptr) {
      EXPECT_EQ(source(root), std::string("// Program\n") + c.source);
    }
    EXPECT_EQ(tree(root), kTreeHeading + c.tree);
  }
}

TEST(AegProgramSource, PlainCellsAreDescribedUnindented) {
  PrintedGraph g;
  EvCell& root =
      *g.graph.root(PrintedGraph::closure<fenu_test::IntAddCell>({make<EvCell>(0x2a), HandGraph::integer(1)}));
  const std::string address = kvu::toHexString(root.payloadPointer<const void>()).str();
  EXPECT_EQ(source(root), "// Program\n__operator_bin_+(\n[ class FENU_Evaluator::EvCell #" + address +
                              "] : Undefined : Value #2a,\n   1\n)\n");
}

}  // namespace
