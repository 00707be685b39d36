#pragma once

#include <functional>

namespace FENU_Parser::testing {

// Runs f on a new thread with a 256 KiB native stack and an extendable stack
// attached, as every thread that loads programs has; deep walks must pass
// there.
void onSmallStackThread(const std::function<void()>& f);

}  // namespace FENU_Parser::testing
