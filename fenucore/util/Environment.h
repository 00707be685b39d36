#pragma once

#include <string>

// Environment variables and the special folders of the user and the system.
namespace kvu {

// The variable's value; "" when it is unset (or name is null).
std::string getEnv(const char* name);
// Sets the variable (replacing its value); false when the name is empty,
// holds '=' or the environment refuses. getEnv and setEnv share one
// process-wide mutex, so a reader never sees the environment being changed.
bool setEnv(const char* name, const char* value);

// APPDATA, USERPROFILE and ALLUSERSPROFILE place the folders below when they
// are set and not empty (configurations and tests use them); every '\' in
// the folder is turned into '/'.

// The product's application-data folder: APPDATA, else $XDG_STATE_HOME, else
// $HOME/.local/state, joined with "Fenu". With none of them set it is the
// relative "Fenu".
std::string getAppDataDir();
// USERPROFILE, else $HOME.
std::string getUserProfileDir();
// ALLUSERSPROFILE, else "/etc".
std::string getAllUsersProfileDir();

}  // namespace kvu
