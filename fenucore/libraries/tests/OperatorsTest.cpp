// The Core library's operators, taken from the catalog as the graph builder
// takes them: the edge cases of each, short-circuits and general equality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/libraries/tests/NumberLimits.h"
#include "fenucore/util/Exception.h"

namespace {

using namespace fenu_test;

using fenu_test::kMax;
using fenu_test::kMin;
using fenu_test::kNaN;

// Operands are plain data, so the shared table holds no cells and each use gets a fresh one from
// make(). kind decides which field counts; a Bool is kept in i as 1 or 0.
struct Operand {
  char kind;  // i, f, s, n (the NULL marker), b
  int64_t i = 0;
  double f = 0;
  const char* s = "";

  EvCell* make() const {
    switch (kind) {
      case 'i':
        return integer(i);
      case 'f':
        return floating(f);
      case 'b':
        return boolean(i != 0);
      // The marker needs its own kind because a row can only spell ordinary text through s. The
      // table shows how it behaves in a concatenation: on the right it is appended as "Null", on
      // the left its ten bytes stay in front of the x, eleven bytes in all.
      case 'n':
        return new (FENU_Evaluator::allocateCells<1>())
            FENU_Evaluator::EvStringCell(kvu::kvuStdString(kvu::kvuStdString::nullString()));
      default:
        return text(s);
    }
  }
};
// These shorthands keep the rows short. S stores the pointer and not a copy, so its text must
// outlive the table, as string literals do.
Operand I(int64_t v) { return {'i', v, 0, ""}; }
Operand F(double v) { return {'f', 0, v, ""}; }
Operand S(const char* v) { return {'s', 0, 0, v}; }
Operand B(bool v) { return {'b', v ? 1 : 0, 0, ""}; }
const Operand kNull{'n', 0, 0, ""};

// Names both the typed operation to call on the cell and how to judge its answer. NaN and negative
// zero need readings of their own: NaN is unequal even to itself, and -0.0 compares equal to 0.0.
enum class Read { asInt, asFloat, asBool, asText, negativeZero, nan, raises };
// read selects the field that matters: i for an Int, or for a Bool as 1 or 0, f for a Float, and s
// for a text or for the message of the expected error.
struct Expect {
  Read read;
  int64_t i = 0;
  double f = 0;
  std::string s;
};
Expect gives(int64_t v) { return {Read::asInt, v, 0, {}}; }
Expect givesFloat(double v) { return {Read::asFloat, 0, v, {}}; }
Expect isTrue() { return {Read::asBool, 1, 0, {}}; }
Expect isFalse() { return {Read::asBool, 0, 0, {}}; }
// Takes a std::string and not a C string, so that an expected text with zero bytes inside keeps
// its full length.
Expect givesText(std::string v) { return {Read::asText, 0, 0, std::move(v)}; }
Expect divisionByZero() { return {Read::raises, 0, 0, "Division by zero!"}; }

// The number of operands chooses between the unary and the binary operator, so "-" with kMin alone
// is a negation and "-" with kMin and 1 a subtraction.
struct OperatorCase {
  const char* name;  // without the prefix
  std::vector<Operand> operands;
  Expect expect;
};

// The default covers the NULL marker as well as plain text, so a row that starts with kNull still
// asks for the String operator.
const char* typeName(char kind) {
  switch (kind) {
    case 'i':
      return "Int";
    case 'f':
      return "Float";
    case 'b':
      return "Bool";
    default:
      return "String";
  }
}

// The function type of the call site: the operands' types, and the result
// of the operator's kind.
std::string signatureOf(const OperatorCase& c) {
  // These operators answer Bool whatever they compare; the others answer the type of their
  // operands. So "<" on two Ints becomes "( Int * Int -> Bool )", and "!" on one Bool "( Bool ->
  // Bool )".
  static const std::vector<std::string> comparisons = {"==", "!=", "<", ">", "<=", ">="};
  std::string op = c.name;
  // The first operand's type stands for all of them, so a row must not mix types; only the NULL
  // marker and a text may meet, both being String.
  const char kind = c.operands[0].kind;
  std::string result = typeName(kind);
  for (const std::string& comparison : comparisons)
    if (op == comparison) result = "Bool";
  std::string text = "( ";
  for (std::size_t k = 0; k < c.operands.size(); ++k) text += std::string(k ? " * " : "") + typeName(kind);
  return text + " -> " + result + " )";
}

// Some rows worked out: "%" takes the sign of the dividend, -7 % 2 = -1, while "%%" stays between
// 0 and the divisor's magnitude less one, so -7 %% -3 = -1 + 3 = 2 and -1 %% kMin = 2^63 - 1 =
// kMax. kMin / -1 would be 2^63 and wraps back to kMin. In the power rows a negative exponent
// gives 0, for base -1 too, but 1 for base 1.
const std::vector<OperatorCase>& operatorCases() {
  // In the shift rows a count of 64 or more counts modulo 64, so 1 << 65 = 1 << 1 = 2, and a
  // negative count shifts the other way: 8 >> -1 = 8 << 1 = 16 and 1 << -1 = 1 >> 1 = 0. Products
  // and sums wrap at 64 bits: kMax * 2 = 2^64 - 2, which reads as -2.
  static const std::vector<OperatorCase> cases = {
      // Division, remainder and modulus signs; zero divisors; the one
      // quotient that does not fit.
      {"/", {I(7), I(2)}, gives(3)},
      {"/", {I(-7), I(2)}, gives(-3)},
      {"/", {I(7), I(-2)}, gives(-3)},
      {"/", {I(kMin), I(-1)}, gives(kMin)},
      {"/", {I(1), I(0)}, divisionByZero()},
      {"%", {I(7), I(-2)}, gives(1)},
      {"%", {I(-7), I(2)}, gives(-1)},
      {"%", {I(kMin), I(-1)}, gives(0)},
      {"%", {I(1), I(0)}, divisionByZero()},
      {"%%", {I(-7), I(3)}, gives(2)},
      {"%%", {I(7), I(-3)}, gives(1)},
      {"%%", {I(-7), I(-3)}, gives(2)},
      {"%%", {I(7), I(3)}, gives(1)},
      {"%%", {I(6), I(3)}, gives(0)},
      {"%%", {I(-1), I(kMin)}, gives(kMax)},
      {"%%", {I(5), I(-1)}, gives(0)},
      {"%%", {I(1), I(0)}, divisionByZero()},
      // Powers.
      {"**", {I(2), I(10)}, gives(1024)},
      {"**", {I(2), I(63)}, gives(kMin)},
      {"**", {I(2), I(64)}, gives(0)},
      {"**", {I(1), I(-5)}, gives(1)},
      {"**", {I(2), I(-1)}, gives(0)},
      {"**", {I(0), I(-1)}, gives(0)},
      {"**", {I(-1), I(-1)}, gives(0)},
      {"**", {I(0), I(0)}, gives(1)},
      {"**", {I(-3), I(3)}, gives(-27)},
      {"**", {F(2.0), F(0.5)}, givesFloat(std::sqrt(2.0))},
      // Shifts.
      {"<<", {I(1), I(3)}, gives(8)},
      {"<<", {I(1), I(-1)}, gives(0)},
      {"<<", {I(1), I(63)}, gives(kMin)},
      {"<<", {I(1), I(64)}, gives(1)},
      {"<<", {I(1), I(65)}, gives(2)},
      {">>", {I(-8), I(1)}, gives(-4)},
      {">>", {I(-1), I(63)}, gives(-1)},
      {">>", {I(8), I(-1)}, gives(16)},
      {">>", {I(kMin), I(64)}, gives(kMin)},
      // Wrapping.
      {"~", {I(0)}, gives(-1)},
      {"-", {I(kMin)}, gives(kMin)},
      {"+", {I(kMax), I(1)}, gives(kMin)},
      {"-", {I(kMin), I(1)}, gives(kMax)},
      {"*", {I(kMax), I(2)}, gives(-2)},
      {"&", {I(12), I(10)}, gives(8)},
      {"|", {I(12), I(10)}, gives(14)},
      // Floats: zero divisors of either sign, signed zeros, NaN.
      {"/", {F(5.0), F(0.0)}, divisionByZero()},
      {"/", {F(5.0), F(-0.0)}, divisionByZero()},
      {"/", {F(1.0), F(kNaN)}, {Read::nan, 0, 0, {}}},
      {"/", {F(1.0), F(4.0)}, givesFloat(0.25)},
      {"-", {F(0.0)}, {Read::negativeZero, 0, 0, {}}},
      {"==", {F(0.0), F(-0.0)}, isTrue()},
      {"==", {F(kNaN), F(kNaN)}, isFalse()},
      {"!=", {F(kNaN), F(kNaN)}, isTrue()},
      {"!=", {F(kNaN), F(1.0)}, isTrue()},
      {"<", {F(kNaN), F(1.0)}, isFalse()},
      {">", {F(kNaN), F(1.0)}, isFalse()},
      {"<=", {F(kNaN), F(kNaN)}, isFalse()},
      {">=", {F(1.0), F(kNaN)}, isFalse()},
      {"<", {F(-1.5), F(1.0)}, isTrue()},
      // Int comparisons as texts.
      {"<", {I(-1), I(0)}, givesText("1")},
      {">=", {I(-1), I(0)}, givesText("0")},
      {"==", {I(kMin), I(kMin)}, givesText("1")},
      // String order: bytes as unsigned numbers, shorter first.
      {"<", {S("a"), S("b")}, isTrue()},
      {"<", {S("a"), S("ab")}, isTrue()},
      {"<", {S(""), S("a")}, isTrue()},
      {"<", {S("B"), S("a")}, isTrue()},
      {"<", {S("z"), S("\xC3\xA9")}, isTrue()},
      {">", {S("\x80"), S("~")}, isTrue()},
      {"<=", {S("ab"), S("ab")}, isTrue()},
      {">=", {S("a"), S("ab")}, isFalse()},
      {"==", {S("ab"), S("ab")}, isTrue()},
      {"!=", {S("ab"), S("abc")}, isTrue()},
      // Concatenation and the NULL marker.
      {"+", {S("ab"), S("cd")}, givesText("abcd")},
      {"+", {S("x"), kNull}, givesText("xNull")},
      {"+", {kNull, S("x")}, givesText(std::string("NULL\0NULL\0x", 11))},
      // Bool.
      {"!", {B(false)}, givesText("1")},
      {"!", {B(true)}, givesText("0")},
      {"&&", {B(true), B(true)}, isTrue()},
      {"||", {B(false), B(false)}, givesText("0")},
  };
  return cases;
}

// Labels a failing row, since all rows run in one test: 7 / 2 appears as "/ 7 2". Texts are quoted
// so that an empty one can be seen, and Floats show six decimals.
std::string caseName(const OperatorCase& c) {
  std::string text = c.name;
  for (const Operand& o : c.operands) {
    text += ' ';
    switch (o.kind) {
      case 'i':
        text += std::to_string(o.i);
        break;
      case 'f':
        text += std::to_string(o.f);
        break;
      case 'b':
        text += o.i ? "true" : "false";
        break;
      case 'n':
        text += "NULL";
        break;
      default:
        text += '"' + std::string(o.s) + '"';
    }
  }
  return text;
}

// Each row is built as a call cell and read through the one operation its expectation names. A
// failed reading is recorded and the loop goes on, but a missing operator ends the whole test at
// the ASSERT.
TEST(Operators, EdgeCasesThroughTheTypedOperationThatMatters) {
  CoreContext context;
  for (const OperatorCase& c : operatorCases()) {
    SCOPED_TRACE(caseName(c));
    const std::string name = std::string(c.operands.size() == 1 ? "__operator_un_pre_" : "__operator_bin_") + c.name;
    const std::string type = signatureOf(c);
    EvCell* cell = context.catalog().newFunctionCell(name.c_str(), signature(type.c_str()));
    ASSERT_NE(cell, nullptr) << type;
    // The operands go into consecutive places behind the cell's payload pointer, in row order.
    // This has to happen before any reading, and it comes after the null check because it writes
    // through the cell.
    for (std::size_t k = 0; k < c.operands.size(); ++k)
      EvCell::moveTo(c.operands[k].make(), cell->payloadPointer<EvCell>()[k]);
    Root root(cell);
    switch (c.expect.read) {
      case Read::asInt:
        EXPECT_EQ(cell->asInt(), c.expect.i);
        break;
      case Read::asFloat:
        // Allows the few units in the last place by which a computed power may differ from
        // std::sqrt. It would also accept -0.0 for 0.0, hence the separate reading below.
        EXPECT_DOUBLE_EQ(cell->asFloat(), c.expect.f);
        break;
      case Read::asBool:
        EXPECT_EQ(cell->asBool(), c.expect.i != 0);
        break;
      case Read::nan:
        EXPECT_TRUE(std::isnan(cell->asFloat()));
        break;
      case Read::negativeZero: {
        const double z = cell->asFloat();
        // Both checks are needed: the equality also holds for +0.0, and the sign bit is set for
        // every negative number.
        EXPECT_EQ(z, 0.0);
        EXPECT_TRUE(std::signbit(z));
        break;
      }
      case Read::asText: {
        // Starts with old content to show that asString replaces it; an appending operator would
        // yield "previousabcd" for "ab" + "cd".
        kvu::kvuStdString out("previous");
        cell->asString(out);
        EXPECT_EQ(out.str(), c.expect.s);
        break;
      }
      case Read::raises:
        try {
          // The Float divisions by zero are read through asInt too, so this reading must raise the
          // same error for them as for Int cells.
          cell->asInt();
          ADD_FAILURE() << "no error";
        } catch (const kvu::Exception& e) {
          EXPECT_STREQ(e.what(), c.expect.s.c_str());
          EXPECT_EQ(e.code, 0);
          EXPECT_EQ(e.subCode, -1);
        }
        break;
    }
  }
}

// An operand that must not be evaluated.
class RaisingCell final : public FENU_Evaluator::EvCell {
 public:
  // Both readings raise because the test places this cell under operators of both types: "&&" and
  // "||" read a Bool, "*" an Int.
  bool asBool() override { throw std::runtime_error("evaluated"); }
  int64_t asInt() override { throw std::runtime_error("evaluated"); }
};

EvCell* raisingOperand() { return new (FENU_Evaluator::allocateCells<1>()) RaisingCell(); }

// The first two checks pass only if the raising operand is left alone. The next two swap the first
// operand, so the second one decides and its error must come through, which shows that the operand
// does raise when read.
TEST(Operators, AndAndOrSkipTheSecondOperandWhenTheFirstDecides) {
  CoreContext context;
  const char* type = "( Bool * Bool -> Bool )";
  EXPECT_FALSE(Root(context.call("__operator_bin_&&", type, {boolean(false), raisingOperand()}))->asBool());
  EXPECT_TRUE(Root(context.call("__operator_bin_||", type, {boolean(true), raisingOperand()}))->asBool());
  EXPECT_THROW(Root(context.call("__operator_bin_&&", type, {boolean(true), raisingOperand()}))->asBool(), std::runtime_error);
  EXPECT_THROW(Root(context.call("__operator_bin_||", type, {boolean(false), raisingOperand()}))->asBool(),
               std::runtime_error);
  // Every other operator evaluates both operands, first to second.
  EXPECT_THROW(Root(context.call("__operator_bin_*", "( Int * Int -> Int )", {integer(0), raisingOperand()}))->asInt(),
               std::runtime_error);
}

// An Int operand that is neither an argument nor a literal: it logs each
// read of its value (the payload).
std::vector<int64_t> operandReads;
// The log lives outside the cell, so the test can read it without holding on to a cell it has
// handed to a call.
class LoggedIntCell final : public FENU_Evaluator::EvCell {
 public:
  explicit LoggedIntCell(int64_t value) : EvCell(static_cast<uint64_t>(value)) {}
  int64_t asInt() override {
    operandReads.push_back(payloadInt());
    return payloadInt();
  }
};

// value has two meanings: for kind a it is the argument's number, counted from 1, and otherwise
// the operand's own value.
struct IntOperand {
  char kind;  // a: argument k of the frame, l: a literal, c: a logged cell
  int64_t value;
  EvCell* make() const {
    if (kind == 'a') return argument(static_cast<int16_t>(value));
    if (kind == 'l') return integer(value);
    return new (FENU_Evaluator::allocateCells<1>()) LoggedIntCell(value);
  }
};

// Arguments of the running frame and literals are read in place, other
// operands through their cells; every mix gives the same values, each
// logged operand read once, the first before the second.
TEST(Operators, IntOperandsReadInPlaceOrThroughTheirCellsAgree) {
  CoreContext context;
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  // The two pushed cells become arguments 1 and 2 of the frame, in push order, so argument 1 is 7
  // and argument 2 is -3. The first row is thus 7 - (-3) = 10. The frame must be in place before a
  // cell that reads an argument is evaluated.
  state.pushMoved(FENU_Evaluator::EvIntegerCell(7));
  state.pushMoved(FENU_Evaluator::EvIntegerCell(-3));
  state.pushFrame(2);
  struct Case {
    IntOperand x, y;
    int64_t difference;
    std::vector<int64_t> reads;
  };
  const Case cases[] = {
      {{'a', 1}, {'a', 2}, 10, {}},        {{'a', 2}, {'l', 1}, -4, {}},
      {{'l', 100}, {'a', 1}, 93, {}},      {{'c', 5}, {'a', 2}, 8, {5}},
      {{'a', 1}, {'c', 5}, 2, {5}},        {{'l', 4}, {'c', 5}, -1, {5}},
      {{'c', 5}, {'c', 2}, 3, {5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.x.kind} + std::to_string(c.x.value) + " - " + c.y.kind + std::to_string(c.y.value));
    // make() runs again for the second call, as each call cell takes operands of its own.
    Root minus(context.call("__operator_bin_-", kIntOp, {c.x.make(), c.y.make()}));
    Root less(context.call("__operator_bin_<", "( Int * Int -> Bool )", {c.x.make(), c.y.make()}));
    // The log still holds the reads of earlier rows, and the readings further down add more. It is
    // therefore emptied right before the one asInt whose reads are compared, and checked right
    // after it.
    operandReads.clear();
    EXPECT_EQ(minus->asInt(), c.difference);
    EXPECT_EQ(operandReads, c.reads);
    // x < y exactly when x - y is negative, which holds here because no difference in the table
    // overflows.
    EXPECT_EQ(less->asBool(), c.difference < 0);
    // evaluate() leaves its result on top of the evaluation stack. It must be popped again, or the
    // next row and the final popFrame would find an extra cell there.
    minus->evaluate();
    EXPECT_EQ(state.topValue().payloadInt(), c.difference);
    state.popAndRelease();
    kvu::kvuStdString out;
    minus->asString(out);
    EXPECT_EQ(out.str(), std::to_string(c.difference));
  }
  state.popFrame();
}

// Equality on other types goes through the value cells' compare; on Int,
// Float and String through the typed classes.
TEST(Operators, EqualityOfOtherTypesComparesValueCells) {
  CoreContext context;
  // Builds a fresh pair for each use; the size given to the constructor must match the two
  // elements filled in.
  auto pair = [](int64_t a, int64_t b) {
    auto* tuple = new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStaticTupleCell(2);
    EvCell::moveTo(integer(a), tuple->element(0));
    EvCell::moveTo(integer(b), tuple->element(1));
    return static_cast<EvCell*>(tuple);
  };
  const char* tupleType = "( Tuple[Int, Int] * Tuple[Int, Int] -> Bool )";
  // The pairs differ once in the second and once in the first element, so a comparison that looked
  // at one element only would fail.
  EXPECT_TRUE(Root(context.call("__operator_bin_==", tupleType, {pair(1, 2), pair(1, 2)}))->asBool());
  EXPECT_FALSE(Root(context.call("__operator_bin_==", tupleType, {pair(1, 2), pair(1, 3)}))->asBool());
  EXPECT_TRUE(Root(context.call("__operator_bin_!=", tupleType, {pair(1, 2), pair(2, 2)}))->asBool());
  const char* boolType = "( Bool * Bool -> Bool )";
  EXPECT_TRUE(Root(context.call("__operator_bin_==", boolType, {boolean(true), boolean(true)}))->asBool());
  EXPECT_TRUE(Root(context.call("__operator_bin_!=", boolType, {boolean(true), boolean(false)}))->asBool());

  // The class each call site gets.
  auto classOf = [&](const char* name, const char* type) {
    // The operand places stay unfilled, as only the class of the cell is asked for; such a cell
    // must not be evaluated.
    Root cell(context.catalog().newFunctionCell(name, signature(type)));
    return FENU_Evaluator::getCellClassName(*cell).str();
  };
  // Only a part of the class name is searched for, so the checks do not depend on the rest of it.
  // Bool and tuples share one class, while Int and String have their own.
  EXPECT_NE(classOf("__operator_bin_==", boolType).find("sopAnyEq"), std::string::npos);
  EXPECT_NE(classOf("__operator_bin_==", tupleType).find("sopAnyEq"), std::string::npos);
  EXPECT_NE(classOf("__operator_bin_==", "( Int * Int -> Bool )").find("sopIntEq"), std::string::npos);
  EXPECT_NE(classOf("__operator_bin_!=", "( String * String -> Bool )").find("sopStringNEq"), std::string::npos);
  EXPECT_NE(classOf("__operator_bin_+", "( String * String -> String )").find("sopStringAdd"), std::string::npos);
  EXPECT_NE(classOf("pow", "( Float * Float -> Float )").find("sopFloatPow"), std::string::npos);
}

}  // namespace
