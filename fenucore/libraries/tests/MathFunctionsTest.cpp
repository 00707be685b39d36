// The math functions through the catalog: the tables of roundTo, between,
// sgn and abs, IEEE special values, and the random source's sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/libraries/tests/NumberLimits.h"
#include "fenucore/util/RandomSource.h"

namespace {

using namespace fenu_test;

using fenu_test::kInf;
using fenu_test::kMin;
using fenu_test::kNaN;

// Builds the signature from the number of arguments, so two values ask the catalog for "( Float *
// Float -> Float )". This selects the Float version of names such as abs and sgn that also exist
// for Int.
double floatCall(const CoreContext& context, const char* name, std::vector<double> arguments) {
  std::string type = "( ";
  for (std::size_t k = 0; k < arguments.size(); ++k) type += k ? " * Float" : "Float";
  type += " -> Float )";
  EvCell* cell = context.catalog().newFunctionCell(name, signature(type.c_str()));
  EXPECT_NE(cell, nullptr) << name;
  // Moves each argument into its slot of the function cell, which must be complete before it is
  // evaluated.
  for (std::size_t k = 0; k < arguments.size(); ++k)
    EvCell::moveTo(floating(arguments[k]), cell->payloadPointer<EvCell>()[k]);
  // Keeps the cell until the result has been read; it is released on return, after asFloat() has
  // delivered a plain number.
  Root root(cell);
  return cell->asFloat();
}

TEST(MathFunctions, FloatFunctionsFollowIeeeArithmetic) {
  CoreContext context;
  struct Case {
    const char* name;
    std::vector<double> arguments;
    double result;  // NaN: a NaN
  };
  // roundTo rounds halves upwards, not away from zero: -2.5 gives -2, and -7 in steps of 2 is -3.5
  // steps, so -3 steps or -6. A step of 0 or below rounds to whole numbers. The first result is
  // written as 12346 * 0.01 because the comparison is exact and the literal 123.46 might differ in
  // the last digit.
  const Case cases[] = {
      {"roundTo", {123.456789, 0.01}, 12346 * 0.01},
      {"roundTo", {2.5, 1.0}, 3.0},
      {"roundTo", {-2.5, 1.0}, -2.0},
      {"roundTo", {7.0, 2.0}, 8.0},
      {"roundTo", {-7.0, 2.0}, -6.0},
      {"roundTo", {3.7, 0.0}, 4.0},
      {"roundTo", {3.7, -5.0}, 4.0},
      {"roundTo", {3.7, kNaN}, kNaN},
      {"sgn", {0.0}, 0.0},
      {"sgn", {-0.0}, 0.0},
      {"sgn", {kNaN}, 0.0},
      {"sgn", {0.001}, 1.0},
      {"sgn", {-kInf}, -1.0},
      {"abs", {-0.0}, 0.0},
      {"abs", {-2.5}, 2.5},
      {"sqrt", {-4.0}, kNaN},
      {"sqrt", {-0.0}, -0.0},
      {"ln", {0.0}, -kInf},
      {"ln", {-1.0}, kNaN},
      {"log", {1000.0}, 3.0},
      {"log2", {8.0}, 3.0},
      {"exp", {0.0}, 1.0},
      {"atan2", {1.0, 0.0}, std::numbers::pi / 2},
      {"atan2", {0.0, -1.0}, std::numbers::pi},
      {"asin", {2.0}, kNaN},
      {"acos", {1.0}, 0.0},
      {"atan", {kInf}, std::numbers::pi / 2},
      {"sin", {kInf}, kNaN},
      {"cos", {0.0}, 1.0},
      {"tan", {0.0}, 0.0},
      {"pow", {2.0, -1.0}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.arguments[0]) + ")");
    const double r = floatCall(context, c.name, c.arguments);
    // NaN is not equal to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(c.result)) {
      EXPECT_TRUE(std::isnan(r)) << r;
    } else {
      EXPECT_EQ(r, c.result);
      // 0.0 and -0.0 compare equal, so the sign is checked separately: abs(-0.0) must lose it and
      // sqrt(-0.0) must keep it.
      EXPECT_EQ(std::signbit(r), std::signbit(c.result));
    }
  }
  // sgn is a Float in every operation.
  Root sign(context.call("sgn", "( Float -> Float )", {floating(-3.0)}));
  kvu::kvuStdString out;
  sign->asString(out);
  EXPECT_EQ(out.str(), "-1");
  Root value(sign->evaluateToNew());
  EXPECT_EQ(value->asFloat(), -1.0);
}

