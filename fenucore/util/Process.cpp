#include "fenucore/util/Process.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "fenucore/util/Paths.h"

namespace kvu {

std::string getModuleFilePath() {
  // The loader's record of the object that holds this function; the program
  // itself has an empty name there.
  Dl_info info;
  link_map* module = nullptr;
  std::string path = "/proc/self/exe";
  if (::dladdr1(reinterpret_cast<void*>(&getModuleFilePath), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) != 0 &&
      module != nullptr && module->l_name != nullptr && module->l_name[0] != '\0')
    path = module->l_name;

  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) path = resolved;
  return toBackslashes(std::move(path));
}

double getProcessCpuTime() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace kvu
