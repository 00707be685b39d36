// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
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
#include "fenucore/evaluator/NamedExpressionCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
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
  // Keyed by the hex text, so one address gets one tag wherever it recurs. The expected texts rely
  // on this to show that a payload word points at a cell printed elsewhere.
  std::map<std::string, std::string> tags;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    // Only lower-case digits extend the run, so the "A" of a tag such as #A1 ends it at once. The
    // casts matter because isxdigit and isupper are undefined for negative char values.
    while (text[i] == '#' && end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) &&
           !std::isupper(static_cast<unsigned char>(text[end])))
      ++end;
    // The test for i >= 6 keeps i - 6 from wrapping around near the start of the text.
    const bool payload = i >= 6 && text.compare(i - 6, 6, "Value ") == 0;
    // The length counts the "#", so "> 6" means at least six digits. "ARG #2" keeps its number,
    // while "Value #2a" is masked in spite of its two digits because of the word before it.
    if (end - i > 1 && (payload || end - i > 6)) {
      const std::string hex = text.substr(i, end - i);
      // The tag number is worked out before the insertion, so the first address becomes #A1. For a
      // known address try_emplace leaves the entry alone and the old tag is used again.
      auto it = tags.try_emplace(hex, "#A" + std::to_string(tags.size() + 1)).first;
      out += it->second;
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Not masked, unlike tree(): program text holds addresses only where a cell has no source form,
// and the test of that case works out the address itself.
std::string source(EvCell& root) { return aegProgramSource(root).str(); }
std::string tree(EvCell& root) { return masked(aegTreeText(root).str()); }

const std::string kTreeHeading = std::string(70, '-') + "\n--- Program ---\n";
// Stands above each section of a function or named expression; the "--- Body" and "--- PROBLEM
// ---" lines come without it.
const std::string kRule = std::string(70, '-') + "\n";

// Builds a cell of the given class in storage for one cell. The result is a raw pointer, to be
// handed on to a graph root or to a maker such as PrintedGraph::fill, which moves the cell into a
// block.
template <class Cell, class... Args>
EvCell* make(Args&&... args) {
  return new (FENU_Evaluator::allocateCells<1>()) Cell(std::forward<Args>(args)...);
}

// f(x) = x + 1, called as f(1).
EvCell* layoutExample(PrintedGraph& g) {
  FENU_Parser::FunctionDefinition* f = g.function("f", {"x"});
  // The cell exists before its body, so that calls can refer to a function that is defined later.
  // define() then moves the body in and enters the cell in the definition map.
  EvCell* cell = g.graph.definition();
  g.define(cell, HandGraph::add(g.argument(1, PrintedGraph::parameter(f, "x"), "Int"), HandGraph::integer(1)), f,
           "( Int -> Int )");
  return g.graph.root(HandGraph::call<Policy>(cell, {HandGraph::integer(1)}));
}

// Pins the layout: three blanks per level, the type as a comment line above each definition, and a
// semicolon after the body and after the closing brace of the where block.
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
  // The variant that writes into a caller's string must give the same text as the one that returns
  // it.
  kvu::kvuStdString out;
  FENU_Evaluator::getEvaluationGraphSource(out, main);
  EXPECT_EQ(out.str(), source(main));
}

// The callee's body is not nested under the call but follows in a section of its own, where
// indentation starts again from zero.
TEST(AegTreeText, WritesTheCallThenOneSectionPerFunction) {
  PrintedGraph g;
  EvCell& main = *layoutExample(g);
  EXPECT_EQ(tree(main), kTreeHeading +
                            "FN: f ( x ) : (Int -> Int) : [ EvFunctionCell<1> #A1 ]\n"
                            ":  1 : [ EvIntegerCell #A2 ]\n" +
                            kRule +
                            "--- f ( x ) : (Int -> Int) ---\n"
                            "OP: __operator_bin_+ : (Int * Int -> Int) : [ sopIntAdd #A3 ]\n"
                            ":  ARG #1 { x } : Int : [ EvArgumentCell #A4 ]\n"
                            ":  1 : [ EvIntegerCell #A5 ]\n");
  // Both texts are masked separately, and as the addresses appear in the same order they get the
  // same tags.
  kvu::kvuStdString out;
  FENU_Evaluator::getEvaluationGraphTree(out, main);
  EXPECT_EQ(masked(out.str()), tree(main));
}

// One row of the table below: a single cell as the whole program, with the text both printers must
// give.
struct CellCase {
  const char* what;
  // A function instead of a ready cell, so that the cell is built only after the row's own
  // PrintedGraph has made its service current on the thread.
  std::function<EvCell*()> make;
  // Null where the source is not compared.
  const char* source;  // after "// Program\n"
  const char* tree;    // after the heading
};

