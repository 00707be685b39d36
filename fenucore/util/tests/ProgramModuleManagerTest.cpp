/*
 * Drives the module manager through real shared modules: each test asks for a module by kind and
 * name, then checks the returned pointer and the lines written to the log. An accepted module is
 * cached in its manager, whereas a refused one gives null and a log line. A new manager per test
 * therefore starts with an empty cache, but the log is shared, which makes the order of the log
 * checks matter.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "TestLogDirectory.h"
#include "fenucore/util/ModulePlatform.h"
#include "fenucore/util/ProgramModuleManager.h"

namespace {

using kvu::ProgramModule;
using kvu::ProgramModuleManager;

// Loads the test drivers of the "lib" directory beside the test binary.
class TestDriverManager : public ProgramModuleManager {
 public:
  // The name is passed on unchanged, which is why the log lines below show the same text twice, as
  // in "dbxGood (dbxGood)".
  std::string moduleFileName(const std::string& name) const override { return name; }
  const char* entryPointName() const override { return "GetDbDriver"; }
};

class ProgramModuleManagerTest : public fenu_test::ScratchDirectory {
 protected:
  void SetUp() override {
    // The base must run first: it creates dir_ and stores the working directory that TearDown goes
    // back to.
    ScratchDirectory::SetUp();
    fenu_test::testAppDataDirectory();
  }
  // The "modules" lines of the log that contain text.
  std::vector<std::string> logged(const std::string& text) {
    const std::string file = fenu_test::channelFile("Default");
    // Without a log file there are no lines, so a check that nothing was logged also holds before
    // the first message.
    if (file.empty()) return {};
    return fenu_test::linesContaining(file, "(modules) " + text);
  }
};

TEST_F(ProgramModuleManagerTest, KindMatchesEmptyUniversalOrExactly) {
  TestDriverManager manager;
  ProgramModule* driver = manager.getModule("FenuDbDriver", "dbxGood");
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->kind, "FenuDbDriver");
  // Pointer equality shows that the cached module is returned instead of a second one. Kinds are
  // compared with case, so "fenudbdriver" below does not match.
  EXPECT_EQ(manager.getModule("", "dbxGood"), driver);
  EXPECT_EQ(manager.getModule("Universal", "dbxGood"), driver);
  // A cached module asked for with another kind: null, no new load, no line.
  EXPECT_EQ(manager.getModule("fenudbdriver", "dbxGood"), nullptr);
  // This must come before the fresh manager is used, since that one logs a line beginning with the
  // same text.
  EXPECT_TRUE(logged("Module dbxGood").empty());

  // Its cache is empty, so the wrong kind is found out on loading, and this time it is logged.
  TestDriverManager fresh;
  EXPECT_EQ(fresh.getModule("fenudbdriver", "dbxGood"), nullptr);
  EXPECT_EQ(logged("Module dbxGood (dbxGood) has the type FenuDbDriver and cannot be used as fenudbdriver!").size(),
            1u);
  EXPECT_NE(fresh.getModule("", "dbxOtherKind"), nullptr);
}

TEST_F(ProgramModuleManagerTest, RefusalsAreLoggedAndNotCached) {
  EXPECT_EQ(ProgramModuleManager::hostApiVersion(), 2u);
  EXPECT_EQ(ProgramModuleManager::hostPlatform(), "Linux x64 RELEASE");
  TestDriverManager manager;
  struct Refusal {
    const char* module;
    std::string line;
  };
  // The order of the table matters for the end of the test, which uses refusals[0] again. In that
  // entry the range 1-1 does not contain the host's version 2.
  const Refusal refusals[] = {
      {"dbxApi11", "Module dbxApi11 (dbxApi11) uses API versions 1-1 but Host requires API version 2!"},
      {"dbxDebugBuild", "Module dbxDebugBuild (dbxDebugBuild) architecture is Linux x64 DEBUG and is not "
                        "compatible with host of Linux x64 RELEASE!"},
      {"dbxNoObject", "Module dbxNoObject (dbxNoObject) can not create plug-in module object!"},
      {"dbxAbsent", "Can not load dynamic module dbxAbsent (dbxAbsent)!"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(manager.getModule("FenuDbDriver", r.module), nullptr) << r.module;
    EXPECT_EQ(logged(r.line).size(), 1u) << r.line;
  }
  // Not cached: asked again, it is loaded and refused again.
  EXPECT_EQ(manager.getModule("FenuDbDriver", "dbxApi11"), nullptr);
  EXPECT_EQ(logged(refusals[0].line).size(), 2u);
}

TEST_F(ProgramModuleManagerTest, AcceptedApiRangesAndUnderscoredEntry) {
  TestDriverManager manager;
  for (const char* name : {"dbxGood", "dbxApi25", "dbxUnderscore"}) {
    ProgramModule* driver = manager.getModule("FenuDbDriver", name);
    ASSERT_NE(driver, nullptr) << name;
    EXPECT_EQ(driver->platform, kvu::kModulePlatform);
  }
}

TEST_F(ProgramModuleManagerTest, ModuleWithoutTheEntryIsNotAPlugIn) {
  // The copy is named noEntry.so but asked for as "noEntry": the manager adds the suffix itself.
  std::filesystem::copy_file(FENU_TEST_MODULE_PATH, path("noEntry.so"));
  std::filesystem::current_path(dir_);  // "." is the first search directory
  TestDriverManager manager;
  EXPECT_EQ(manager.getModule("", "noEntry"), nullptr);
  EXPECT_EQ(logged("Module noEntry (noEntry) is not valid plug-in module!").size(), 1u);
}

TEST(ProgramModuleManagerSearchPath, DirectoriesInOrder) {
  ::unsetenv("FENU_PATH");  // read on the first call, which this is in a fresh test process
  // The link /proc/self/exe leads to the running test binary, so the expected directories do not
  // depend on where the test is started.
  const std::string binary = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  EXPECT_EQ(ProgramModuleManager::searchPath(),
            (std::vector<std::string>{".", binary, binary + "/lib", "bin", "lib"}));
}

}  // namespace