// Uses the Int versions, selected by their signatures, and reads between as a Bool, as text and as
// an Int.
TEST(MathFunctions, IntAbsSgnAndBetween) {
  CoreContext context;
  struct IntCase {
    const char* name;
    int64_t argument;
    int64_t result;
  };
  // The smallest Int has no positive counterpart in 64 bits, so its abs is the value itself, still
  // negative; sgn gives -1 for it as usual.
  for (const IntCase& c :
       {IntCase{"abs", kMin, kMin}, IntCase{"abs", -5, 5}, IntCase{"abs", 5, 5}, IntCase{"sgn", 0, 0},
        IntCase{"sgn", -5, -1}, IntCase{"sgn", kMin, -1}, IntCase{"sgn", 7, 1}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.argument));
    EXPECT_EQ(Root(context.call(c.name, "( Int -> Int )", {integer(c.argument)}))->asInt(), c.result);
  }
  struct BetweenCase {
    int64_t x, a, b;
    bool result;
  };
  // Both bounds belong to the range, so 1 and 5 lie in 1 to 5. Bounds in the wrong order are not
  // swapped: 5 is not between 6 and 1.
  for (const BetweenCase& c : {BetweenCase{5, 1, 5, true}, BetweenCase{1, 1, 5, true}, BetweenCase{0, 1, 5, false},
                               BetweenCase{5, 6, 1, false}, BetweenCase{kMin, kMin, kMin, true}}) {
    SCOPED_TRACE(c.x);
    Root cell(context.call("between", "( Int * Int * Int -> Bool )", {integer(c.x), integer(c.a), integer(c.b)}));
    EXPECT_EQ(cell->asBool(), c.result);
    kvu::kvuStdString out;
    cell->asString(out);
    EXPECT_EQ(out.str(), c.result ? "1" : "0");
  }
  const char* floatBetween = "( Float * Float * Float -> Bool )";
  // A comparison with NaN is false, so a NaN bound makes the whole test false even though the
  // lower bound holds.
  EXPECT_FALSE(Root(context.call("between", floatBetween, {floating(1.0), floating(0.0), floating(kNaN)}))->asBool());
  EXPECT_TRUE(Root(context.call("between", floatBetween, {floating(0.5), floating(0.0), floating(1.0)}))->asInt());
}

// Reads one and the same cell count times. The cell does not keep its value: each asInt() draws
// again and moves the shared sequence on.
std::vector<int64_t> draws(const CoreContext& context, int64_t n, int count) {
  Root cell(context.call("random", "( Int -> Int )", {integer(n)}));
  std::vector<int64_t> values;
  for (int k = 0; k < count; ++k) values.push_back(cell->asInt());
  return values;
}

// The random source belongs to the process, so expected values hold just for a known seed and the
// exact number of draws since then. Adding a draw in between shifts those that follow.
TEST(MathFunctions, RandomDrawsTheProcessSequenceScaledInSinglePrecision) {
  CoreContext context;
  EXPECT_TRUE(context.catalog().isRequestDependent("random"));
  kvu::reseedRandomSource(5489);
  EXPECT_EQ(draws(context, 100, 5), (std::vector<int64_t>{81, 13, 90, 83, 12}));
  kvu::reseedRandomSource(12345678);
  EXPECT_EQ(draws(context, 100, 5), (std::vector<int64_t>{24, 79, 59, 32, 35}));

  // No draw for N below 2: the sequence continues where it was.
  kvu::reseedRandomSource(5489);
  // Nine reads with N of 0, 1 and -7 give 0. The next line then gets 81, the first value after
  // this seed, which shows that none of them used up a draw.
  for (int64_t n : {0, 1, -7}) EXPECT_EQ(draws(context, n, 3), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(draws(context, 100, 1), (std::vector<int64_t>{81}));
  // Only the low 32 bits scale the draw; asking for the text draws once.
  for (int64_t v : draws(context, 4294967306, 50)) EXPECT_TRUE(v >= 0 && v <= 9) << v;
  // 4294967296 is 2 to the power 32, so its low 32 bits are 0 and the draws give 0. The number
  // before it is 10 more, which leaves 10 and draws from 0 to 9.
  EXPECT_EQ(draws(context, 4294967296, 5), (std::vector<int64_t>{0, 0, 0, 0, 0}));
  kvu::reseedRandomSource(5489);
  Root cell(context.call("random", "( Int -> Int )", {integer(100)}));
  kvu::kvuStdString out;
  cell->asString(out);
  EXPECT_EQ(out.str(), "81");
  // 13 is the second value of this seed, so producing the text took exactly one draw.
  EXPECT_EQ(cell->asInt(), 13);
}

}  // namespace
