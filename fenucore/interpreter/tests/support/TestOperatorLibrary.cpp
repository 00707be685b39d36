/*
 * Assembles two small built-in libraries for tests: one borrows the Core library's own
 * registration steps, the other adds two cells defined here. The counting cell and the count query
 * share one process-wide counter, which is not reset, so a test should compare differences rather
 * than absolute counts.
 */
#include "fenucore/interpreter/tests/support/TestOperatorLibrary.h"

#include <atomic>

#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"

namespace fenu_test {

namespace {

// Atomic, so that evaluations on several threads lose no count.
std::atomic<int64_t> ticks{0};

class sopTestExtra final : public FENU_Libraries::sopUnaryInt<sopTestExtra> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a) { return 2 * a[0].asInt(); }
};

// Registered as undeterministic, since each evaluation must give a new value.
class sopTestTicks final : public FENU_Libraries::sopUndeterministicOf<sopTestTicks, FENU_Libraries::IntResult> {
 public:
  // Returns the count after the increment: the first evaluation in the process gives 1.
  static int64_t compute(FENU_Evaluator::EvCell*) { return ++ticks; }
};

}  // namespace

FENU_Evaluator::LowLevelLibrary* createTestOperatorLibrary() {
  return FENU_Evaluator::createLibrary<TestOperatorLibrary>([](TestOperatorLibrary& library) {
    FENU_Libraries::CoreSystemLibrary::registerOperators(library);
    FENU_Libraries::CoreSystemLibrary::registerTupleElementFunctions(library);
    FENU_Libraries::CoreSystemLibrary::registerRecordElementFunction(library);
  });
}

FENU_Evaluator::LowLevelLibrary* createTestExtrasLibrary() {
  return FENU_Evaluator::createLibrary<TestExtrasLibrary>([](TestExtrasLibrary& library) {
    // A library keeps its types by address: constants, as in every library.
    static const FENU_DataTypes::DataType intToInt = FENU_Evaluator::typeFromSignature("( Int -> Int )");
    // Static for the same reason: the registered type must outlive this call.
    static const FENU_DataTypes::DataType toInt = FENU_Evaluator::typeFromSignature("( -> Int )");
    library.registerFunction<sopTestExtra>("testExtra", intToInt, "An extra.");
    library.registerFunction<sopTestTicks>("testTicks", toInt, "Counts its evaluations.");
  });
}

int64_t testTicksCount() { return ticks.load(); }

}  // namespace fenu_test
