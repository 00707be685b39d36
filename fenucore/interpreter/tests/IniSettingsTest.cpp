/*
 * Checks how the settings files of the working directory, the user's folder and the all-users
 * folder are merged into one set that is kept for the whole process. The test writes the three
 * files into a scratch directory and points the current directory and two environment variables at
 * them, which must happen before the first request for settings. It then rewrites two files and
 * expects no change.
 */
#include "fenucore/interpreter/IniSettings.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

using FENU_Interpreter::iniSettings;
using kvu::kvuStdString;

// The files are read once per process: the whole scenario is one test.
class IniSettings : public fenu_test::ScratchDirectory {};

TEST_F(IniSettings, FirstFileWinsAndEachFileIsReadOnce) {
  const std::string work = writeFile("work/fenu.ini", "[s]\nk = 1\nonlyWork = w\n");
  writeFile("user/.fenu.ini", "no section here\n");  // an error, and no section
  writeFile("all/fenu.ini", "[s]\nk = 3\nonlyAll = a\n[allOnly]\nx = 9\n");
  std::filesystem::current_path(path("work"));
  ::setenv("USERPROFILE", path("user").c_str(), 1);
  ::setenv("ALLUSERSPROFILE", path("all").c_str(), 1);

  const kvu::IniFile& merged = iniSettings();
  const kvu::IniSection& s = merged.getSection("s");
  // Two files define k, as 1 and as 3; the working directory's file comes first, so 1 stays.
  EXPECT_EQ(s.getItem("k").value.str(), "1");
  EXPECT_EQ(s.getItem("onlyWork").value.str(), "w");
  EXPECT_EQ(s.getItem("onlyAll").value.str(), "a");
  EXPECT_EQ(merged.getSection("allOnly").getItem("x").value.str(), "9");
  // The file without sections was read but adds neither keys nor its error.
  EXPECT_FALSE(FENU_Interpreter::userIniFile().errors.empty());
  EXPECT_TRUE(merged.errors.empty());
  // Only files that contributed sections are listed, in their order of precedence.
  EXPECT_EQ(merged.files, (std::vector<kvuStdString>{kvuStdString(std::string_view(work)),
                                                     kvuStdString(std::string_view(path("all/fenu.ini")))}));

  writeFile("work/fenu.ini", "[s]\nk = changed\n");
  writeFile("user/.fenu.ini", "[s]\nk = 2\n");
  EXPECT_EQ(&iniSettings(), &merged);
  EXPECT_EQ(iniSettings().getSection("s").getItem("k").value.str(), "1");
  EXPECT_TRUE(FENU_Interpreter::userIniFile().sections.empty());
  ::unsetenv("USERPROFILE");
  ::unsetenv("ALLUSERSPROFILE");
}

}  // namespace