// Covers cells that stand for themselves, and those for which the printers find no name and write
// a placeholder.
TEST(AegPrinters, ValueAndPlaceholderCells) {
  using namespace FENU_Evaluator;
  // Values come out in program syntax: the float 2.0 keeps its point as "2." and so differs from
  // the integer 2, quotes inside a string are escaped, and a date-time gains milliseconds. The
  // tree gives the length of a list or array, while the source spells out the elements.
  const CellCase cases[] = {
      {"integer", [] { return HandGraph::integer(-7); }, "-7\n", "-7 : [ EvIntegerCell #A1 ]\n"},
      {"whole float", [] { return make<EvFloatCell>(2.0); }, "2.\n", "2. : [ EvFloatCell #A1 ]\n"},
      {"float", [] { return make<EvFloatCell>(0.25); }, "0.25\n", "0.25 : [ EvFloatCell #A1 ]\n"},
      {"bool", [] { return make<EvBoolCell>(true); }, "true\n", "true : [ EvBoolCell #A1 ]\n"},
      {"date-time", [] { return make<EvDateTimeCell>(kvu::DateTime::fromString("2024-03-15 10:30:15")); },
       "2024-03-15-10:30:15.000\n", "2024-03-15-10:30:15.000 : [ EvDateTimeCell #A1 ]\n"},
      {"string with a quote", [] { return make<EvStringCell>(std::string_view("say \"hi\"")); }, "\"say \\\"hi\\\"\"\n",
       "\"say \\\"hi\\\"\" : [ EvStringCell #A1 ]\n"},
      {"empty list", [] { return make<EvListCell>(); }, "[]\n", "LIST[ 0 ] : [ EvListCell #A1 ]\n"},
      {"empty array", [] { return fenu_test::arrayCell({}).release(); }, "[#\n#]\n",
       "ARRAY[ 0 ] : [ EvArrayCell_Cell #A1 ]\n"},
      {"list",
       [] {
         // release() gives up the maker's ownership, since the graph's root() takes a raw cell.
         return fenu_test::chainList(fenu_test::intCells({1, 2})).release();
       },
       "[\n   1,\n   2\n]\n",
       "LIST[ 2 ] : [ EvListCell #A1 ]\n:  1 : [ EvIntegerCell #A2 ]\n:  2 : [ EvIntegerCell #A3 ]\n"},
      {"tuple",
       [] {
         // The tuple is made with two element slots, which fill() then fills in order; the number
         // of cells passed must not exceed the size given here.
         EvCell* tuple = newStaticTupleCell(2);
         return PrintedGraph::fill(tuple, {HandGraph::integer(1), make<EvBoolCell>(false)});
       },
       "{#\n   1,\n   false\n#}\n",
       "STATIC TUPLE #2 : [ EvStaticTupleCell #A1 ]\n:  1 : [ EvIntegerCell #A2 ]\n"
       ":  false : [ EvBoolCell #A3 ]\n"},
      {"built-in without an entry",
       [] {
         // This class is not registered in the test library, so the source has only "?" for its
         // name and the tree falls back to the general form with class, address and payload word.
         // The operands are printed all the same.
         return PrintedGraph::closure<fenu_test::UnknownOperatorCell>({HandGraph::integer(1), HandGraph::integer(2)});
       },
       "? (\n   1,\n   2\n)\n",
       // The payload is the block of sub-cells, the first of which is the 1.
       "[ class fenu_test::UnknownOperatorCell #A1 ] : Undefined : Value #A2\n:  1 : [ EvIntegerCell #A2 ]\n"
       ":  2 : [ EvIntegerCell #A3 ]\n"},
      {"argument without an entry", [] { return HandGraph::argument(2); }, "arg_2\n",
       "ARG #2 : [ EvArgumentCell #A1 ]\n"},
      {"missing argument", [] { return newMissingArgumentCell(1); }, "_\n", "_ : [ EvMissingArgumentCell #A1 ]\n"},
      {"extended argument outside the names", [] { return newExtendedArgumentCell(3); }, "???\n",
       "EXT.ARG #3 { ??? } : [ EvExtendedArgumentCell #A1 ]\n"},
      {"plain cell", [] { return make<EvCell>(0x2a); }, nullptr, "[ EvCell #A1 ] : Undefined : Value #A2\n"},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new graph for each row, so no map entry or cell carries over from the row before.
    PrintedGraph g;
    EvCell& root = *g.graph.root(c.make());
    // The plain cell is the row without a source: its text would contain an address that changes
    // from run to run. The next test covers it with the address worked out.
    if (c.source != nullptr) {
      EXPECT_EQ(source(root), std::string("// Program\n") + c.source);
    }
    // For the plain cell, the payload 0x2a is printed as "Value #2a" and masked to #A2, as #A1 is
    // already taken by the cell's own address.
    EXPECT_EQ(tree(root), kTreeHeading + c.tree);
  }
}

// A plain cell has no program syntax, so the source describes it by class, address and payload.
// That line starts in the first column, although the operand after it is indented by three blanks.
TEST(AegProgramSource, PlainCellsAreDescribedUnindented) {
  PrintedGraph g;
  EvCell& root =
      *g.graph.root(PrintedGraph::closure<FENU_Libraries::sopIntAdd>({make<EvCell>(0x2a), HandGraph::integer(1)}));
  // The payload of the addition is its block of sub-cells, so this is also the address of the
  // first sub-cell, the plain one. It must be read after closure() has moved the cell there.
  const std::string address = kvu::toHexString(root.payloadPointer<const void>()).str();
  EXPECT_EQ(source(root), "// Program\n__operator_bin_+(\n[ class FENU_Evaluator::EvCell #" + address +
                              "] : Undefined : Value #2a,\n   1\n)\n");
}

