// The module information record, the version record and the build stamp.
#include "fenucore/util/ModuleInfo.h"

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/Process.h"

namespace {

#ifdef NDEBUG
const std::string kConfiguration = "RELEASE";
#else
const std::string kConfiguration = "DEBUG";
#endif

// Both a null and an empty build number leave the parentheses out, so versionWithBuild equals the
// bare version "0.6.12" in those two cases.
TEST(VersionInfo, Texts) {
  struct Case {
    const char* build;
    const char* withBuild;
  };
  const Case cases[] = {{"26071", "0.6.12 (26071)"}, {"", "0.6.12"}, {nullptr, "0.6.12"}};
  for (const Case& c : cases) {
    const kvu::VersionInfo v(0, 6, 12, c.build);
    EXPECT_EQ(v.version, "0.6.12");
    EXPECT_EQ(v.versionWithBuild, c.withBuild);
  }
  const kvu::VersionInfo& own = kvu::ModuleInformation::instance().version;
  EXPECT_EQ(own.versionWithBuild, "0.6.12 (26071)");
  // The three numbers are folded into one so that a single check covers them: 0 * 10000 + 6 * 100
  // + 12 = 612.
  EXPECT_EQ(own.major * 10000 + own.minor * 100 + own.patch, 612);
}

TEST(ModuleInformation, SetAddAndJoined) {
  // instance() hands out one object for the whole process, so whatever a test sets stays for the
  // tests after it. The private key "test-key" keeps this test out of the summary and banner.
  kvu::ModuleInformation& info = kvu::ModuleInformation::instance();
  info.add("test-key", "A");
  info.add("test-key", "A");
  const std::string none = "none";
  // getJoined keeps duplicates and the order of adding, while getValues returns a std::set, in
  // which the second "A" disappears.
  EXPECT_EQ(info.getJoined("test-key", none), "A, A");  // appended again
  EXPECT_EQ(info.getValues("test-key"), std::set<std::string>{"A"});
  info.add("test-key", "B");
  info.set("test-key", "X");
  EXPECT_EQ(info.getJoined("test-key", none), "X");
  EXPECT_EQ(info.getValues("test-key"), std::set<std::string>{"X"});

  // The result is a reference, here to the caller's own argument, so the default must outlive
  // every use of the result.
  EXPECT_EQ(&info.getJoined("never-set", none), &none);  // the default itself, not a copy
  EXPECT_TRUE(info.getValues("never-set").empty());
  EXPECT_EQ(kvu::ModuleInformation::keyModuleName(), "modulename");
  EXPECT_EQ(kvu::ModuleInformation::keyOption(), "option");
  EXPECT_EQ(kvu::ModuleInformation::keyExperimental(), "experimental");
}

// What the HTTP server registers at start-up.
void registerServer() {
  // set replaces the values of a key and add appends to them. Since set comes first for each key,
  // repeated calls end in the same state, and each test can start with this one.
  kvu::ModuleInformation& info = kvu::ModuleInformation::instance();
  info.set(kvu::ModuleInformation::keyModuleName(), "Fenu Http Server");
  info.set(kvu::ModuleInformation::keyOption(), "Par.Eval.");
  for (const char* option : {"kvuStringPool", "JIT", "HTTP Client", "Ext.Stack"})
    info.add(kvu::ModuleInformation::keyOption(), option);
  info.set(kvu::ModuleInformation::keyExperimental(), "");
}

std::string expectedSummary() {
  return "Fenu Http Server 0.6.12  (" + kConfiguration +
         ", GCC 64 bit :: Par.Eval., kvuStringPool, JIT, HTTP Client, Ext.Stack)";
}

TEST(ModuleInformation, Summary) {
  registerServer();
  kvu::ModuleInformation& info = kvu::ModuleInformation::instance();
  EXPECT_EQ(info.getModuleName(), "Fenu Http Server");
  EXPECT_EQ(info.getSummary(), expectedSummary());

  info.set(kvu::ModuleInformation::keyExperimental(), "lazy sets");
  EXPECT_EQ(info.getSummary(), expectedSummary() + "\nExperimental: lazy sets");

  // An empty value counts as nothing to show: the "Experimental:" line goes, and with empty
  // options the " :: " goes too.
  info.set(kvu::ModuleInformation::keyExperimental(), "");
  info.set(kvu::ModuleInformation::keyOption(), "");
  EXPECT_EQ(info.getSummary(), "Fenu Http Server 0.6.12  (" + kConfiguration + ", GCC 64 bit)");
}

TEST(ModuleInformation, Banner) {
  registerServer();
  const std::string banner = kvu::ModuleInformation::instance().getBanner();
  // The expected banner is a regular expression because the build time varies. Literal dots and
  // parentheses are therefore escaped; for __VERSION__, regex_replace puts a backslash before each
  // one, so 12.2 becomes 12\.2.
  const std::string expected = "Fenu Http Server\n    Fenu Project 0.6.12 \\(26071\\)\n    " + kConfiguration +
                               " Build, GCC 64 bit \\(" + std::regex_replace(__VERSION__, std::regex(R"([.()])"), R"(\$&)") +
                               R"(\) \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)" +
                               "\n    Optional components: Par\\.Eval\\., kvuStringPool, JIT, HTTP Client, Ext\\.Stack" +
                               "\n    \\[" + kvu::getModuleFilePath() + "\\]";
  EXPECT_TRUE(std::regex_match(banner, std::regex(expected))) << banner;

  const kvu::BuildStamp& stamp = kvu::BuildStamp::instance();
  // The local time has the same shape as the time in the banner but carries no trailing Z.
  EXPECT_TRUE(std::regex_match(stamp.localTime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << stamp.localTime;
}

// Server threads ask for the texts at the same time.
TEST(ModuleInformationThreaded, TextsFromManyThreads) {
  // Registration finishes before the threads start, so they only read. The expected texts are
  // captured by reference and stay alive until the joins below.
  registerServer();
  const std::string summary = expectedSummary();
  const std::string banner = kvu::ModuleInformation::instance().getBanner();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(kvu::ModuleInformation::instance().getSummary(), summary);
        EXPECT_EQ(kvu::ModuleInformation::instance().getBanner(), banner);
      }
    });
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
