// The environment, the special folders, the process, the console prompt and
// the random source.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/util/Console.h"
#include "fenucore/util/Environment.h"
#include "fenucore/util/Process.h"
#include "fenucore/util/RandomSource.h"

namespace {

// Sets or unsets variables for one test and restores them afterwards.
class Environment {
 public:
  void set(const char* name, const char* value) {
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Environment, GetEnv) {
  Environment env;
  env.set("FENU_TEST_VALUE", "a b\\c");
  env.set("FENU_TEST_EMPTY", "");
  env.set("FENU_TEST_UNSET", nullptr);
  EXPECT_EQ(kvu::getEnv("FENU_TEST_VALUE"), "a b\\c");  // the value as it is
  EXPECT_EQ(kvu::getEnv("FENU_TEST_EMPTY"), "");
  EXPECT_EQ(kvu::getEnv("FENU_TEST_UNSET"), "");
  EXPECT_EQ(kvu::getEnv(nullptr), "");
}

TEST(Environment, SetEnv) {
  Environment env;
  env.set("FENU_TEST_SET", nullptr);
  EXPECT_TRUE(kvu::setEnv("FENU_TEST_SET", "1"));
  EXPECT_EQ(kvu::getEnv("FENU_TEST_SET"), "1");
  EXPECT_TRUE(kvu::setEnv("FENU_TEST_SET", "two words"));  // replaced
  EXPECT_EQ(kvu::getEnv("FENU_TEST_SET"), "two words");
  EXPECT_FALSE(kvu::setEnv("", "x"));
  EXPECT_FALSE(kvu::setEnv("A=B", "x"));
  EXPECT_FALSE(kvu::setEnv(nullptr, "x"));
}

TEST(Environment, SpecialFolders) {
  struct Case {
    const char *appData, *xdgState, *home;
    std::string expected;
  };
  const Case appData[] = {
      {"/data\\roaming", "/state", "/home/u", "/data/roaming/Fenu"},
      {"/data/", nullptr, nullptr, "/data/Fenu"},
      {"", "/state", "/home/u", "/state/Fenu"},  // empty counts as unset
      {nullptr, "/state", "/home/u", "/state/Fenu"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/state/Fenu"},
      {nullptr, nullptr, nullptr, "Fenu"},  // nothing set: the relative folder
  };
  for (const Case& c : appData) {
    Environment env;
    env.set("APPDATA", c.appData);
    env.set("XDG_STATE_HOME", c.xdgState);
    env.set("HOME", c.home);
    EXPECT_EQ(kvu::getAppDataDir(), c.expected) << (c.appData ? c.appData : "-");
  }

  Environment env;
  env.set("USERPROFILE", "C:\\Users\\u");
  env.set("ALLUSERSPROFILE", "/shared\\all");
  env.set("HOME", "/home/u");
  EXPECT_EQ(kvu::getUserProfileDir(), "C:/Users/u");
  EXPECT_EQ(kvu::getAllUsersProfileDir(), "/shared/all");
  env.set("USERPROFILE", nullptr);
  env.set("ALLUSERSPROFILE", nullptr);
  EXPECT_EQ(kvu::getUserProfileDir(), "/home/u");
  EXPECT_EQ(kvu::getAllUsersProfileDir(), "/etc");
}

TEST(Process, ModuleFilePath) {
  EXPECT_EQ(kvu::getModuleFilePath(), std::filesystem::canonical("/proc/self/exe").string());

  // A shared module's own copy of the code reports the module, found here
  // through a link to show that links are resolved.
  const std::string module = std::filesystem::canonical(FENU_TEST_MODULE_PATH).string();
  const std::string link = std::filesystem::temp_directory_path().string() + "/fenu_module_link_" +
                           std::to_string(::getpid()) + ".so";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(module, link);
  void* handle = ::dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  using Fn = void (*)(char*, std::size_t);
  const auto moduleFilePath = reinterpret_cast<Fn>(::dlsym(handle, "moduleFilePath"));
  char path[4096] = "";
  if (moduleFilePath != nullptr) moduleFilePath(path, sizeof path);
  std::filesystem::remove(link);
  ::dlclose(handle);
  EXPECT_EQ(std::string(path), module);
}

TEST(Process, CpuTimeGrowsWithWork) {
  const double start = kvu::getProcessCpuTime();
  EXPECT_GT(start, 0.0);
  volatile double sink = 0;
  while (kvu::getProcessCpuTime() < start + 20.0) sink = sink + 1;
  EXPECT_GE(kvu::getProcessCpuTime() - start, 20.0);
}

TEST(RandomSource, EveryProcessDrawsTheSameSequence) {
  // A fresh process (the threadsafe style runs the statement in a new
  // program), so that its first draws are the first of the sequence.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::mt19937 reference;  // seed 5489
        bool same = true;
        for (int i = 0; i < 1000; ++i) same = same && kvu::randomUnitFloat() == static_cast<float>(reference() >> 8) / 16777216.0f;
        std::exit(same ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(RandomSource, ThreadedDrawsStayInTheUnitInterval) {
  std::vector<std::thread> threads;
  std::atomic<int> outside{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&outside] {
      for (int i = 0; i < 10000; ++i) {
        const float r = kvu::randomUnitFloat();
        if (!(r >= 0.0f && r < 1.0f)) ++outside;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(outside.load(), 0);
}

// Runs readHiddenInput in a child whose standard input and output are the
// given descriptors; the child's exit code is 0 when the text read equals
// expected and the terminal settings (if any) came back unchanged.
pid_t startHiddenInput(int in, int out, const char* expected) {
  std::fflush(stdout);  // nothing of ours may reach the child's output
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::close_range(3, ~0u, 0);  // the test's ends of the pipes are not the child's
  ::alarm(20);               // a read that never ends fails the test instead of hanging it
  termios before{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &before) == 0;
  kvu::consolePromptAllowed = true;
  const std::string text = kvu::readHiddenInput("Key: ");
  termios after{};
  const bool restored = !terminal || (::tcgetattr(STDIN_FILENO, &after) == 0 && after.c_lflag == before.c_lflag);
  std::fflush(stdout);
  ::_exit(text == expected && restored ? 0 : 1);
}

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

int exitCode(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Bytes drawn ahead go out once: not to two calls, and not to a forked
// child and its parent.
TEST(RandomSource, SecureBytesAreNeverHandedOutTwice) {
  unsigned char first[16], second[16], child[16];
  kvu::secureRandomBytes(first, sizeof first);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    kvu::secureRandomBytes(child, sizeof child);
    ::_exit(::write(pipe[1], child, sizeof child) == sizeof child ? 0 : 1);
  }
  ::close(pipe[1]);
  kvu::secureRandomBytes(second, sizeof second);
  const std::string fromChild = readAll(pipe[0]);
  ::close(pipe[0]);
  EXPECT_EQ(exitCode(pid), 0);
  ASSERT_EQ(fromChild.size(), sizeof child);
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
  EXPECT_NE(std::memcmp(fromChild.data(), second, sizeof second), 0);
}

TEST(Console, HiddenInputWithoutPermissionReturnsAtOnce) {
  ASSERT_FALSE(kvu::consolePromptAllowed);
  EXPECT_STREQ(kvu::readHiddenInput("never shown"), "");
}

TEST(Console, HiddenInputEndsAtEndOfInput) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = startHiddenInput(in[0], out[1], "ac");
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_EQ(::write(in[1], "ab\bc", 4), 4);
  ::close(in[1]);  // end of input, no line end
  EXPECT_EQ(readAll(out[0]), "Key: **\b \b*\n");
  ::close(out[0]);
  EXPECT_EQ(exitCode(child), 0);
}

// A pseudo-terminal: the test types on the master side, the child reads
// from the terminal side.
struct Terminal {
  int master = -1;
  int terminal = -1;

  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
      terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Terminal() {
    if (master >= 0) ::close(master);
  }

  // What the terminal shows up to the prompt and from then on, until the
  // child closes it.
  std::string waitForPrompt() {
    std::string shown;
    char buffer[256];
    for (ssize_t n; shown.find("Key: ") == std::string::npos && (n = ::read(master, buffer, sizeof buffer)) > 0;)
      shown.append(buffer, n);
    return shown;
  }
  std::string readToEnd() { return readAll(master); }  // ends when the child has closed its side
};

TEST(Console, HiddenInputOnATerminal) {
  Terminal t;
  ASSERT_GE(t.terminal, 0);
  const pid_t child = startHiddenInput(t.terminal, t.terminal, "secrez");
  ::close(t.terminal);
  // Typed only once the prompt shows: echo is off by then.
  ASSERT_NE(t.waitForPrompt().find("Key: "), std::string::npos);
  const std::string typed = "secret\x7fz\n";
  ASSERT_EQ(::write(t.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const std::string shown = t.readToEnd();
  EXPECT_EQ(exitCode(child), 0);
  EXPECT_EQ(shown.find_first_of("secrtz"), std::string::npos) << shown;  // nothing typed is echoed
  EXPECT_EQ(shown.rfind("******\b \b*", 0), 0u) << shown;
}

TEST(Console, HiddenInputEndsAtTheTerminalsEndOfFileKey) {
  Terminal t;
  ASSERT_GE(t.terminal, 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(t.terminal, &settings), 0);
  const pid_t child = startHiddenInput(t.terminal, t.terminal, "ab");
  ::close(t.terminal);
  ASSERT_NE(t.waitForPrompt().find("Key: "), std::string::npos);
  const char typed[] = {'a', 'b', static_cast<char>(settings.c_cc[VEOF])};
  ASSERT_EQ(::write(t.master, typed, sizeof typed), static_cast<ssize_t>(sizeof typed));
  t.readToEnd();
  EXPECT_EQ(exitCode(child), 0);
}

}  // namespace