// {# g(), h(1), h(2), h(3), abs, h #}: g() = 5, h(x) = x + 1, abs a
// built-in; abs and h also reached through references.
struct CallsExample {
  // The map is given the address of the member abs, so the example has to live for as long as its
  // graph is printed.
  explicit CallsExample(PrintedGraph& g) {
    FENU_Parser::FunctionDefinition* gDefinition = g.function("g", {});
    FENU_Parser::FunctionDefinition* hDefinition = g.function("h", {"x"});
    // Each definition cell is shared: the calls and references below point to the same gCell,
    // hCell and absCell, which is how the printers can tell that a function was already met.
    EvCell* gCell = g.graph.definition();
    EvCell* hCell = g.graph.definition();
    EvCell* absCell = g.graph.definition();
    // A definition without parameters has its result type as its type, and the expected source
    // writes both its call and its head as "g()".
    g.define(gCell, HandGraph::integer(5), gDefinition, "Int");
    g.define(hCell,
             HandGraph::add(g.argument(1, PrintedGraph::parameter(hDefinition, "x"), "Int"), HandGraph::integer(1)),
             hDefinition, "(Int -> Int)");
    // The body is 0 - arg 1. Its argument has no map entry, which does not show because the body
    // of a built-in is not printed.
    g.define(absCell, PrintedGraph::closure<FENU_Libraries::sopIntSub>({HandGraph::integer(0), HandGraph::argument(1)}),
             &abs, "(Int -> Int)");
    // h is reached four times, by three calls and one reference, and abs only by a reference.
    // Elements keep this order in the printed tuple, and g comes before h in the sections because
    // it is met first.
    root = g.graph.root(PrintedGraph::fill(
        FENU_Evaluator::newStaticTupleCell(6),
        {HandGraph::call<Policy>(gCell, {}), HandGraph::call<Policy>(hCell, {HandGraph::integer(1)}),
         HandGraph::call<Policy>(hCell, {HandGraph::integer(2)}),
         HandGraph::call<Policy>(hCell, {HandGraph::integer(3)}), FENU_Evaluator::newFunctionReferenceCell(absCell),
         FENU_Evaluator::newFunctionReferenceCell(hCell)}));
  }
  // The kind of definition marks abs as a built-in: the expected texts use its name but have no
  // section for it.
  FENU_Parser::SystemFunctionNameDefinition abs{
      "abs", FENU_DataTypes::DataType(FENU_DataTypes::ParseDataType("(Int -> Int)"))};
  EvCell* root;
};

// Four uses of h must give one definition in the where block. A function that is only referenced
// is written as its bare name, without parentheses.
TEST(AegProgramSource, WritesEachFunctionOnceAndSkipsBuiltIns) {
  PrintedGraph g;
  CallsExample example(g);
  EXPECT_EQ(source(*example.root),
            "// Program\n"
            "{#\n"
            "   g(),\n"
            "   h(\n"
            "      1\n"
            "   ),\n"
            "   h(\n"
            "      2\n"
            "   ),\n"
            "   h(\n"
            "      3\n"
            "   ),\n"
            "   abs,\n"
            "   h\n"
            "#}\n"
            "where {\n"
            "   // g : Int\n"
            "   g() =\n"
            "      5;\n"
            "   // h : (Int -> Int)\n"
            "   h ( x ) =\n"
            "      __operator_bin_+(\n"
            "         x,\n"
            "         1\n"
            "      );\n"
            "};\n");
}

// The calls of h have tags of their own (#A3, #A5, #A7) because each call is a separate cell,
// while the body they share appears once, after the tuple.
TEST(AegTreeText, WritesEachFunctionOnceAndSkipsBuiltIns) {
  PrintedGraph g;
  CallsExample example(g);
  EXPECT_EQ(tree(*example.root),
            kTreeHeading +
                "STATIC TUPLE #6 : [ EvStaticTupleCell #A1 ]\n"
                ":  FN: g ( ) : Int : [ EvFunctionCell<0> #A2 ]\n"
                ":  FN: h ( x ) : (Int -> Int) : [ EvFunctionCell<1> #A3 ]\n"
                ":  :  1 : [ EvIntegerCell #A4 ]\n"
                ":  FN: h ( x ) : (Int -> Int) : [ EvFunctionCell<1> #A5 ]\n"
                ":  :  2 : [ EvIntegerCell #A6 ]\n"
                ":  FN: h ( x ) : (Int -> Int) : [ EvFunctionCell<1> #A7 ]\n"
                ":  :  3 : [ EvIntegerCell #A8 ]\n"
                ":  REF.FN. abs : (Int -> Int) : [ EvFunctionReferenceCell #A9 ]\n"
                ":  REF.FN. h ( x ) : (Int -> Int) : [ EvFunctionReferenceCell #A10 ]\n" +
                kRule + "--- g ( ) : Int ---\n5 : [ EvIntegerCell #A11 ]\n" + kRule +
                "--- h ( x ) : (Int -> Int) ---\n"
                "OP: __operator_bin_+ : (Int * Int -> Int) : [ sopIntAdd #A12 ]\n"
                ":  ARG #1 { x } : Int : [ EvArgumentCell #A13 ]\n"
                ":  1 : [ EvIntegerCell #A14 ]\n");
}

