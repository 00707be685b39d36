/*
 * Checks that writeIniFileIn merges two sets of settings into a new ini file and gives the reason
 * when it cannot. The settings are parsed from texts by iniOf, and contentOf reads the written
 * file back whole, so key order and blank lines are compared too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fenucore/util/IniFile.h"
#include "fenucore/util/tests/ScratchDirectory.h"
#include "hosts/cli/IniFileTool.h"

namespace {

using FENU_Command_Line::writeIniFileIn;

kvu::IniFile iniOf(std::string_view text) {
  kvu::IniFile file;
  file.parse(text);
  return file;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class IniFileTool : public fenu_test::ScratchDirectory {};

TEST_F(IniFileTool, WritesTheUsersSettingsOverTheMachinesThenANewFileBesideTheOld) {
  const kvu::IniFile user = iniOf("[command-line]\ntimer = 1\ndebug = 0\n");
  const kvu::IniFile machine = iniOf("[database]\ndbAlias = MAIN\n[command-line]\ndebug = 1\nwait = 1\n");
  std::string target, reason;
  ASSERT_TRUE(writeIniFileIn(dir_, user, machine, target, reason)) << reason;
  EXPECT_EQ(target, path("fenu.ini"));
  // debug is 0 in the first set and 1 in the second, and 0 is written; timer and wait occur in one
  // set each and are both kept. Sections and keys are sorted, with a blank line after each
  // section.
  const std::string expected = "[command-line]\ndebug = 0\ntimer = 1\nwait = 1\n\n[database]\ndbAlias = MAIN\n\n";
  EXPECT_EQ(contentOf(path("fenu.ini")), expected);

  // fenu.ini exists by now, so it must stay unchanged. Empty settings still create a file, of no
  // bytes.
  ASSERT_TRUE(writeIniFileIn(dir_, kvu::IniFile(), kvu::IniFile(), target, reason)) << reason;
  EXPECT_EQ(target, path("fenu_new.ini"));
  EXPECT_EQ(contentOf(path("fenu_new.ini")), "");
  EXPECT_EQ(contentOf(path("fenu.ini")), expected);
}

TEST_F(IniFileTool, ATargetThatCannotBeWrittenFailsWithTheReason) {
  std::string target, reason;
  EXPECT_FALSE(writeIniFileIn(path("missing/dir"), kvu::IniFile(), kvu::IniFile(), target, reason));
  EXPECT_EQ(reason, "No such file or directory");

  // A full device fails on writing, not on opening.
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  // fenu.ini readable: the target is fenu_new.ini, made a link to the full device.
  writeFile("fenu.ini", "[a]\n");
  ASSERT_EQ(symlink("/dev/full", path("fenu_new.ini").c_str()), 0);
  EXPECT_FALSE(writeIniFileIn(dir_, iniOf("[s]\nk = v\n"), kvu::IniFile(), target, reason));
  EXPECT_EQ(reason, "No space left on device");
}

}  // namespace
