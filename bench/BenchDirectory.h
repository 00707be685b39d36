#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fenucore/libraries/HostStartup.h"

namespace fenu_bench {

// A scratch directory for one benchmark, removed at its end; the
// command-line host's built-in libraries registered for the programs run in
// it.
class BenchDirectory {
 public:
  BenchDirectory() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/fenu_bench_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    FENU_Libraries::initHost(FENU_Libraries::HostKind::CommandLine);
  }
  ~BenchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;

  std::string path;
};

}  // namespace fenu_bench
