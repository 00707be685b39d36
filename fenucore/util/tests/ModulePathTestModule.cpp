// A shared module with its own copy of the utility code, to see which module
// file that copy reports.
#include "fenucore/util/Export.h"
#include "fenucore/util/Process.h"

#include <cstring>
#include <string>

extern "C" FENU_EXPORT void moduleFilePath(char* out, std::size_t size) {
  const std::string path = kvu::getModuleFilePath();
  std::strncpy(out, path.c_str(), size - 1);
  out[size - 1] = '\0';
}
