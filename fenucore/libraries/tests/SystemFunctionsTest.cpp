// The system functions: the catalog listing, the thread's last error, the
// environment record and the largest-block estimate.
#include <gtest/gtest.h>

#include <string>

#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/SystemFunctions.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/Process.h"

namespace {

using namespace fenu_test;
using FENU_Libraries::TakenCell;

// Builds a new call each time, so two readings of the same function are two separate evaluations.
std::string textOf(const CoreContext& context, const char* name) {
  const Root cell(context.call(name, "( -> String )", {}));
  kvu::kvuStdString text;
  cell->asString(text);
  return text.str();
}

TEST(SystemFunctions, LibraryContentIsTheCatalogListing) {
  CoreContext context;
  const std::string listing = textOf(context, "sysLibContent");
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix check.
  EXPECT_EQ(listing.rfind("Fenu Core Libraries\n" + std::string(68, '=') + "\n\n", 0), 0u) << listing.substr(0, 100);
  // Functions for internal use stay out of the listing, although the catalog can hold them.
  EXPECT_EQ(listing.find("__get_record_element__"), std::string::npos);
  EXPECT_NE(listing.find("sysLibContent"), std::string::npos);
  EXPECT_NE(listing.find("metaWaitUntil"), std::string::npos);
}

TEST(SystemFunctions, LastErrorOfTheThreadsReporter) {
  CoreContext context;
  EXPECT_EQ(textOf(context, "sysLastError"), "");
  context.state().reporter()->reportError("Disk on fire");
  EXPECT_EQ(textOf(context, "sysLastError"), "Disk on fire");
  // Reading the error does not clear it, so a second reading gives the same text.
  EXPECT_EQ(textOf(context, "sysLastError"), "Disk on fire");
}

TEST(SystemFunctions, EnvironmentRecord) {
  CoreContext context;
  const Root cell(context.call("sysEnvDetails", "( -> Record[dirSep: String, nlSep: String, module: String, maxInt: Int, minInt:Int ] )", {}));
  const TakenCell record(cell->evaluateToNew());
  FENU_Evaluator::EvaluationState& state = context.state();
  // Pushes the field onto the evaluation stack, copies its text, and pops it again. Without the
  // pop each reading would leave a cell behind on the stack.
  auto field = [&](const char* name) {
    record->pushRecordElement(name);
    kvu::kvuStdString text;
    state.topValue().asString(text);
    state.popAndRelease();
    return text.str();
  };
  EXPECT_EQ(field("dirSep"), "/");
  EXPECT_EQ(field("nlSep"), "\n");
  EXPECT_EQ(field("maxInt"), "9223372036854775807");
  EXPECT_EQ(field("minInt"), "-9223372036854775808");
  EXPECT_EQ(field("module"), kvu::getModuleFilePath());
  // The module path is absolute.
  EXPECT_EQ(field("module").front(), '/');
  // maxInt + 1 wraps to minInt under the Int arithmetic.
  const Root sum(context.call("__operator_bin_+", "( Int * Int -> Int )", {integer(INT64_MAX), integer(1)}));
  EXPECT_EQ(sum->asInt(), INT64_MIN);
}

bool alwaysAllocates(std::size_t) { return true; }
bool neverAllocates(std::size_t) { return false; }

TEST(SystemFunctions, LargestFreeMemoryBlockProbes) {
  CoreContext context;
  const Root cell(context.call("sysLargestFreeMemoryBlock", "( -> Int )", {}));
  // The probe is shared state outside the context, so the old one is kept and put back at the end.
  // The checks between are EXPECTs, which do not leave the test early and skip that.
  const FENU_Libraries::MemoryProbe original = FENU_Libraries::setMemoryProbe(&alwaysAllocates);
  EXPECT_EQ(cell->asInt(), 2187950626);
  FENU_Libraries::setMemoryProbe(&neverAllocates);
  // The same cell is read again and gives a new answer, so the estimate is probed at each
  // evaluation. When no size can be allocated the result is -1.
  EXPECT_EQ(cell->asInt(), -1);
  FENU_Libraries::setMemoryProbe(original);
}

}  // namespace
