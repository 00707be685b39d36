// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// Expressions far deeper than a small native stack holds, built of the
// Core library's operators, evaluate on new stack blocks; under a small
// per-thread block limit they fail with the limit's message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/StackBlockPool.h"

namespace {

using namespace fenu_test;

constexpr int kTerms = 100'000;
constexpr int kEmbedded = 10'000;

// 1 + 2 + ... + kTerms, left-deep as the parser builds it.
EvCell* sumChain(const CoreContext& context) {
  EvCell* root = integer(1);
  for (int i = 2; i <= kTerms; ++i) root = context.call("__operator_bin_+", "( Int * Int -> Int )", {root, integer(i)});
  return root;
}

// "<" + "7" + "," + "7" + ... + ">": a template text of kEmbedded values.
EvCell* templateChain(const CoreContext& context) {
  EvCell* root = text("<");
  const char* type = "( String * String -> String )";
  for (int i = 0; i < kEmbedded; ++i) {
    root = context.call("__operator_bin_+", type, {root, text("7")});
    root = context.call("__operator_bin_+", type, {root, text(i + 1 < kEmbedded ? "," : ">")});
  }
  return root;
}

std::string expectedTemplate() {
  std::string expected = "<";
  for (int i = 0; i < kEmbedded; ++i) expected += i + 1 < kEmbedded ? "7," : "7>";
  return expected;
}

TEST(DeepExpressions, ASumAndATemplateTextEvaluateOnASmallStack) {
  bool done = false;
  ASSERT_TRUE(onSmallStackThread([&] {
    CoreContext context;
    Root sum(sumChain(context));
    EXPECT_EQ(sum->asInt(), int64_t{kTerms} * (kTerms + 1) / 2);
    Root value(sum->evaluateToNew());
    EXPECT_EQ(value->asInt(), int64_t{kTerms} * (kTerms + 1) / 2);
    Root text(templateChain(context));
    kvu::kvuStdString out;
    text->asString(out);
    EXPECT_EQ(out.str(), expectedTemplate());
    done = true;
  }));
  EXPECT_TRUE(done);
}

// In a process of its own: the limit can be set only before any block was
// used. Ends the process with 0 when the sum fails with the thread limit's
// message. The chain is not given up: under the same limit its release
// would need the blocks that are refused; the process ends instead.
[[noreturn]] void sumUnderASmallBlockLimit() {
  if (!ogm::ExtendableStack::configure(0, 64 << 10, 2, 0, 0, 0)) std::_Exit(100);
  int result = 1;
  onSmallStackThread([&] {
    CoreContext context;
    EvCell* sum = sumChain(context);
    try {
      sum->asInt();
      std::fprintf(stderr, "the sum did not fail\n");
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()) == ogm::kThreadStackLimitText)
        result = 0;
      else
        std::fprintf(stderr, "another error: %s\n", e.what());
    }
  });
  std::_Exit(result);
}

TEST(DeepExpressions, UnderASmallBlockLimitTheSumFailsWithTheLimitsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(sumUnderASmallBlockLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
