// The module keeps its own logger, made on its first line: APPDATA names a
// fresh folder for the whole run, so that its log files land there. The
// module starts itself; the test process only needs the request and
// response classes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string folder = std::filesystem::temp_directory_path().string() + "/fenu_isapi_test_XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  ::setenv("APPDATA", folder.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
