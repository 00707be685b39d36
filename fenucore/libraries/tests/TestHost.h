#pragma once

// What the test binary adds to start-up as a host: a library in the Command
// Line Library's place and one message table.
#include <iterator>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/libraries/HostStartup.h"
#include "fenucore/util/MessageLibrary.h"

namespace fenu_test {

class HostLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Command Line Library"; }
};

inline FENU_Evaluator::LowLevelLibrary* createHostLibrary() {
  return FENU_Evaluator::createLibrary<HostLibrary>();
}

inline constexpr int kHostMessageBase = 9900;

inline void registerHostMessages() {
  static constexpr kvu::MessageEntry kMessages[] = {{kvu::kLanguageEnglish, 1, 1, "Host message: %1"}};
  kvu::registerMessagesUntilExit(kHostMessageBase, kMessages, std::size(kMessages));
}

inline FENU_Libraries::HostAdditions testHostAdditions() {
  return {{{FENU_Libraries::LibraryClass::CommandLine, &createHostLibrary}}, &registerHostMessages};
}

}  // namespace fenu_test
