#pragma once

// What a program reads of its request, session and service: the variable
// sets as values and single variables by name (the NULL marker when a
// name is not there), the request's host, script and path info, and the
// interactive question with its answer action. Every result depends on the
// request, so none is kept across requests.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// ask(page): the session's answer to the page as a variable set; empty
// when the session gives none (no host gives one). The session's pending
// answer action is forgotten.
class sopInteractionAsk final : public sopCellResult<sopInteractionAsk, 1> {
 public:
  static constexpr bool kRequestDependent = true;
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// "__answer__" + the session's answer-action name + ".fenu".
class sopInteractionAnswerAction final : public sopUndeterministicOf<sopInteractionAnswerAction, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell*, kvu::kvuStdString& out);
};

// The service, session and form variable sets as values.
class sopServiceVariables final : public sopUndeterministicOf<sopServiceVariables, CellResult> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell*);
};
class sopSessionVariables final : public sopUndeterministicOf<sopSessionVariables, CellResult> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell*);
};
class sopFormVariables final : public sopUndeterministicOf<sopFormVariables, CellResult> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell*);
};

// One variable of the service, session or form by name.
class sopServiceVar final : public sopUnaryString<sopServiceVar> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopSessionVar final : public sopUnaryString<sopSessionVar> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopFormVar final : public sopUnaryString<sopFormVar> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// The server variables "http_Host", "http_Script" and "http_PathInfo".
class sopHttpHost final : public sopUndeterministicOf<sopHttpHost, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell*, kvu::kvuStdString& out);
};
class sopHttpScript final : public sopUndeterministicOf<sopHttpScript, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell*, kvu::kvuStdString& out);
};
class sopHttpPathInfo final : public sopUndeterministicOf<sopHttpPathInfo, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell*, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
