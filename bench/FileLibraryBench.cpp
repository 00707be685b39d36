// dirFiles over 10^4 files through the built-in's cell, against a plain
// opendir, readdir, fnmatch, fstatat loop into a vector of paths.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDirectory.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/file/FileFunctionLibrary.h"

namespace {

using FENU_Evaluator::EvCell;

constexpr int kFiles = 10000;

// Makes empty files file0.dat to file9999.dat, which all match the *.dat of both benchmarks. Each
// descriptor is closed at once, so the count does not run into the limit on open files.
void makeFiles(const std::string& dir) {
  for (int i = 0; i < kFiles; ++i) {
    const int fd = ::open((dir + "/file" + std::to_string(i) + ".dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
}

void BM_DirFilesBuiltin(benchmark::State& state) {
  fenu_bench::BenchDirectory dir;
  makeFiles(dir.path);
  fenu_test::ActiveContext active;
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library(FENU_Libraries::FileFunctionLibrary::create());
  EvCell* call = library->newFunctionCell("dirFiles", fenu_test::signature("( String -> List[String] )"));
  // The pattern becomes the call cell's first argument and stays there, so each evaluation lists
  // the directory from the same cell.
  EvCell::moveTo(new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(dir.path + "/*.dat"),
                 call->payloadPointer<EvCell>()[0]);
  for (auto _ : state) {
    EvCell* list = call->evaluateToNew();
    benchmark::DoNotOptimize(list);
    // Freeing the list is timed as well, just as the plain loop destroys its vector in every
    // iteration.
    EvCell::releaseAndFree(list);
  }
  // Released by hand while the library and the active context, both destroyed at the end of the
  // scope, still exist.
  EvCell::releaseAndFree(call);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DirFilesBuiltin)->Unit(benchmark::kMillisecond);

void BM_DirFilesPlainLoop(benchmark::State& state) {
  fenu_bench::BenchDirectory dir;
  makeFiles(dir.path);
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.path.c_str());
    while (const dirent* entry = ::readdir(d)) {
      struct stat st;
      // With flags 0 the pattern's * would also match a leading dot, so hidden names are refused
      // separately. Both tests come before the stat, which saves a system call for names that drop
      // out.
      if (entry->d_name[0] == '.' || ::fnmatch("*.dat", entry->d_name, 0) != 0) continue;
      // Resolved relative to the open directory, and links are followed: a link to a directory is
      // left out like a directory.
      if (::fstatat(::dirfd(d), entry->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode))
        names.push_back(dir.path + "/" + entry->d_name);
    }
    ::closedir(d);
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DirFilesPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
