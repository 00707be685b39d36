#include "fenucore/libraries/core/Conditionals.h"

#include <new>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/util/Exception.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

// ---- if ----

// The condition is read on a new stack block when the native stack runs
// low; the branch is entered by the caller's jump, so it needs no check.
// The block's call is out of line, so that the callers' frames hold nothing.
[[gnu::noinline]] EvCell& sopSystemIF::branchOnNewBlock() {
  EvCell& condition = subCell(0);
  return subCell(ogm::ExtendableStack::runOnNewBlock([&] { return condition.asBool(); }) ? 1 : 2);
}

inline EvCell& sopSystemIF::branch() {
  if (ogm::stackLowMarkPassed()) [[unlikely]] return branchOnNewBlock();
  return subCell(subCell(0).asBool() ? 1 : 2);
}

void sopSystemIF::evaluate() { return branch().evaluate(); }

void sopSystemIF::evaluateTo(EvCell& out) { return branch().evaluateTo(out); }

EvCell* sopSystemIF::evaluateToNew() { return branch().evaluateToNew(); }

int64_t sopSystemIF::asInt() { return branch().asInt(); }

double sopSystemIF::asFloat() { return branch().asFloat(); }

bool sopSystemIF::asBool() { return branch().asBool(); }

kvu::DateTime sopSystemIF::asDateTime() { return branch().asDateTime(); }

void sopSystemIF::asString(kvu::kvuStdString& io) { return branch().asString(io); }

// ---- the switch's shared data ----

EvSwitchData* EvSwitchData::create() {
  void* block = FENU_Evaluator::allocateCells<6>();
  return new (block) EvSwitchData();
}

EvSwitchData::~EvSwitchData() {
  for (EvCell* cell : caseValues) EvCell::releaseAndFree(cell);
  for (EvCell* cell : branches) EvCell::releaseAndFree(cell);
}

void EvSwitchData::releaseToPool() {
  this->~EvSwitchData();
  FENU_Evaluator::freeCells<6>(this);
}

// ---- switch ----

sopSystemSwitch::sopSystemSwitch() { setData(EvSwitchData::create()); }

EvCell* sopSystemSwitch::newInstance() {
  auto* instance = static_cast<sopSystemSwitch*>(EvRefCountOperatorCell::newInstance());
  try {
    instance->setData(EvSwitchData::create());
  } catch (...) {
    EvCell::releaseAndFree(instance);
    throw;
  }
  return instance;
}

namespace {

// The result cell of the case that matches the selector, or the default.
// The selector's value and the temporary case value go back to the pool
// before the result is entered. Kept out of line: the caller's frame then
// holds nothing, and its hand-on to the result is a jump.
[[gnu::noinline]] EvCell& chosenResult(EvCell& selector, const EvSwitchData& data) {
  EvCell* s = ogm::withStackSpace([&] { return selector.evaluateToNew(); });
  EvCell* t = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  std::size_t i = 0;
  try {
    for (; i < data.caseValues.size(); ++i) {
      EvCell& value = *data.caseValues[i];
      ogm::withStackSpace([&] { value.evaluateTo(*t); });
      int64_t c;
      try {
        c = t->compare(*s);
      } catch (...) {
        t->release();
        throw;
      }
      t->release();
      if (c == 0) break;
    }
  } catch (...) {
    FENU_Evaluator::freeCells<1>(t);
    EvCell::releaseAndFree(s);
    throw;
  }
  FENU_Evaluator::freeCells<1>(t);
  EvCell::releaseAndFree(s);
  if (i < data.caseValues.size()) return *data.branches[static_cast<std::size_t>(data.caseGroups[i])];
  return *data.branches.back();
}

}  // namespace

void sopSystemSwitch::evaluateTo(EvCell& out) { return chosenResult(selector(), switchData()).evaluateTo(out); }

void sopSystemSwitch::evaluate() {
  EvCell* cell = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  try {
    evaluateTo(*cell);
  } catch (...) {
    FENU_Evaluator::freeCells<1>(cell);
    throw;
  }
  try {
    FENU_Evaluator::currentEvaluationState().pushMoved(*cell);
  } catch (...) {
    EvCell::releaseAndFree(cell);
    throw;
  }
  FENU_Evaluator::freeCells<1>(cell);
}

EvCell* sopSystemSwitch::evaluateToNew() {
  EvCell* cell = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  try {
    evaluateTo(*cell);
  } catch (...) {
    FENU_Evaluator::freeCells<1>(cell);
    throw;
  }
  return cell;
}

// ---- building ----

namespace {

[[noreturn]] void buildFails(int subCode) { throw kvu::Exception(11, subCode); }

}  // namespace

SwitchBuilder::SwitchBuilder(const FENU_Evaluator::LowLevelLibrary& catalog, const FENU_DataTypes::DataType& type)
    : cell_(nullptr) {
  EvCell* cell = catalog.newFunctionCell("__sopSystemSwitch", type);
  if (cell == nullptr) buildFails(2);
  cell_ = static_cast<sopSystemSwitch*>(cell);
}

SwitchBuilder::~SwitchBuilder() {
  if (cell_ != nullptr) EvCell::releaseAndFree(cell_);
}

void SwitchBuilder::setSelector(EvCell* cell) {
  if (cell == nullptr) buildFails(2);
  EvCell::moveTo(cell, cell_->selector());
}

void SwitchBuilder::addCaseValue(int32_t group, EvCell* cell) {
  if (cell == nullptr) buildFails(2);
  EvSwitchData& data = cell_->switchData();
  try {
    data.caseValues.push_back(cell);
  } catch (...) {
    EvCell::releaseAndFree(cell);
    throw;
  }
  try {
    data.caseGroups.push_back(group);
  } catch (...) {
    data.caseValues.pop_back();
    EvCell::releaseAndFree(cell);
    throw;
  }
}

void SwitchBuilder::addResult(EvCell* cell) {
  if (cell == nullptr) buildFails(21);
  EvSwitchData& data = cell_->switchData();
  try {
    data.branches.push_back(cell);
  } catch (...) {
    EvCell::releaseAndFree(cell);
    throw;
  }
}

EvCell* SwitchBuilder::finish(std::size_t caseGroups) {
  const EvSwitchData& data = cell_->switchData();
  if (data.branches.size() != caseGroups + 1) buildFails(22);
  // Every case value must select a group's result, never the default.
  for (int32_t group : data.caseGroups)
    if (group < 0 || static_cast<std::size_t>(group) >= caseGroups) buildFails(22);
  EvCell* cell = cell_;
  cell_ = nullptr;
  return cell;
}

}  // namespace FENU_Libraries