// A missing entry must not stop the printers: the call gets a placeholder name, its argument is
// still written, and an error line takes the place of the definition.
TEST(AegPrinters, WithoutDefinitionEntriesWritePlaceholdersAndGoOn) {
  PrintedGraph g;
  EvCell& main = *layoutExample(g);
  // The current map is this very object, reached through a pointer, so clearing it takes effect at
  // once, with the graph itself unchanged.
  g.origins.clear();
  EXPECT_EQ(source(main),
            "// Program\n"
            "??"
            "?(\n"
            "   1\n"
            ")\n"
            "where {\n"
            "--- Error: class FENU_Libraries::sopIntAdd ---\n"
            "};\n");
  // With no name to show, the call is described as a plain cell in front of its usual class and
  // address, hence #A1 twice. Its payload word #A2 is the address of its first argument, the 1 on
  // the next line.
  EXPECT_EQ(tree(main), kTreeHeading +
                            "FN: [ EvFunctionCell<1> #A1 ] : Undefined : Value #A2 : [ EvFunctionCell<1> #A1 ]\n"
                            ":  1 : [ EvIntegerCell #A2 ]\n"
                            "--- PROBLEM ---\n");
  // Without a current map at all, the same.
  FENU_Evaluator::CurrentCellOrigins none(nullptr);
  // The null map takes the place of the graph's own on this thread until the end of the test.
  EXPECT_EQ(FENU_Evaluator::currentCellOrigins(), nullptr);
  EXPECT_EQ(masked(aegTreeText(main).str()), tree(main));
}

// The graph's definition cell gets no body and no map entry here, as when a call refers to a
// function that was declared but not built.
TEST(AegPrinters, ACallOfADefinitionNeverBuiltIsShownAsSuch) {
  PrintedGraph g;
  EvCell& call = *g.graph.root(HandGraph::call<Policy>(g.graph.definition(), {}));
  // The error line names the class that a definition cell has until define() moves a body into it.
  EXPECT_EQ(source(call),
            "// Program\n"
            "??"
            "?()\n"
            "where {\n"
            "--- Error: class FENU_Evaluator::EvUpdatableSelfProxyCell ---\n"
            "};\n");
  EXPECT_EQ(tree(call), kTreeHeading +
                            "FN: [ EvFunctionCell<0> #A1 ] : Undefined : Value #A2 : [ EvFunctionCell<0> #A1 ]\n"
                            "--- PROBLEM ---\n");
}

TEST(AegPrinters, IndirectionsShowTheirTarget) {
  PrintedGraph g;
  // The target is a root of its own, because the proxy only points to it and does not take it over
  // as a sub-cell.
  EvCell* target = g.graph.root(HandGraph::integer(5));
  EvCell& proxy = *g.graph.root(make<FENU_Evaluator::EvStaticProxyCell>(target));
  // The source writes the target in the proxy's place; the tree shows both.
  EXPECT_EQ(source(proxy), "// Program\n5\n");
  // The proxy's payload word and the target's address share the tag #A2, which shows that the
  // proxy refers to the very cell printed below it. The type Int comes from the target as well.
  EXPECT_EQ(tree(proxy), kTreeHeading +
                             "[ EvStaticProxyCell #A1 ] : Int : Value #A2\n"
                             ":  5 : [ EvIntegerCell #A2 ]\n");
}

// A record {b: 1, a: 2}: the static literal or the dynamic value.
EvCell* recordBA(bool dynamic) {
  // Both kinds get their fields in the order b, a, so that output in name order cannot come from
  // the order of insertion.
  if (dynamic) {
    // The values are matched to the names by position: b gets 1 and a gets 2.
    EvCell* record = FENU_Evaluator::newDynamicRecordCell({"b", "a"});
    return PrintedGraph::fill(record, {HandGraph::integer(1), HandGraph::integer(2)});
  }
  auto* record = static_cast<FENU_Evaluator::EvStaticRecordCell_v2*>(FENU_Evaluator::newStaticRecordCell(2));
  // A static record takes each value together with its name, so here the order of the calls does
  // not decide which value a field gets.
  record->setElement("b", HandGraph::integer(1));
  record->setElement("a", HandGraph::integer(2));
  return record;
}

// Both printers put a before b, whatever the order of construction.
TEST(AegPrinters, RecordsListTheirFieldsByName) {
  PrintedGraph g;
  EvCell& literal = *g.graph.root(recordBA(false));
  EvCell& value = *g.graph.root(recordBA(true));
  EXPECT_EQ(source(literal), "// Program\n{\n   a:\n      2;\n   b:\n      1;\n}\n");
  // The field names of a dynamic record stand one level below its values.
  EXPECT_EQ(source(value), "// Program\n{\n         a:\n      2;\n         b:\n      1;\n}\n");
  EXPECT_EQ(tree(literal), kTreeHeading +
                               "STATIC RECORD : [ EvStaticRecordCell_v2 #A1 ]\n"
                               ":  a:\n:  :  2 : [ EvIntegerCell #A2 ]\n"
                               ":  b:\n:  :  1 : [ EvIntegerCell #A3 ]\n");
  // The tree heads both kinds with "STATIC RECORD"; only the class name in brackets tells them
  // apart.
  EXPECT_EQ(tree(value), kTreeHeading +
                             "STATIC RECORD : [ EvDynamicRecordCell_v2 #A1 ]\n"
                             ":  a:\n:  :  2 : [ EvIntegerCell #A2 ]\n"
                             ":  b:\n:  :  1 : [ EvIntegerCell #A3 ]\n");
}

