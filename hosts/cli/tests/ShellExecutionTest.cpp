/*
 * Runs real commands through runShellCommand with both option sets and checks the collected
 * output, the text passed to the echo callback and the exit status. The word splitting and the
 * status-line text are checked directly, without starting a process. lineEcho remembers the length
 * of the line it last showed from one call to the next, so the order of its calls matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenucore/util/Exception.h"
#include "hosts/cli/ShellExecution.h"

namespace {

using FENU_Command_Line::lineEcho;
using FENU_Command_Line::runShellCommand;
using FENU_Command_Line::ShellOptions;
using FENU_Command_Line::splitCommandWords;
using Words = std::vector<std::string>;

constexpr ShellOptions kShell{true, true};
constexpr ShellOptions kDirect{false, false};

TEST(ShellExecution, CommandWordsFollowTheShellsQuoting) {
  // Touching quoted and bare pieces join into one word, and empty quotes still make a word. Inside
  // double quotes a backslash goes before a quote or a dollar sign but stays before t.
  const std::vector<std::pair<std::string, Words>> cases = {
      {"", {}},
      {"  ls \t -l\n", {"ls", "-l"}},
      {"echo 'a  b' \"c d\"", {"echo", "a  b", "c d"}},
      {"a'b'\"c\"d", {"abcd"}},
      {"x '' \"\"", {"x", "", ""}},
      {"a\\ b \\'c", {"a b", "'c"}},
      {"\"q\\\"r\\$s\\t\"", {"q\"r$s\\t"}},
      {"'no \\ escape'", {"no \\ escape"}},
      {"one\\\ntwo", {"onetwo"}},
      {"'open quote", {"open quote"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(splitCommandWords(text), words) << text;
}

TEST(ShellExecution, ShellCommandReturnsBothStreamsAndTheExitCode) {
  int32_t status = -1;
  std::string output, shown;
  ASSERT_TRUE(runShellCommand(&status, "printf 'a\\nb\\n'; echo e >&2; exit 3", kShell, output,
                              [&](std::string_view text) { shown += text; }));
  EXPECT_EQ(output, "a\nb\ne\n");
  EXPECT_EQ(shown, output);
  EXPECT_EQ(status, 3);
}

TEST(ShellExecution, StatusOfAKilledCommandIs128PlusTheSignal) {
  int32_t status = 0;
  std::string output;
  // $$ is the shell's own process number, so the shell kills itself with signal 9: 128 + 9 = 137.
  runShellCommand(&status, "kill -9 $$", kShell, output, nullptr);
  EXPECT_EQ(status, 137);
}

TEST(ShellExecution, DirectCommandShowsOnlyItsLastLineAndClearsIt) {
  int32_t status = -1;
  std::string output, shown;
  ASSERT_TRUE(runShellCommand(&status, "printf 'one\\ntwo\\nthree\\n'", kDirect, output,
                              [&](std::string_view text) { shown += text; }));
  EXPECT_EQ(output, "one\ntwo\nthree\n");
  EXPECT_EQ(status, 0);
  // The last line, then blanks and backspaces over it, then the line start.
  EXPECT_EQ(shown, "\rthree\r     \b\b\b\b\b\r");
}

TEST(ShellExecution, DirectCommandWithoutAProgramOnThePathRunsThroughTheShell) {
  int32_t status = 0;
  std::string output;
  // The assignment names no program, so only a shell can run this line.
  runShellCommand(&status, "x=built-in; echo $x; exit 4", kDirect, output, nullptr);
  EXPECT_EQ(output, "built-in\n");
  EXPECT_EQ(status, 4);
  // The shell is the fallback here too: it gives its usual 127 for an unknown command, and its
  // message ends up in output.
  runShellCommand(&status, "no-such-program-anywhere", kDirect, output, nullptr);
  EXPECT_EQ(status, 127);
  EXPECT_NE(output.find("no-such-program-anywhere"), std::string::npos);
}

TEST(ShellExecution, ArgumentsReachTheProgramUnexpanded) {
  int32_t status = 0;
  std::string output;
  // The quotes are removed but $HOME stays as written, since no shell expands it. printf repeats
  // its format for each of the three arguments, hence three bars.
  runShellCommand(&status, "printf '%s|' 'a b' $HOME \"c\"", kDirect, output, nullptr);
  EXPECT_EQ(output, "a b|$HOME|c|");
}

TEST(ShellExecution, WithoutAStatusNothingRuns) {
  std::string output;
  EXPECT_FALSE(runShellCommand(nullptr, "echo x", kShell, output, nullptr));
  EXPECT_EQ(output, "Console shell not available!");
}

TEST(ShellExecution, AFailingEchoStillWaitsForTheChildAndPassesOn) {
  // Starts at 5 so that the 0 below proves the status was stored before the exception got out.
  int32_t status = 5;
  std::string output;
  EXPECT_THROW(runShellCommand(&status, "echo x", kShell, output,
                               [](std::string_view) { throw kvu::Exception("echo failed"); }),
               kvu::Exception);
  EXPECT_EQ(status, 0);
}

TEST(ShellExecution, LineEchoShowsTheLastLineOfAChunk) {
  // Resets the status-line length first.
  lineEcho("", 0, 75);
  lineEcho("", 0, 75);
  EXPECT_EQ(lineEcho("first\nsecond\r\n\x01", 15, 75), "\rsecond");
  // "second" has 6 characters and "ab" has 2, so 4 blanks cover the rest and 4 backspaces return
  // the cursor.
  EXPECT_EQ(lineEcho("ab", 2, 75), "\rab    \b\b\b\b");
  const std::string longLine(80, 'x');
  // 80 characters exceed the width of 75: 72 are kept and the three dots fill it up.
  EXPECT_EQ(lineEcho(longLine.data(), longLine.size(), 75), "\r" + std::string(72, 'x') + "...");
  EXPECT_EQ(FENU_Command_Line::statusLineLength(), 75u);
  const std::string exact(72, 'y');
  // 72 characters fit uncut; 3 blanks cover the rest of the earlier 75. The remembered length is
  // then 72, so the lone z below needs 71 blanks.
  EXPECT_EQ(lineEcho(exact.data(), exact.size(), 75), "\r" + exact + "   \b\b\b");
  // Bytes of 128 and above at the end count as control bytes.
  EXPECT_EQ(lineEcho("z\xc3\xa9", 3, 75), "\rz" + std::string(71, ' ') + std::string(71, '\b'));
}

}  // namespace
