/*
 * Checks how ini settings and command-line arguments combine into one CommandLineOptions record,
 * and how printOptions writes that record out again. The table test parses small ini texts with
 * iniFromText, passes them to parseOptions with an argument list, and compares the error text and
 * chosen fields. Settings passed in this way keep the ini files of the machine out of the result;
 * the death test does read the process-wide settings, from directories it creates itself. The
 * listing tests compare complete texts, so order, indentation and trailing blanks count.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fenucore/util/Environment.h"
#include "hosts/cli/CommandLineOptions.h"
#include "hosts/cli/tests/OptionsFixture.h"

namespace {

using FENU_Command_Line::CommandLineOptions;
using fenu_test::iniFromText;
using fenu_test::parseOptions;
using fenu_test::parseOptionsOverProcessSettings;

// One row of the table. The error text is compared in every row, and the check runs as well if
// there is one, even where an error is expected: it then shows which settings were not applied.
struct IniCase {
  const char* ini;
  // Without the program name, which parseOptions puts in front.
  std::vector<const char*> args;
  std::string error;  // "" for a valid record
  // nullptr where the error text alone matters.
  std::function<void(const CommandLineOptions&)> check;
};

TEST(IniConfiguration, SectionsApplyBeforeTheCommandLine) {
  // The value decides in some rows and the mere key in others: ansi-colors = no leaves colours on
  // while ansi-colors = 0 turns them off, and nornd is inverted, so that nornd = 1 gives random ==
  // false. In the second row debug = 0 is followed by -debug and ends as true, because the
  // arguments are applied after the settings.
  const std::vector<IniCase> cases = {
      {"[command-line]\ndebug = 1\n", {"-help"}, "", [](auto& o) { EXPECT_TRUE(o.debug); }},
      {"[command-line]\ndebug = 0\n", {"-debug", "p.fenu"}, "", [](auto& o) { EXPECT_TRUE(o.debug); }},
      {"[command-line]\nsilent = 0\nsilent-echo = no\n", {"p.fenu"}, "",
       [](auto& o) {
         // Both flags end up set although the values read 0 and no: for these two keys being
         // present is enough.
         EXPECT_TRUE(o.silent);
         EXPECT_TRUE(o.silentEcho);
       }},
      {"[command-line]\nansi-colors = no\n", {"p.fenu"}, "", [](auto& o) { EXPECT_TRUE(o.ansiColors); }},
      {"[command-line]\nansi-colors = 0\n", {"p.fenu"}, "", [](auto& o) { EXPECT_FALSE(o.ansiColors); }},
      {"[command-line]\njit-mode = AST\n", {"p.fenu"}, "",
       [](auto& o) {
         // The mode is recognised in upper case too. It selects jitAst without switching jit on,
         // which has a key of its own, as the next row shows.
         EXPECT_TRUE(o.jitAst);
         EXPECT_FALSE(o.jitAeg);
         EXPECT_FALSE(o.jit);
       }},
      {"[command-line]\njit = 1\njit-mode = aeg\njit-rebuild = 2\n", {"p.fenu"}, "",
       [](auto& o) {
         // jit-rebuild = 2 counts as true; the flag is not tied to the value 1.
         EXPECT_TRUE(o.jit);
         EXPECT_TRUE(o.jitAeg);
         EXPECT_TRUE(o.jitRebuild);
       }},
      {"[command-line]\nnornd = 1\n", {"p.fenu"}, "", [](auto& o) { EXPECT_FALSE(o.random); }},
      {"[command-line]\nnornd = 0\n", {"p.fenu"}, "", [](auto& o) { EXPECT_TRUE(o.random); }},
      {"[command-line]\nenv-1 = PATH = /bin\nenv-2 = HOME\n", {"p.fenu"}, "",
       [](auto& o) {
         // The value of an env- key is split again at its own '=': "PATH = /bin" gives the name
         // PATH and the text /bin, without the blanks around them. HOME has no '=' and gets an
         // empty text. An empty name, as in the "=x" of the next row, is an error.
         EXPECT_EQ(o.environment.at("PATH").str(), "/bin");
         EXPECT_EQ(o.environment.at("HOME").str(), "");
       }},
      {"[command-line]\nenv-x = =x\n", {"p.fenu"}, "Error in configuration option [command-line] env-x = =x", nullptr},
      {"[command-line]\nlib-a = mylib.fenu\nlib-b = m = lib\\x.fenu\nlib-c = =f.fenu\nlib-d = n =\n", {"p.fenu"}, "",
       [](auto& o) {
         // A lib- value is "name = file", and a side that is missing is filled from the other:
         // "=f.fenu" is named f.fenu, and "n =" has the file n. Without any '=' the file is its
         // own name. Backslashes in the file become slashes.
         EXPECT_EQ(o.parametrizedLibraries,
                   (CommandLineOptions::Libraries{
                       {"f.fenu", "f.fenu"}, {"m", "lib/x.fenu"}, {"mylib.fenu", "mylib.fenu"}, {"n", "n"}}));
       }},
      {"[command-line]\nlibdir = a\\lib\nlibdir-system = \\sys\n", {"p.fenu"}, "",
       [](auto& o) {
         // Backslashes become slashes here too, and a relative directory stays relative: no
         // working directory is put in front of it.
         EXPECT_EQ(o.libraryDirectory, "a/lib");
         EXPECT_EQ(o.systemLibraryDirectory, "/sys");
       }},
      {"[command-line]\ncolors = 1\n", {"p.fenu"}, "Unknown configuration option [command-line] colors = 1", nullptr},
      {"[command-line]\nparallel-mode = on\n", {"p.fenu"},
       "Unknown paralle-mode specified [command-line] parallel-mode = on", nullptr},
      {"[command-line]\nparallel-mode = force\n", {"-pa", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.parallelMode, 5); }},
      {"[command-line]\nparallel-mode = suggest\n", {"p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.parallelMode, 21); }},
      {"[command-line]\nstack-mode = big\n", {"p.fenu"}, "Unknown stack-mode specified [command-line] stack-mode = big",
       nullptr},
      {"[command-line]\nstack-mode = standard\n", {"-stack-ext", "p.fenu"}, "",
       [](auto& o) { EXPECT_TRUE(o.extendableStack); }},
      {"[command-line]\nstack-mode = std\nstack-blocksize = x\nstack-size = 8\nstack-limit = 9\nstack-threadlimit = 10\n",
       {"p.fenu"}, "",
       [](auto& o) {
         // "std" is accepted as well as "standard". The block size x is not a number and ends as
         // 1024, the figure that the listing without an ini file also shows, and no error is
         // reported for it.
         EXPECT_FALSE(o.extendableStack);
         EXPECT_EQ(o.stackBlockSize, 1024);
         EXPECT_EQ(o.stackSize, 8);
         EXPECT_EQ(o.stackLimit, 9);
         EXPECT_EQ(o.stackThreadLimit, 10);
       }},
      {"[command-line]\njit-mode = fast\n", {"p.fenu"}, "Unknown jit-mode specified [command-line] jit-mode = fast",
       nullptr},
      {"[command-line]\ntitle = My run\ntimer = 1\nwait = 1\nsegvcatch = 1\ndis-tailcalls = 1\n", {"p.fenu"}, "",
       [](auto& o) {
         // The blank inside the title is kept.
         EXPECT_EQ(o.title.str(), "My run");
         EXPECT_TRUE(o.timer && o.wait && o.segvcatch && o.disableTailCalls);
       }},
      // The first bad key in key order ends the step: later keys and the
      // database section are not applied, nor is the command line.
      {"[command-line]\nbogus = 1\ndebug = 1\n[database]\ndefault-db = X\n", {"-help"},
       "Unknown configuration option [command-line] bogus = 1",
       [](auto& o) {
         // "bogus" sorts before "debug", so debug = 1 is not reached although its value is valid.
         EXPECT_FALSE(o.debug);
         EXPECT_FALSE(o.help);
         EXPECT_EQ(o.dbAlias.str(), "");
       }},
      {"[database]\ndefault-driver = Db2\ndefault-db = SAMPLE\ndefault-query-type = typed\n", {"p.fenu"}, "",
       [](auto& o) {
         // The typed setting must also arrive in evaluatorOptions(), as bit 0x2; the mask keeps
         // other flags out of the comparison. The value is compared as written: in the next row
         // "Typed" leaves the setting off without an error, whereas jit-mode accepted "AST".
         EXPECT_EQ(o.dbDriver.str(), "Db2");
         EXPECT_EQ(o.dbAlias.str(), "SAMPLE");
         EXPECT_TRUE(o.typedQueries);
         EXPECT_EQ(o.evaluatorOptions().flags & 0x2, 0x2);
       }},
      {"[database]\ndefault-query-type = Typed\n", {"p.fenu"}, "", [](auto& o) { EXPECT_FALSE(o.typedQueries); }},
      {"[database]\ndriver = x\n", {"p.fenu"}, "Unknown configuration option [database] driver = x", nullptr},
      {"[command-line]\nnoequals\n", {"-debug", "p.fenu"},
       "Config files errors: \n      Invalid item, has no '=': noequals", [](auto& o) { EXPECT_FALSE(o.debug); }},
  };
  for (const IniCase& c : cases) {
    // All rows share the same expectations, so the ini text is what tells a failing row from the
    // others.
    SCOPED_TRACE(c.ini);
    // A new record for each row, so that no setting carries over to the next one.
    const CommandLineOptions options = parseOptions(c.args, iniFromText(c.ini));
    EXPECT_EQ(options.errorText.str(), c.error);
    // An empty std::function throws when it is called, so rows with nullptr have to be skipped.
    if (c.check) c.check(options);
  }
}

// The errors are set directly, without parsing a text. The heading comes once, then each error on
// its own line behind six blanks, with no line break after the last.
TEST(IniConfiguration, EveryReaderErrorIsListed) {
  kvu::IniFile settings;
  settings.errors = {"first", "second"};
  EXPECT_EQ(parseOptions({"p.fenu"}, settings).errorText.str(), "Config files errors: \n      first\n      second");
}

// The process-wide settings are read once, so this runs in a child process:
// "fenu.ini" in the working directory comes before ".fenu.ini" in the user
// profile, which comes before "fenu.ini" of all users.
TEST(IniConfigurationDeathTest, TheProcessWideFilesApplyInTheirOrder) {
  // Files, working directory and both variables have to be in place before the options are built,
  // as that is when the settings are read. debug is 1 in the first file and 0 in the second, so
  // "debug" in the output shows that the first one won; timer, wait and ALL each come from a
  // single file and show that all three were read. The findings go to standard error, which
  // EXPECT_EXIT matches, and a failed chdir shows up as an exit code other than 0.
  EXPECT_EXIT(
      {
        char pattern[] = "/tmp/clfenu-ini-XXXXXX";
        const std::filesystem::path root = mkdtemp(pattern);
        auto place = [&](const char* dir, const char* file, const char* text) {
          // An ofstream does not create directories, so they come first.
          std::filesystem::create_directories(root / dir);
          // The temporary stream is closed at the end of the statement, so the text is in the file
          // before anything reads it.
          std::ofstream(root / dir / file) << text;
        };
        place("work", "fenu.ini", "[command-line]\ndebug = 1\n");
        place("user", ".fenu.ini", "[command-line]\ndebug = 0\ntimer = 1\n");
        place("all", "fenu.ini", "[command-line]\nwait = 1\n[database]\ndefault-db = ALL\n");
        const int changed = chdir((root / "work").c_str());
        kvu::setEnv("USERPROFILE", (root / "user").c_str());
        kvu::setEnv("ALLUSERSPROFILE", (root / "all").c_str());

        const CommandLineOptions options = parseOptionsOverProcessSettings({"p.fenu"});
        std::ostringstream out;
        options.printOptions(out);
        std::filesystem::remove_all(root);
        std::cerr << options.errorText.c_str() << (options.debug ? " debug" : "") << (options.timer ? " timer" : "")
                  << (options.wait ? " wait" : "") << " " << options.dbAlias.c_str()
                  << (out.str().find("#   [database]\n#     default-db = ALL\n") != std::string::npos ? " listed" : "");
        std::exit(changed);
      },
      ::testing::ExitedWithCode(0), "^ debug timer wait ALL listed$");
}

// printOptions takes the settings separately from the record. For the ini part to match the
// options, pass the same settings that parseOptions was given.
std::string listing(const CommandLineOptions& options, const kvu::IniFile& settings = kvu::IniFile()) {
  std::ostringstream out;
  options.printOptions(out, settings);
  return out.str();
}

// Runs the listing tests with FENU_PATH set to an empty text. The environment belongs to the whole
// process, so the value found before is put back for the tests that follow.
class OptionListing : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFenuPath_ = kvu::getEnv("FENU_PATH");
    kvu::setEnv("FENU_PATH", "");
  }
  void TearDown() override { kvu::setEnv("FENU_PATH", savedFenuPath_.c_str()); }

 private:
  std::string savedFenuPath_;
};

TEST_F(OptionListing, AProgramWithArgumentsAndNoIniFile) {
  // The defaults: both library directories are the "lib" below the working directory ".", and the
  // arguments after -args end with a blank.
  EXPECT_EQ(listing(parseOptions({"-options", "p.fenu", "a", "b"})),
            "#------------------------------------------------\n"
            "# Fenu command line options:\n"
            "#------------------------------------------------\n"
            "#    p.fenu -args a b \n"
            "#    -workdir:.\n"
            "#    -syslibdir:./lib\n"
            "#    -libdir:./lib\n"
            "#    -dbdriver:None\n"
            "#    -stack-ext\n"
            "#    -stack-blocksize:1024\n"
            "#    -options\n"
            "#------------------------------------------------\n"
            "# Integrated config files not valid!\n"
            "#------------------------------------------------\n");
}

TEST_F(OptionListing, EverySettingInOrderThenTheIniFiles) {
  kvu::IniFile settings = iniFromText("[database]\ndefault-db = SAMPLE\n[command-line]\ntitle = T\ntimer = 1\n");
  // The settings were parsed from a text and not from files, so the names to be listed are set by
  // hand.
  settings.files = {"/w/fenu.ini", "/home/u/.fenu.ini"};
  const CommandLineOptions options = parseOptions(
      {"-dir:/app", "-workdir:/w", "-lib:n:f.fenu", "-lib:a:b.fenu", "-env:Z=1", "-env:A=2", "-user:me:secret",
       "-repeat:3", "-memory", "-nocolors", "-wait", "-stack-std", "-stack-size:5", "-stack-threadlimit:6",
       "-stack-limit:7", "-jit-ast", "-jit-rebuild", "-dis-tailcalls", "-pa", "-debug", "-silent", "-silent-echo",
       "-options", "-msgs", "-segvcatch", "-nornd", "-short", "-check", "-checkapp", "-parserast", "-parsersrc",
       "-builderaeg", "-buildersrc", "-doc:text", "-listlib:str", "-create-ini-file", "-help", "-version",
       "-verbose", "-code", "1 + 1", "-args", "x"},
      settings);
  // An error can stop the options from being applied, and then comparing the long listing would
  // say little.
  ASSERT_EQ(options.errorText.str(), "");
  // The order is fixed and does not follow the command line: -env:Z comes before -env:A there but
  // after it here. Several entries differ from what was typed: the password is masked, the -code
  // text is shortened to "...", -pa appears as -parallel-auto, -jit-ast brings -jit with it, and
  // -checkapp shows the directory of -dir. The timer, title and database come from the ini text,
  // whose sections are listed in name order although [database] was written first.
  EXPECT_EQ(listing(options, settings),
            "#------------------------------------------------\n"
            "# Fenu command line options:\n"
            "#------------------------------------------------\n"
            "#    -code \"...\" -args x \n"
            "#    -dir:/app\n"
            "#    -workdir:/w\n"
            "#    -syslibdir:/w/lib\n"
            "#    -libdir:/w/lib\n"
            "#    -lib:a:b.fenu\n"
            "#    -lib:n:f.fenu\n"
            "#    -env:A=2\n"
            "#    -env:Z=1\n"
            "#    -dbdriver:Odbc\n"
            "#    -db:SAMPLE\n"
            "#    -user:me\n"
            "#    -pwd:*****\n"
            "#    -repeat:3\n"
            "#    -memory\n"
            "#    -timer\n"
            "#    -title:T\n"
            "#    -nocolors\n"
            "#    -wait\n"
            "#    -stack-std\n"
            "#    -stack-size:5\n"
            "#    -stack-blocksize:1024\n"
            "#    -stack-threadlimit:6\n"
            "#    -stack-limit:7\n"
            "#    -jit\n"
            "#    -jit-ast\n"
            "#    -jit-rebuild\n"
            "#    -dis-tailcalls\n"
            "#    -parallel-auto\n"
            "#    -debug\n"
            "#    -silent\n"
            "#    -silent-echo\n"
            "#    -options\n"
            "#    -msgs\n"
            "#    -segvcatch\n"
            "#    -nornd\n"
            "#    -short\n"
            "#    -check\n"
            "#    -checkapp:/app\n"
            "#    -parserast\n"
            "#    -parsersrc\n"
            "#    -builderaeg\n"
            "#    -buildersrc\n"
            "#    -doc\n"
            "#    -listlib:str\n"
            "#    -create-ini-file\n"
            "#    -help\n"
            "#    -version\n"
            "#    -verbose\n"
            "#------------------------------------------------\n"
            "# Integrated config files:\n"
            "#------------------------------------------------\n"
            "#   Files:\n"
            "#     /w/fenu.ini\n"
            "#     /home/u/.fenu.ini\n"
            "#   [command-line]\n"
            "#     timer = 1\n"
            "#     title = T\n"
            "#   [database]\n"
            "#     default-db = SAMPLE\n"
            "#------------------------------------------------\n");
}

}  // namespace