TEST(AegPrinters, UpdatersAndRecordElementAccess) {
  using namespace FENU_Evaluator;
  PrintedGraph g;
  FENU_Parser::FunctionDefinition* u = g.function("u", {"r"});
  FENU_Parser::ParameterDefinition* r = PrintedGraph::parameter(u, "r");
  // Makes a new argument cell on each call, since fill() moves it into the updater. The first
  // sub-cell is the record to update, the second the new value.
  auto updater = [&](EvCell* cell) {
    return g.graph.root(PrintedGraph::fill(cell, {g.argument(1, r, "Record[a:Int]"), HandGraph::integer(3)}));
  };
  EvCell& byNames = *updater(newRecordAttributeUpdaterCell({"a", "c"}));
  // A path may also consist of positions, which are written in the place of the field names: "^2"
  // instead of "^a^c".
  EvCell& byIndex = *updater(newTupleAttributeUpdaterCell({2}));
  EvCell& withoutPath = *updater(newRecordAttributeUpdaterCell({}));
  // The element access is recognised by its name in the catalog, __get_record_element__. The
  // source turns the string operand into a suffix without quotes, "$a".
  EvCell& access = *g.graph.root(PrintedGraph::closure<fenu_test::TestRecordElementCell>(
      {g.argument(1, r, "Record[a:Int]"), make<EvStringCell>(std::string_view("a"))}));

  EXPECT_EQ(source(byNames), "// Program\nr^a^c(\n   3\n   )\n");
  EXPECT_EQ(source(byIndex), "// Program\nr^2(\n   3\n   )\n");
  EXPECT_EQ(source(withoutPath), "// Program\nr^?( ??? )\n");
  EXPECT_EQ(source(access), "// Program\n(\n   r\n)$a\n");

  EXPECT_EQ(tree(byNames), kTreeHeading +
                               "RECORD UPDATER : [ EvRecordAttributeUpdater_v2 #A1 ]\n"
                               ":  ARG #1 { r } : Record[a:Int] : [ EvArgumentCell #A2 ]\n"
                               ":  ^a\n:  ^c\n"
                               ":  3 : [ EvIntegerCell #A3 ]\n");
  EXPECT_EQ(tree(byIndex), kTreeHeading +
                               "RECORD UPDATER : [ EvTupleAttributeUpdater #A1 ]\n"
                               ":  ARG #1 { r } : Record[a:Int] : [ EvArgumentCell #A2 ]\n"
                               ":  ^2\n"
                               ":  3 : [ EvIntegerCell #A3 ]\n");
  EXPECT_EQ(tree(withoutPath), kTreeHeading +
                                   "RECORD UPDATER : [ EvRecordAttributeUpdater_v2 #A1 ]\n"
                                   ":  ARG #1 { r } : Record[a:Int] : [ EvArgumentCell #A2 ]\n"
                                   ":  ^?( ??? )\n"
                                   ":  3 : [ EvIntegerCell #A3 ]\n");
  // The tree gives the access no special form: it is printed as any catalogued operator, with the
  // name as a quoted string operand.
  EXPECT_EQ(tree(access), kTreeHeading +
                              "OP: __get_record_element__ : ('1 * String -> '2) : [ class "
                              "fenu_test::TestRecordElementCell #A1 ]\n"
                              ":  ARG #1 { r } : Record[a:Int] : [ EvArgumentCell #A2 ]\n"
                              ":  \"a\" : [ EvStringCell #A3 ]\n");
}

