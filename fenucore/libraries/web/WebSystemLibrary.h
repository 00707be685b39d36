#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Libraries {

// The Web library: a program's request, session and service variables,
// the interactive question, the HTTP client functions and MIME resources.
// The same in every host; in clfenu no request fills the form and server
// variables, so they read as the NULL marker.
class WebSystemLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Web Library".
  const char* name() const override;

  // The four groups in catalogue order.
  static FENU_Evaluator::LowLevelLibrary* create();
  // ask and answerAction.
  static void registerInteractionFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // Service ... httpPathInfo.
  static void registerVariableFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // httpGetSize, httpGet and httpGet_callback.
  static void registerHttpFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // The six MIME functions.
  static void registerMimeFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Libraries
