#pragma once

#include "fenucore/util/Exception.h"
#include "fenucore/util/Export.h"

namespace FENU_Evaluator {

// Base of the evaluator's errors; adds nothing to kvu::Exception.
class FENU_VISIBLE EvaluationException : public kvu::Exception {
 public:
  using kvu::Exception::Exception;
};

// An evaluation error with code c: its exception code is 2000 + c, its text
// the evaluator's message 2000 + c with the argument texts (null: absent)
// put in for "%1" and "%2", its details the code suffix.
class FENU_VISIBLE EvException : public EvaluationException {
 public:
  static constexpr int kCodeBase = 2000;

  EvException(int code, int subCode, const char* argument1 = nullptr, const char* argument2 = nullptr);
};

// Registers the evaluator's messages (codes 2001 to 2023, English and
// Serbian) for the life of the process; later calls do nothing. Called by
// each host's start-up function and by the test mains.
void registerEvaluatorMessages();

}  // namespace FENU_Evaluator
