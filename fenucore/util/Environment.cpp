#include "fenucore/util/Environment.h"

#include <cstdlib>

#include "fenucore/util/Paths.h"

namespace kvu {

std::string getEnv(const char* name) {
  const char* value = name != nullptr ? std::getenv(name) : nullptr;
  return value != nullptr ? std::string(value) : std::string();
}

std::string getAppDataDir() {
  std::string dir = getEnv("APPDATA");
  if (dir.empty()) dir = getEnv("XDG_STATE_HOME");
  if (dir.empty()) {
    dir = getEnv("HOME");
    if (!dir.empty()) appendPath(dir, ".local/state");
  }
  dir = toBackslashes(std::move(dir));
  return appendPath(dir, "Fenu");
}

std::string getUserProfileDir() {
  std::string dir = getEnv("USERPROFILE");
  if (dir.empty()) dir = getEnv("HOME");
  return toBackslashes(std::move(dir));
}

std::string getAllUsersProfileDir() {
  std::string dir = getEnv("ALLUSERSPROFILE");
  if (dir.empty()) dir = "/etc";
  return toBackslashes(std::move(dir));
}

}  // namespace kvu
