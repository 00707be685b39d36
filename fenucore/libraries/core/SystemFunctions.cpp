/*
 * Answers a program's questions about the machine and the runtime, and registers the operators
 * that do so. The two text operators fill a string in compute; the memory estimate and the
 * environment record construct a cell in storage they are handed, which pushFilledValue and
 * newFilledValue supply for the other two ways of evaluating. The memory probe is process-wide
 * state, while the error text is looked up through the calling thread's evaluation state.
 */
#include "fenucore/libraries/core/SystemFunctions.h"

#include <atomic>
#include <utility>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/Process.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

namespace {

bool allocationProbe(std::size_t bytes) {
  try {
    // The volatile pointer makes the store observable, so the compiler cannot drop the new and
    // delete pair and report success without allocating.
    char* volatile block = new char[bytes];
    delete[] block;
    return true;
  } catch (...) {
    return false;
  }
}

std::atomic<MemoryProbe> memoryProbe{&allocationProbe};

// The order of the names is the index order makeEnvironmentRecord fills, so both must change
// together.
const FENU_Evaluator::RecordNames& environmentNames() {
  static const FENU_Evaluator::RecordNames names =
      FENU_Evaluator::makeRecordNames({"dirSep", "nlSep", "maxInt", "minInt", "module"});
  return names;
}

void makeEnvironmentRecord(EvCell& out) {
  // Fetched before makeRecord builds into out, so a throw here leaves out untouched.
  kvu::kvuStdString module(kvu::getModuleFilePath().c_str());
  FENU_Evaluator::makeRecord(out, environmentNames());
  auto& record = static_cast<FENU_Evaluator::EvUniversalClosureCell&>(out);
  new (&record.element(0)) FENU_Evaluator::EvStringCell(std::string_view("/"));
  new (&record.element(1)) FENU_Evaluator::EvStringCell(std::string_view("\n"));
  new (&record.element(2)) FENU_Evaluator::EvIntegerCell(INT64_MAX);
  new (&record.element(3)) FENU_Evaluator::EvIntegerCell(INT64_MIN);
  new (&record.element(4)) FENU_Evaluator::EvStringCell(std::move(module));
}

}  // namespace

MemoryProbe setMemoryProbe(MemoryProbe probe) noexcept { return memoryProbe.exchange(probe); }

// The probe is loaded once, so a replacement during the search does not affect it. The steps
// overshoot the middle, so low may pass high, which ends the loop, and the result can exceed the
// sizes probed. With a probe that accepts every size, low becomes 1181079961, 1830673939, then
// 2187950627, and the result is 2187950626.
int64_t largestFreeMemoryBlock() {
  const MemoryProbe probe = memoryProbe.load();
  uint64_t high = 0x7FFF0000;
  uint64_t low = 0;
  while (low < high) {
    const uint64_t middle = (low + high) >> 1;
    if (probe(static_cast<std::size_t>(middle)))
      low = static_cast<uint64_t>(static_cast<double>(middle) * 1.1);
    else
      high = static_cast<uint64_t>(static_cast<double>(middle) * 0.95);
  }
  return static_cast<int64_t>(low - 1);
}

void sopSysLargestFreeMemoryBlock::evaluateTo(EvCell& out) {
  new (&out) FENU_Evaluator::EvIntegerCell(largestFreeMemoryBlock());
}
void sopSysLargestFreeMemoryBlock::evaluate() {
  FENU_Evaluator::pushFilledValue([this](EvCell& cell) { evaluateTo(cell); });
}
EvCell* sopSysLargestFreeMemoryBlock::evaluateToNew() {
  return FENU_Evaluator::newFilledValue([this](EvCell& cell) { evaluateTo(cell); });
}

void sopSysLastError::compute(EvCell*, kvu::kvuStdString& out) {
  // Outside an evaluation there is no state and so no reporter; the result is then empty text, not
  // an error.
  FENU_Evaluator::EvaluationState* state = FENU_Evaluator::tlsCurrentEvaluationState;
  kvu::MessageReporter* reporter = state != nullptr ? state->reporter() : nullptr;
  out = reporter != nullptr ? reporter->lastError() : kvu::kvuStdString();
}

void sopSysLibContent::compute(EvCell*, kvu::kvuStdString& out) {
  // Cleared first, so the result is empty text when the thread has no current libraries.
  out = kvu::kvuStdString();
  if (const FENU_Evaluator::ServiceLibraries* libraries = FENU_Evaluator::currentServiceLibraries())
    libraries->writeDocumentation(out, kvu::kvuStdString(), false, false);
}

void sopSysEnvDetails::evaluateTo(EvCell& out) { makeEnvironmentRecord(out); }
void sopSysEnvDetails::evaluate() { FENU_Evaluator::pushFilledValue(&makeEnvironmentRecord); }
EvCell* sopSysEnvDetails::evaluateToNew() {
  return FENU_Evaluator::newFilledValue(&makeEnvironmentRecord);
}

void CoreSystemLibrary::registerSystemFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  const TypeConstants& t = typeConstants();
  // Parsed once, at the first registration. A field added to the record needs its name and type
  // here too.
  static const FENU_DataTypes::DataType environmentType = FENU_Evaluator::typeFromSignature(
      "( -> Record[dirSep: String, nlSep: String, module: String, maxInt: Int, minInt:Int ] )");
  library.registerFunction<sopSysLargestFreeMemoryBlock>("sysLargestFreeMemoryBlock", t.toInt,
                                                         "Returns largest free memory block.");
  library.registerFunction<sopSysLastError>(
      "sysLastError", t.toString, "Returns the last system error description, or empty string \nif no errors occurred.");
  library.registerFunction<sopSysLibContent>("sysLibContent", t.toString,
                                             "Prints the Fenu library content in a string.");
  library.registerFunction<sopSysEnvDetails>("sysEnvDetails", environmentType,
                                             "Returns system environment description.");
}

}  // namespace FENU_Libraries
