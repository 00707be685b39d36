#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/util/tests/ScratchDirectory.h"

namespace fenu_test {

// A program loader over a test service whose catalog holds the libraries
// the binary registered, and a scratch directory for its files. Files get
// last-write times counted from a fixed start, so that a test can change a
// file's time at will.
class LoaderFixture : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    ogm::ExtendableStack::initThread();
    service_ = std::make_shared<TestService>();
    service_->libraries().registerLibraries(FENU_Evaluator::libraryCreators());
    loader_ = std::make_unique<FENU_Interpreter::ProgramLoader>(*service_);
  }
  void TearDown() override {
    loader_.reset();
    service_.reset();
    ScratchDirectory::TearDown();
  }

  FENU_Interpreter::ProgramLoader& loader() { return *loader_; }
  std::string messages() { return loader_->reporter().getAllMessages().str(); }

  // Writes the file below the scratch directory with a last-write time of
  // seconds after the start, and gives its full path.
  std::string write(const std::string& name, const std::string& text, int seconds = 0) {
    const std::string file = path(name);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << text;
    touch(file, seconds);
    return file;
  }
  static void touch(const std::string& file, int seconds) {
    const timespec times[2] = {{kStart + seconds, 0}, {kStart + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }

  static constexpr time_t kStart = 1'700'000'000;
  std::shared_ptr<TestService> service_;
  std::unique_ptr<FENU_Interpreter::ProgramLoader> loader_;
};

}  // namespace fenu_test
