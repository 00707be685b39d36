/*
 * Checks how job settings turn into the evaluator's flags and limits, changing settings step by
 * step on one object, and that a copied options object carries its values over.
 */
#include <gtest/gtest.h>

#include "fenucore/interpreter/InterpreterJobOptions.h"

namespace {

using FENU_Interpreter::InterpreterJobOptions;

TEST(InterpreterJobOptions, EvaluatorOptionsFollowTheJobSettings) {
  InterpreterJobOptions options;
  FENU_Evaluator::EvaluatorOptions plain = options.evaluatorOptions();
  EXPECT_EQ(plain.flags, 0x20);  // only the random seed
  EXPECT_EQ(plain.evaluationMode, 3);
  EXPECT_EQ(plain.modeParameter, 2);
  EXPECT_EQ(plain.stackBlockKiB, 1024);
  // One sum checks both limits: it is 0 when neither is set.
  EXPECT_EQ(plain.stackThreadLimitMiB + plain.stackNativeLimitKiB, 0);
  EXPECT_EQ(plain.stackTotalLimitMiB, FENU_Evaluator::EvaluatorOptions::kDefaultStackLimit);

  options.random = false;
  options.docFormat = "markdown";
  options.shortResults = true;
  // Turning random off removes 0x20, and the two settings after it together bring in 0x11.
  EXPECT_EQ(options.evaluatorOptions().flags, 0x11);
  options.jit = true;  // the JIT alone builds no graph metadata
  EXPECT_EQ(options.evaluatorOptions().flags, 0x11);
  options.jitAst = true;
  // With jit and jitAst both on, 0x1000 is added: 0x11 | 0x1000 = 0x1011.
  EXPECT_EQ(options.evaluatorOptions().flags, 0x1011);
  options.jit = false;
  options.builderSource = true;
  // The bit stays although jit is off, now that the builder source is requested; jitAst is still
  // true here.
  EXPECT_EQ(options.evaluatorOptions().flags, 0x1011);
}

TEST(InterpreterJobOptions, CopiesAreMemberWise) {
  InterpreterJobOptions options;
  options.programFile = "p.fenu";
  options.code = "1 + 1";
  options.checkApp = true;
  options.jobParameters["k"] = "v";
  const InterpreterJobOptions copy(options);
  EXPECT_EQ(copy.programFile, "p.fenu");
  EXPECT_EQ(copy.code.str(), "1 + 1");
  EXPECT_TRUE(copy.checkApp);
  EXPECT_TRUE(copy.random);
  EXPECT_EQ(copy.jobParameters.at("k").str(), "v");
}

}  // namespace
