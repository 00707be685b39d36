#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace fenu_test {

// A fresh directory for one test, removed with everything in it afterwards;
// the working directory is restored too.
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/fenu_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = std::filesystem::canonical(pattern).string();
    cwd_ = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(cwd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The absolute path of name inside the scratch directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Writes a file with the given content, making its directories; returns
  // its path.
  std::string writeFile(const std::string& name, const std::string& content = "") const {
    const std::string p = path(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << p;
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      ::close(fd);
    }
    return p;
  }

  std::string dir_;
  std::filesystem::path cwd_;
};

}  // namespace fenu_test
