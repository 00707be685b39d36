// Programs of the Core library's operators, conditionals, math, iteration
// and element access, from source text to the value's text.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fenucore/interpreter/tests/support/TestHost.h"
#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

class CorePrograms : public fenu_test::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    host_ = std::make_unique<fenu_test::TestHost>(dir_);
  }
  void TearDown() override {
    host_.reset();
    ScratchDirectory::TearDown();
  }

  std::unique_ptr<fenu_test::TestHost> host_;
};

struct Case {
  const char* program;
  const char* value;
};

TEST_F(CorePrograms, ValuesFromSourceText) {
  const Case cases[] = {
      // operators: precedence, grouping, Int and Float, comparisons, logic
      {"1 + 2 * 3 - 4", "3"},
      {"(1 + 2) * 3", "9"},
      {"10 - 3 - 2", "5"},
      {"17 % 5", "2"},
      {"7 / 2", "3"},
      {"-7 + 2", "-5"},
      {"2 ** 10", "1024"},
      {"1 << 4", "16"},
      {"1.5 * 2.0", "3."},
      {"3 < 4 && 4 <= 4", "true"},
      {"1 == 2 || not (1 != 1)", "true"},
      {"\"ab\" + \"cd\"", "abcd"},
      // if and switch
      {"if 2 > 1 then \"yes\" else \"no\"", "yes"},
      {"f(3) where { f(n) = if n == 0 then 1 else n * f(n - 1); }", "6"},
      {"switch 2 { case 1: 10; case 2, 3: 20; default: 0 }", "20"},
      {"switch 9 { case 1: 10; default: 0 }", "0"},
      // math
      {"abs(-4)", "4"},
      {"sgn(-2.5)", "-1."},
      {"between(5, 1, 10)", "true"},
      {"sqrt(16.0)", "4."},
      // iteration
      {"iterate(0, 1, 10, add) where { add(a, i) = a + i; }", "55"},
      {"iterateBy(0, 2, 6, 2, add) where { add(a, i) = a + i; }", "12"},
      {"repeatUntil(1, twice, big) where { twice(x) = x * 2; big(x) = x > 100; }", "128"},
      // tuple and record access
      {"{# 1, \"two\", 3.5 #}.2", "two"},
      {"{# 1, {# 2, 3 #} #}->2->1", "2"},
      {"{a: 1, b: {c: 5}}.b.c", "5"},
  };
  for (const Case& c : cases) {
    auto job = host_->runText(c.program);
    EXPECT_TRUE(job->succeeded()) << c.program << " (phase " << job->failedPhase << "): " << job->messageText.str();
    EXPECT_EQ(job->output.content.str(), c.value) << c.program;
  }
}

// Branches not taken are never evaluated; a failure where one is taken
// ends the run at the evaluation with the operator's text; a tuple
// element beyond the tuple is refused by the check.
TEST_F(CorePrograms, UntakenBranchesAndFailures) {
  struct Outcome {
    const char* program;
    uint32_t failedPhase;
    const char* text;  // the output, or a line of the messages
  };
  const Outcome cases[] = {
      {"false && (1 / 0 == 1)", 0, "false"},
      {"if true then 1 else 1 / 0", 0, "1"},
      {"switch 1 { case 1: 5; default: 1 / 0 }", 0, "5"},
      {"1 / 0", 0x10000, "Evaluation exception: Division by zero!"},
      {"iterate(0, 1, 3, \\a, i: a + 10 / (i - 2))", 0x10000, "Evaluation exception: Division by zero!"},
      {"{# 1, 2 #}.3", 0x1, "Typechecking failed!"},
  };
  for (const Outcome& c : cases) {
    auto job = host_->runText(c.program);
    EXPECT_EQ(job->failedPhase, c.failedPhase) << c.program << ": " << job->messageText.str();
    if (c.failedPhase == 0)
      EXPECT_EQ(job->output.content.str(), c.text) << c.program;
    else
      EXPECT_NE(job->messageText.str().find(c.text), std::string::npos) << c.program << ": " << job->messageText.str();
  }
}

}  // namespace
