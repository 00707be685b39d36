#pragma once

#include <string_view>
#include <vector>

#include "fenucore/util/IniFile.h"
#include "hosts/cli/CommandLineOptions.h"

namespace fenu_test {

// The option record of "clfenu" followed by args, over the given ini
// settings (none by default).
inline FENU_Command_Line::CommandLineOptions parseOptions(std::vector<const char*> args,
                                                          const kvu::IniFile& settings = kvu::IniFile()) {
  args.insert(args.begin(), "clfenu");
  return FENU_Command_Line::CommandLineOptions(static_cast<int>(args.size()), args.data(), settings);
}

// The same over the process-wide ini settings.
inline FENU_Command_Line::CommandLineOptions parseOptionsOverProcessSettings(std::vector<const char*> args) {
  args.insert(args.begin(), "clfenu");
  return FENU_Command_Line::CommandLineOptions(static_cast<int>(args.size()), args.data());
}

// Ini settings parsed from a text.
inline kvu::IniFile iniFromText(std::string_view text) {
  kvu::IniFile settings;
  settings.parse(text);
  return settings;
}

}  // namespace fenu_test
