#pragma once

// SQL built at run time, against the database of the service that runs the
// program: dynSqlQuery runs a query and answers a status record with the
// rows, dynSqlCommand runs a command in the innermost open transaction.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvOperatorCell.h"

namespace FENU_Libraries {

// Argument: the SQL text. Result: {ok, errCode, errText, result}; a failure
// to prepare or run the query is reported in the record, never raised: the
// result is then one row of "ErrorCode", "ErrorMessage" and "counter" "1".
class sopDynSqlQuery final : public FENU_Evaluator::EvOperatorCell<1, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// Argument: the SQL text. The driver's answer; outside a transaction an
// error.
class sopDynSqlCommand final : public FENU_Evaluator::EvOperatorCell<1, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

}  // namespace FENU_Libraries
