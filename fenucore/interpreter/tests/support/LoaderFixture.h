#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/interpreter/tests/support/TestRuntimeService.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/util/tests/ScratchDirectory.h"

namespace fenu_test {

// A runtime test service configured over a scratch directory (its root and
// working directory, with "lib" below it for libraries) and the program
// loader it owns. The service's catalog holds the libraries the binary
// registered. Files get last-write times counted from a fixed start, so
// that a test can change a file's time at will.
class LoaderFixture : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    ogm::ExtendableStack::initThread();
    service_ = RuntimeTestService::create(configuration());
  }
  void TearDown() override {
    service_.reset();
    ScratchDirectory::TearDown();
  }

  // The service's configuration; a test fixture may add to it.
  virtual FENU_Evaluator::ServiceConfiguration* configuration() {
    return new FENU_Evaluator::ServiceConfiguration("LoaderTest", dir_, dir_, dir_ + "/lib", dir_ + "/lib", {},
                                                    FENU_Evaluator::ProgramConfiguration(), {});
  }

  FENU_Interpreter::ProgramLoader& loader() { return service_->loader(); }
  std::string messages() { return loader().reporter().getAllMessages().str(); }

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
  std::shared_ptr<RuntimeTestService> service_;
};

}  // namespace fenu_test