// In both cells the function is a value held in a sub-cell, so the source puts it in parentheses
// before the argument list, and the tree heads the partial application with "DYN.FN." instead of
// "FN:".
TEST(AegPrinters, DynamicCallsAndPartialApplications) {
  using namespace FENU_Evaluator;
  PrintedGraph g;
  FENU_Parser::FunctionDefinition* f = g.function("f", {"x", "y"});
  EvCell* fCell = g.graph.definition();
  g.define(fCell,
           HandGraph::add(g.argument(1, PrintedGraph::parameter(f, "x"), "Int"),
                          g.argument(2, PrintedGraph::parameter(f, "y"), "Int")),
           f, "(Int * Int -> Int)");
  EvCell& dynamic = *g.graph.root(
      HandGraph::dynamicCall<Policy>(newFunctionReferenceCell(fCell), {HandGraph::integer(1), HandGraph::integer(2)}));
  // Two arguments need three sub-cells: the arguments come first and the function last. The tree
  // prints the function before them, so its tag is #A2 although it lies at the end of the block.
  EvCell& partial = *g.graph.root(
      PrintedGraph::fill(newPartialApplicationCell<Policy>(2),
                         {newMissingArgumentCell(1), HandGraph::integer(2), newFunctionReferenceCell(fCell)}));
  // Shared by both expectations: f is reached only through a reference here, and that is enough to
  // have its definition written.
  const std::string where =
      "where {\n"
      "   // f : (Int * Int -> Int)\n"
      "   f ( x, y ) =\n"
      "      __operator_bin_+(\n"
      "         x,\n"
      "         y\n"
      "      );\n"
      "};\n";
  // An argument left open in the partial application is written as "_", in the place where the
  // full call has its 1.
  EXPECT_EQ(source(dynamic), "// Program\n(\n   f\n)(\n   1,\n   2\n)\n" + where);
  EXPECT_EQ(source(partial), "// Program\n(\n   f\n)(\n   _,\n   2\n)\n" + where);
  EXPECT_EQ(tree(partial),
            kTreeHeading +
                "DYN.FN. : [ EvPartialApplicationCell<2> #A1 ]\n"
                ":  REF.FN. f ( x, y ) : (Int * Int -> Int) : [ EvFunctionReferenceCell #A2 ]\n"
                ":  _ : [ EvMissingArgumentCell #A3 ]\n"
                ":  2 : [ EvIntegerCell #A4 ]\n" +
                kRule +
                "--- f ( x, y ) : (Int * Int -> Int) ---\n"
                "OP: __operator_bin_+ : (Int * Int -> Int) : [ sopIntAdd #A5 ]\n"
                ":  ARG #1 { x } : Int : [ EvArgumentCell #A6 ]\n"
                ":  ARG #2 { y } : Int : [ EvArgumentCell #A7 ]\n");
}

// A named-expression context laid out as the evaluator's wrapper: the
// expressions, then the body, in one element array.
class TestContextWrapper final : public FENU_Evaluator::EvStaticTupleCell {
 public:
  using EvStaticTupleCell::EvStaticTupleCell;
  // Makes the printers treat this tuple as a context of named expressions; without the override it
  // would be visited as a plain tuple.
  void accept(FENU_Evaluator::AegVisitor& visitor) override { visitor.VisitNamedExpFunctionContextWrapper(*this); }
};

// The last cell is the body and those before it are the named expressions, so three cells make a
// context with N = 2. The size is cast because the tuple's constructor is given a 16-bit count.
EvCell* context(std::initializer_list<EvCell*> cells) {
  return PrintedGraph::fill(make<TestContextWrapper>(static_cast<uint16_t>(cells.size())), cells);
}

// A named expression's cell: a + b, entered under the definition.
EvCell* named(PrintedGraph& g, FENU_Parser::NamedExpDefinition* definition, int64_t a, int64_t b) {
  // The whole sum is entered under the name, not its operands. This is done before context() moves
  // the cell into the wrapper, and the printers still find the name afterwards.
  EvCell* cell = HandGraph::add(HandGraph::integer(a), HandGraph::integer(b));
  g.origin(*cell, definition, "Int");
  return cell;
}

// Refers to a named expression of the enclosing context by its position, counted from 1.
EvCell* extended(uint32_t position) { return FENU_Evaluator::newExtendedArgumentCell(position); }

// The two printers differ here: the source writes the first definition of a and leaves out 3 + 4,
// while the tree keeps a section for each expression. Both references are printed as "a".
TEST(AegPrinters, NamedExpressionContextWritesARepeatedNameOnce) {
  PrintedGraph g;
  FENU_Parser::NamedExpDefinition* a = g.namedExpression("a");
  // The program already has this name, so the second definition is not added to it and is kept
  // alive by the graph fixture.
  FENU_Parser::NamedExpDefinition* again = g.namedExpression("a");
  EvCell& root =
      *g.graph.root(context({named(g, a, 1, 2), named(g, again, 3, 4), HandGraph::add(extended(1), extended(2))}));
  EXPECT_EQ(source(root),
            "// Program\n"
            "__operator_bin_+(\n"
            "   a,\n"
            "   a\n"
            ")\n"
            "where {\n"
            "   // a : Int\n"
            "   a =\n"
            "      __operator_bin_+(\n"
            "         1,\n"
            "         2\n"
            "      );\n"
            "}\n");
  const std::string op = "OP: __operator_bin_+ : (Int * Int -> Int) : [ sopIntAdd ";
  EXPECT_EQ(tree(root), kTreeHeading +
                            "# EvNamedExpFunctionContextWrapper : N = 2 : [ class "
                            "(anonymous namespace)::TestContextWrapper #A1 ]\n" +
                            kRule + "--- a : Int ---\n:  " + op + "#A2 ]\n:  :  1 : [ EvIntegerCell #A3 ]\n" +
                            ":  :  2 : [ EvIntegerCell #A4 ]\n" + kRule + "--- a : Int ---\n:  " + op +
                            "#A5 ]\n:  :  3 : [ EvIntegerCell #A6 ]\n:  :  4 : [ EvIntegerCell #A7 ]\n" + "--- Body\n" +
                            op + "#A8 ]\n" +
                            ":  EXT.ARG #1 { a } : [ EvExtendedArgumentCell #A9 ]\n"
                            ":  EXT.ARG #2 { a } : [ EvExtendedArgumentCell #A10 ]\n");
}

