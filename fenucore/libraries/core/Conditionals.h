#pragma once

// if and switch: the built-ins that evaluate only the chosen branch. Both
// hand the operation on to that branch as their last step, so that a
// recursive function that loops through them runs in constant native stack
// (their unit compiles with sibling calls in every build).
#include <cstdint>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/RefCountedData.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// Argument 0 the condition (asBool, once), 1 the then-branch, 2 the else-
// branch; each operation is the chosen branch's same operation.
class sopSystemIF final : public FENU_Evaluator::EvOperatorCell<3, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;

 private:
  FENU_Evaluator::EvCell& branch();
  FENU_Evaluator::EvCell& branchOnNewBlock();
};

// The cases and results of one switch, shared by the switch cell and its
// copies: the case values of all groups in source order with the group of
// each, and one result per group followed by the default. It owns the cells
// (16-byte pool cells) and lives in a 96-byte pool block.
class EvSwitchData final : public FENU_Evaluator::EvRefCountedDataBase {
 public:
  // A new, empty object from the calling thread's 96-byte pool.
  static EvSwitchData* create();

  ~EvSwitchData() override;
  void releaseToPool() override;

  std::vector<FENU_Evaluator::EvCell*> caseValues;
  std::vector<int32_t> caseGroups;
  std::vector<FENU_Evaluator::EvCell*> branches;

 private:
  EvSwitchData() = default;
};

static_assert(sizeof(EvSwitchData) <= 96, "a switch's data fits a 96-byte pool block");

// Argument 0 the selector; the cases in the shared EvSwitchData. The
// selector is evaluated once, then the case values in order until one
// equals it (the earlier of two equal cases wins, the later ones are never
// evaluated); the result of its group, or the default, gives the value.
class sopSystemSwitch final : public EvRefCountOperatorCell<1, EvSwitchData> {
 public:
  // With an empty EvSwitchData of its own.
  sopSystemSwitch();

  EvSwitchData& switchData() const noexcept { return *data(); }
  FENU_Evaluator::EvCell& selector() const noexcept { return subCell(0); }

  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  // A fresh cell with a blank selector and an empty EvSwitchData.
  FENU_Evaluator::EvCell* newInstance() override;
};

// Builds a switch cell in the steps the graph builder takes, from the
// cells it builds for the parts (each a pool cell that the builder takes
// over; null when the part gave no cell). A failing step throws
// kvu::Exception 11 with sub-code 2 (no switch for the type, a selector or
// case value without cell), 21 (a result without cell) or 22 (the number of
// results is not the number of case groups plus one); the cell built so far
// is released.
class SwitchBuilder {
 public:
  // The switch cell for the switch expression's function type.
  SwitchBuilder(const FENU_Evaluator::LowLevelLibrary& catalog, const FENU_DataTypes::DataType& type);
  ~SwitchBuilder();
  SwitchBuilder(const SwitchBuilder&) = delete;
  SwitchBuilder& operator=(const SwitchBuilder&) = delete;

  void setSelector(FENU_Evaluator::EvCell* cell);
  // A case value of group g (groups counted from 0, given in order).
  void addCaseValue(int32_t group, FENU_Evaluator::EvCell* cell);
  // The results in order, the default last.
  void addResult(FENU_Evaluator::EvCell* cell);
  // The finished cell, owned by the caller, for the number of case groups.
  FENU_Evaluator::EvCell* finish(std::size_t caseGroups);

 private:
  sopSystemSwitch* cell_;
};

}  // namespace FENU_Libraries
