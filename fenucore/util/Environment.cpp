/*
 * Reads and writes the process environment under one mutex and derives the per-user and shared
 * directories from it. The directory functions go on to their next choice when a variable is
 * empty, so one set to "" counts as unset, and they pass the result through toBackslashes().
 */
#include "fenucore/util/Environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fenucore/util/Paths.h"

namespace kvu {

namespace {

std::mutex& environmentMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string getEnv(const char* name) {
  if (name == nullptr) return std::string();
  const std::lock_guard<std::mutex> lock(environmentMutex());
  const char* value = std::getenv(name);
  // The value is copied while the lock is held, because a later setenv may overwrite or free the
  // storage that getenv points to.
  return value != nullptr ? std::string(value) : std::string();
}

bool setEnv(const char* name, const char* value) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr || value == nullptr) return false;
  const std::lock_guard<std::mutex> lock(environmentMutex());
  return ::setenv(name, value, 1) == 0;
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