// A gap is a plain cell where a named expression is expected. The two printers count positions
// differently across gaps, and both ways are fixed here.
TEST(AegPrinters, NamedExpressionContextWithGaps) {
  PrintedGraph g;
  FENU_Parser::NamedExpDefinition* a = g.namedExpression("a");
  FENU_Parser::NamedExpDefinition* c = g.namedExpression("c");
  EvCell& root = *g.graph.root(context({named(g, a, 1, 2), make<EvCell>(), named(g, c, 5, 6), make<EvCell>(),
                                        HandGraph::add(extended(2), extended(3))}));
  // The gaps are named "???"; the error line comes once.
  EXPECT_EQ(source(root),
            "// Program\n"
            "__operator_bin_+(\n"
            "   ???,\n"
            "   c\n"
            ")\n"
            "where {\n"
            "   // a : Int\n"
            "   a =\n"
            "      __operator_bin_+(\n"
            "         1,\n"
            "         2\n"
            "      );\n"
            "--- Error: class FENU_Evaluator::EvCell ---\n"
            "   // c : Int\n"
            "   c =\n"
            "      __operator_bin_+(\n"
            "         5,\n"
            "         6\n"
            "      );\n"
            "}\n");
  // Gaps add no name: c moves up to the second place.
  const std::string text = tree(root);
  // The section of a is only checked for being there; the comparison below starts after it.
  EXPECT_NE(text.find("\n--- a : Int ---\n"), std::string::npos);
  // Starts at the first gap. The tags begin at #A5 because the masking ran over the whole text,
  // where the wrapper and the sum 1 + 2 with its operands took #A1 to #A4. Unlike the source, the
  // tree reports both gaps.
  EXPECT_EQ(text.substr(text.find("--- PROBLEM ---")),
            "--- PROBLEM ---\n" + kRule +
                "--- c : Int ---\n"
                ":  OP: __operator_bin_+ : (Int * Int -> Int) : [ sopIntAdd #A5 ]\n"
                ":  :  5 : [ EvIntegerCell #A6 ]\n"
                ":  :  6 : [ EvIntegerCell #A7 ]\n"
                "--- PROBLEM ---\n"
                "--- Body\n"
                "OP: __operator_bin_+ : (Int * Int -> Int) : [ sopIntAdd #A8 ]\n"
                ":  EXT.ARG #2 { c } : [ EvExtendedArgumentCell #A9 ]\n"
                ":  EXT.ARG #3 { ??? } : [ EvExtendedArgumentCell #A10 ]\n");
}

// Leaving an inner context must bring back the names of the outer one: the same position 1 means b
// inside and a after it.
TEST(AegPrinters, ExtendedArgumentsAfterAnInnerContextNameTheOuterOnes) {
  PrintedGraph g;
  FENU_Parser::NamedExpDefinition* a = g.namedExpression("a");
  FENU_Parser::NamedExpDefinition* b = g.namedExpression("b");
  // The second cell is the inner body. The other extended(1), next to inner in the outer tuple, is
  // printed after the inner context has ended.
  EvCell* inner = context({named(g, b, 3, 4), extended(1)});
  EvCell& root = *g.graph.root(
      context({named(g, a, 1, 2), PrintedGraph::fill(FENU_Evaluator::newStaticTupleCell(2), {inner, extended(1)})}));
  // The inner where block is indented with its tuple element and is followed by the tuple's comma.
  EXPECT_EQ(source(root),
            "// Program\n"
            "{#\n"
            "   b\n"
            "   where {\n"
            "      // b : Int\n"
            "      b =\n"
            "         __operator_bin_+(\n"
            "            3,\n"
            "            4\n"
            "         );\n"
            "   },\n"
            "   a\n"
            "#}\n"
            "where {\n"
            "   // a : Int\n"
            "   a =\n"
            "      __operator_bin_+(\n"
            "         1,\n"
            "         2\n"
            "      );\n"
            "}\n");
  const std::string text = tree(root);
  // The last reference in the text is the tuple's second element, as the sections of the named
  // expressions contain only integers.
  const std::size_t last = text.rfind("EXT.ARG #1");
  // Fourteen characters reach just as far as the one-letter name after the brace.
  EXPECT_EQ(text.substr(text.find("EXT.ARG #1"), 14), "EXT.ARG #1 { b");
  EXPECT_EQ(text.substr(last, 14), "EXT.ARG #1 { a");
}

