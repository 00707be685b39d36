/*
 * Checks that the printers of syntax trees give full text for very deep trees on a small stack,
 * and the same text when several threads print one tree at once. The deep tests build chains of
 * additions, print them inside onSmallStackThread and compare the results outside it with strings
 * made by plain loops. The sharing test completes its program, with names bound and tail calls
 * detected, before the first print, and takes one run on a single thread as the reference for the
 * threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/DeepTrees.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser {
namespace {

using namespace testing;

// 0 + 1 + ... + (terms - 1), nested to the left as the parser nests it, or
// to the right.
ExpressionImp* chain(long terms, bool toTheLeft) {
  ExpressionImp* tree = intConst(0);
  // Three terms give (0 + 1) + 2 to the left and 2 + (1 + 0) to the right, so the right-nested
  // text counts downwards.
  for (long i = 1; i < terms; ++i) tree = toTheLeft ? binary('+', tree, intConst(i)) : binary('+', intConst(i), tree);
  return tree;
}

TEST(SyntaxTreeTexts, DeepOperatorChainsPrintInFullOnASmallStack) {
  constexpr long kTerms = 100000;
  std::string left, right, shortText;
  onSmallStackThread([&] {
    ExpressionImp* leftChain = chain(kTerms, true);
    ExpressionImp* rightChain = chain(kTerms, false);
    left = expressionSourceText(*leftChain).str();
    right = expressionSourceText(*rightChain).str();
    shortText = expressionSourceTextShort(*leftChain).str();
    // Deleting happens on the small stack too, so deleteExpression must also cope with 100000
    // levels.
    deleteExpression(leftChain);
    deleteExpression(rightChain);
  });
  std::string expectedLeft = "0", expectedRight;
  for (long i = 1; i < kTerms; ++i) expectedLeft += " + " + std::to_string(i);
  for (long i = kTerms - 1; i >= 1; --i) expectedRight += std::to_string(i) + " + ";
  expectedRight += "0";
  EXPECT_EQ(left, expectedLeft);
  EXPECT_EQ(right, expectedRight);
  EXPECT_EQ(shortText, "... + 99998 + 99999");
}

// The description of a chain grows with the square of its depth (every
// line is indented by its level), so this one is only deep enough to need
// stack blocks on the small stack.
TEST(SyntaxTreeTexts, DeepProgramIsDescribedAndPrintedOnASmallStack) {
  constexpr long kTerms = 3000;
  std::string description, source;
  onSmallStackThread([&] {
    ProgramDefinition program("deep.fenu");
    program.setBody(chain(kTerms, false));
    description = astDescriptionText(program).str();
    source = definitionSourceText(program).str();
  });
  std::size_t lines = 1;
  for (char c : description) lines += c == '\n';
  // 3000 constants and 2999 operators make 5999 nodes, and the description has one line more than
  // that: 6000.
  EXPECT_EQ(lines, 1 + 2 * static_cast<std::size_t>(kTerms) - 1);
  std::string deepest;
  // The 0 lies below 2999 operators and the body itself is indented once, which makes 3000 steps
  // of indentation.
  for (long level = 0; level < kTerms; ++level) deepest += ":   ";
  EXPECT_NE(description.find("\n" + deepest + "[IntConstExp] 0"), std::string::npos);
  EXPECT_EQ(source.rfind("// Type: Undefined\n2999 + 2998 + ", 0), 0u);
}

// A program with a little of everything the printers treat.
struct SharedProgram {
  SharedProgram() {
    program.dataType() = DataType(FENU_DataTypes::ParseDataType("Int"));
    program.setBody(call("f", {recordOf({{"b", stringConst("x'y")}, {"a", listOf({new FloatConstExp(0.5)})}})}));
    // The null leaves the first place of g open; x, the parameter of f, fills the second.
    std::vector<ExpressionImp*> places{nullptr, nameRef("x")};
    FunctionDefinition* f = function(*program.localContext(), "f", {"x"},
                                     makePartialApplication(nameRef("g"), places, at(1, 0)));
    f->setComment("Calls `g`.");
    f->dataType() = DataType(FENU_DataTypes::ParseDataType("( Int -> Int )"));
    namedExp(*f->localContext(), "n", ifThenElse(intConst(0), intConst(1), intConst(2)));
    function(*f->localContext(), "g", {"a", "b"}, nameRef("b"));
    library(*program.localContext(), "lib");
    // Binding comes after all definitions are entered, so that the references to f, g and x can
    // find them.
    program.bindNames();
    program.detectTailCalls();
  }
  ProgramDefinition program{"shared.fenu"};
};

std::vector<std::string> allTexts(const ProgramDefinition& program) {
  return {definitionSourceText(program).str(),
          expressionSourceText(*program.body()).str(),
          expressionSourceTextShort(*program.body()).str(),
          astDescriptionText(program).str(),
          documentationText(program, "markdown").str(),
          documentationText(program, "text").str(),
          documentationText(program, "textWithColors").str()};
}

TEST(SyntaxTreeTexts, ThreadedPrintersShareOneTree) {
  SharedProgram shared;
  const std::vector<std::string> expected = allTexts(shared.program);
  // The fields were given as b, a and must print in name order, with the quote inside the string
  // escaped. A wrong reference stops the test before a thread starts.
  ASSERT_EQ(expected[1], "f({a:[0.5],b:'x\\'y'})");
  constexpr int kThreads = 8;
  // Each thread writes just its own element and the vector never grows, so the counters need no
  // lock; they are read after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        if (allTexts(shared.program) != expected) ++mismatches[t];
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace FENU_Parser
