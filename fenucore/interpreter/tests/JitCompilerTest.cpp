// Without a JIT compiler both entries fail with one ERROR record each.
#include "fenucore/interpreter/JitCompiler.h"

#include <gtest/gtest.h>

namespace {

TEST(JitCompiler, EntriesReportThatThereIsNone) {
  kvu::MessageReporter reporter("Job", 1, 0, 4, 0, nullptr, 0);
  EXPECT_FALSE(FENU_Interpreter::jitCompileAst(nullptr, false, reporter));
  EXPECT_FALSE(FENU_Interpreter::jitCompileAeg(nullptr, nullptr, true, reporter));
  EXPECT_EQ(reporter.getAllMessages().str(), "JIT compiler is not available!\nJIT compiler is not available!");
  EXPECT_EQ(reporter.recordCount(), 2u);
}

}  // namespace