TEST(AegPrinters, TheEvaluatorsNamedExpressionContexts) {
  using namespace FENU_Evaluator;
  PrintedGraph g;
  FENU_Parser::NamedExpDefinition* a = g.namedExpression("a");
  // The expression's cell is kept by the graph (the builder's table); the
  // wrapper holds a raw copy.
  EvCell* expression = g.graph.root(named(g, a, 1, 2));
  // The body comes first and the number of named expressions second; the slot for the one
  // expression still has to be filled before printing.
  EvCell* wrapper = newNamedExpContextCell(extended(1), 1);
  // The destination comes first. The copy lies at another address than the cell that was entered
  // in the map, yet the printers must still find the name a for it.
  EvCell::rawCopy(&static_cast<EvNamedExpContextWrapper*>(wrapper)->local(0), *expression);
  EvCell& root = *g.graph.root(wrapper);
  EXPECT_EQ(source(root),
            "// Program\n"
            "a\n"
            "where {\n"
            "   // a : Int\n"
            "   a =\n"
            "      __operator_bin_+(\n"
            "         1,\n"
            "         2\n"
            "      );\n"
            "}\n");
  EXPECT_EQ(tree(root), kTreeHeading +
                            "# EvNamedExpFunctionContextWrapper : N = 1 : [ EvNamedExpFunctionContextWrapper #A1 ]\n" +
                            kRule +
                            "--- a : Int ---\n"
                            ":  OP: __operator_bin_+ : (Int * Int -> Int) : [ sopIntAdd #A2 ]\n"
                            ":  :  1 : [ EvIntegerCell #A3 ]\n"
                            ":  :  2 : [ EvIntegerCell #A4 ]\n"
                            "--- Body\n"
                            "EXT.ARG #1 { a } : [ EvExtendedArgumentCell #A5 ]\n");

  // A context outside a function is not written as program text.
  EvCell& plain = *g.graph.root(make<EvNamedExpContextWrapper>(HandGraph::integer(7), uint16_t{0}));
  // The source writes a marker with the name of the visit in place of the wrapped 7.
  EXPECT_EQ(source(plain), "// Program\n??? VisitNamedExpContextWrapper\n");
  // rfind with position 0 matches only at the very start, so this compares the beginning of the
  // text and leaves the rest of the line open.
  EXPECT_EQ(tree(plain).rfind(kTreeHeading + "[ EvNamedExpContextWrapper #A1 ] : ", 0), 0u);
}

// Counts matches that do not overlap: "aa" occurs once in "aaa". The fragment must not be empty,
// since the search would then never move on.
std::size_t occurrences(const std::string& text, const std::string& fragment) {
  std::size_t n = 0;
  for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + fragment.size()))
    ++n;
  return n;
}

// Tries two kinds of depth: a long chain of calls from function to function, and a deep nesting of
// operands within one expression.
TEST(AegPrinters, DeepGraphsPrintOnASmallStack) {
  PrintedGraph g;
  EvCell& chain = *g.chain(10000);
  EvCell* nested = HandGraph::integer(0);
  // Each round makes the sum so far the left operand of a new addition, so after 3,000 rounds the
  // 0 lies below 3,000 additions.
  for (int i = 0; i < 3000; ++i) nested = HandGraph::add(nested, HandGraph::integer(1));
  EvCell& deep = *g.graph.root(nested);
  std::string chainSource, chainTree, deepSource, deepTree;
  // ASSERT rather than EXPECT, because without a completed run the strings are empty and the
  // checks below would say nothing.
  ASSERT_TRUE(fenu_test::onSmallStackThread([&] {
    // The catalog and the definition map are current per thread, so the new thread needs its own
    // OnThread before it prints; without it the functions would have no names.
    PrintedGraph::OnThread current(g);
    chainSource = aegProgramSource(chain).str();
    chainTree = aegTreeText(chain).str();
    deepSource = aegProgramSource(deep).str();
    deepTree = aegTreeText(deep).str();
  }));
  // Calls queue their functions: every one of them is written once.
  EXPECT_EQ(occurrences(chainSource, "\n   // f"), 10000u);
  EXPECT_EQ(occurrences(chainTree, "\n--- f"), 10000u);
  // The last function of the chain calls no other, so its body starts directly with the addition.
  EXPECT_NE(chainSource.find("\n   // f10000 : (Int -> Int)\n   f10000 ( x ) =\n      __operator_bin_+(\n"),
            std::string::npos);
  // Expressions nest: the innermost operand stands 3,000 levels down.
  EXPECT_NE(deepSource.find("\n" + std::string(3 * 3000, ' ') + "0,\n"), std::string::npos);
  std::string treeIndent;
  for (int i = 0; i < 3000; ++i) treeIndent += ":  ";
  // The text is not masked here, so the search stops at the "#" before the address.
  EXPECT_NE(deepTree.find("\n" + treeIndent + "0 : [ EvIntegerCell #"), std::string::npos);
}

// Printing must leave the shared graph and the definition map unchanged, since the threads read
// both at the same time without a lock.
TEST(AegPrintersThreaded, EightThreadsPrintOneGraph) {
  PrintedGraph g;
  CallsExample calls(g);
  EvCell& chain = *g.chain(200);
  // Printed on this thread before the others start. The addresses can stay unmasked, because the
  // threads print the same cells and must show the same ones.
  const std::string expected = aegProgramSource(*calls.root).str() + aegTreeText(*calls.root).str() +
                               aegProgramSource(chain).str() + aegTreeText(chain).str();
  // Sized before the threads start, so that the references they hold stay valid; each thread
  // writes to an element of its own.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::string& result : results)
    threads.emplace_back([&g, &calls, &chain, &result] {
      // Gives the thread its own context of the one program, with the shared definition map
      // current in it.
      PrintedGraph::OnThread current(g);
      // Repeated so that the threads are likely to overlap. Each round overwrites the result, so
      // the text of the last round is the one compared.
      for (int round = 0; round < 5; ++round)
        result = aegProgramSource(*calls.root).str() + aegTreeText(*calls.root).str() + aegProgramSource(chain).str() +
                 aegTreeText(chain).str();
    });
  // The results may be read only after the joins, which also end the use of g, calls and chain by
  // reference.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
