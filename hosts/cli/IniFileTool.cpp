/*
 * Merges two sets of ini settings and writes them as text into a directory, beside a readable
 * fenu.ini if one is there. The target path is set before the file is opened, so failure messages
 * can name it.
 */
#include "hosts/cli/IniFileTool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "fenucore/util/Paths.h"

namespace FENU_Command_Line {

namespace {

bool isReadableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

std::string systemReason(int error) { return error != 0 ? std::strerror(error) : "write error"; }

}  // namespace

std::string iniFileText(const kvu::IniFile& settings) {
  std::string text;
  for (const auto& [name, section] : settings.sections) {
    text += "[";
    text += name.view();
    text += "]\n";
    for (const auto& [key, item] : section.items) {
      text += key.view();
      text += " = ";
      text += item.value.view();
      text += "\n";
    }
    text += "\n";
  }
  return text;
}

bool writeIniFileIn(const std::string& directory, const kvu::IniFile& user, const kvu::IniFile& machine,
                    std::string& target, std::string& reason) {
  kvu::IniFile settings;
  // The user's settings go in first; this order carries their precedence over the machine's.
  settings.merge(user);
  settings.merge(machine);

  target = kvu::joinPath(directory, isReadableFile(kvu::joinPath(directory, "fenu.ini")) ? "fenu_new.ini" : "fenu.ini");
  // Cleared so that a stale code is not given as the reason; when none is set, the reason is
  // "write error".
  errno = 0;
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  if (!file) {
    reason = systemReason(errno);
    return false;
  }
  errno = 0;
  file << iniFileText(settings);
  // Pushes the buffered text out, so that a full disk shows up here as a failure.
  file.flush();
  if (!file) {
    reason = systemReason(errno);
    return false;
  }
  file.close();
  if (!file) {
    reason = systemReason(errno);
    return false;
  }
  return true;
}

}  // namespace FENU_Command_Line
