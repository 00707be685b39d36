#pragma once

#include "fenucore/util/IniFile.h"

// The settings that are not part of a service description: three ini files,
// each read once per process on its first use, and their merged view.
namespace FENU_Interpreter {

// "fenu.ini" in the working directory.
const kvu::IniFile& workingDirIniFile();
// ".fenu.ini" in the user's profile directory.
const kvu::IniFile& userIniFile();
// "fenu.ini" in the all-users profile directory.
const kvu::IniFile& allUsersIniFile();

// The three files merged in that order: a key defined in several takes the
// value of the first, sections and keys found in one file only are all
// there. A file without sections adds nothing, not even its errors. Callers
// only read it.
const kvu::IniFile& iniSettings();

}  // namespace FENU_Interpreter
