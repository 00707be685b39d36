#pragma once

namespace kvu {

// The platform text that hosts and plug-in modules compare: system, word
// size and build configuration.
inline constexpr char kModulePlatform[] = "Linux x64 RELEASE";

}  // namespace kvu
