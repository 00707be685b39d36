#include "fenucore/interpreter/IniSettings.h"

#include <mutex>
#include <string>

#include "fenucore/util/Environment.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Interpreter {

namespace {

kvu::IniFile loadIniFile(std::string directory, const char* fileName) {
  kvu::IniFile file;
  file.load(kvu::appendPath(directory, kvu::toBackslashes(fileName)).c_str());  // a missing file stays empty
  return file;
}

}  // namespace

const kvu::IniFile& workingDirIniFile() {
  static const kvu::IniFile file = loadIniFile(kvu::getCurrentDirectory(), "fenu.ini");
  return file;
}

const kvu::IniFile& userIniFile() {
  static const kvu::IniFile file = loadIniFile(kvu::getUserProfileDir(), ".fenu.ini");
  return file;
}

const kvu::IniFile& allUsersIniFile() {
  static const kvu::IniFile file = loadIniFile(kvu::getAllUsersProfileDir(), "fenu.ini");
  return file;
}

const kvu::IniFile& iniSettings() {
  static kvu::IniFile merged;
  static std::mutex mergeMutex;
  // Once the merged object holds a section nothing changes it; until then
  // every call merges again, which reads no file and adds nothing.
  const std::lock_guard<std::mutex> lock(mergeMutex);
  if (merged.sections.empty()) {
    merged.merge(workingDirIniFile());
    merged.merge(userIniFile());
    merged.merge(allUsersIniFile());
  }
  return merged;
}

}  // namespace FENU_Interpreter
