#pragma once

#include <string>

#include "fenucore/util/IniFile.h"

// The -create-ini-file tool: an ini file of the settings that the user's and
// the machine's ini files hold.
namespace FENU_Command_Line {

// The sections in name order, each as "[name]", its items in key order as
// "key = value", and an empty line.
std::string iniFileText(const kvu::IniFile& settings);

// Writes the user's settings merged with the machine's (the user's value
// wins) into "fenu.ini" in the directory (the current one when empty), or
// into "fenu_new.ini" when a readable "fenu.ini" is there already. target
// is the path written to; on failure reason says why and the result is
// false.
bool writeIniFileIn(const std::string& directory, const kvu::IniFile& user, const kvu::IniFile& machine,
                    std::string& target, std::string& reason);

}  // namespace FENU_Command_Line
