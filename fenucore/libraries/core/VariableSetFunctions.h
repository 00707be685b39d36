#pragma once

// Variable sets (maps of String to String) as values: set, remove and join
// entries, encode a set as a URL query. Arguments are never changed: each
// result is new data or shares its argument's. And the session variables'
// "set" and "reset" commands of a transaction, whose changes reach the
// session when the transaction commits.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvOperatorCell.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// Arguments: set, name, value. The first entry named so gets the value in
// its place, else the pair is added last.
class sopUpdateVarSet final : public FENU_Evaluator::EvOperatorCell<3, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// Arguments: set, name. Without that entry; the same data when absent.
class sopRemoveFromVarSet final : public FENU_Evaluator::EvOperatorCell<2, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// Arguments: two sets. The first's entries, then the second's whose names
// the first lacks: for a name in both the first set wins.
class sopJoinVarSets final : public FENU_Evaluator::EvOperatorCell<2, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// "k=v&k=v" in entry order, each text percent-encoded except ASCII letters
// and digits.
class sopEncodeUrlQuery final : public sopUnaryString<sopEncodeUrlQuery> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// Arguments: name, value (an Int, Float or String, stored as its text) into
// the open transaction's session variables; outside a transaction nothing
// is stored. Always true.
class sopSetSessionVar final : public sopBinaryBool<sopSetSessionVar> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

// Argument: name, removed from what the open transaction's session
// variables show (the session's value included, at commit). Always true.
class sopResetSessionVar final : public sopUnaryBool<sopResetSessionVar> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
