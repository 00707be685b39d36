/*
 * Checks how an argument vector becomes a CommandLineOptions record and what is built from that
 * record afterwards. The first test is a table whose rows go through parseOptions, which supplies
 * argument 0, and are compared by error text and fields. Later tests take parsed records on into
 * evaluator options, database parameters and the program and service configurations. The last one
 * checks the wording of usage texts and messages. FENU_PATH is process-wide state, so the test
 * that changes it saves and restores it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "fenucore/util/Environment.h"
#include "hosts/cli/CommandLineMessages.h"
#include "hosts/cli/CommandLineOptions.h"
#include "hosts/cli/Console.h"
#include "hosts/cli/tests/OptionsFixture.h"

namespace {

using FENU_Command_Line::CommandLineOptions;
using fenu_test::parseOptions;
using Args = std::vector<const char*>;
using Strings = std::vector<std::string>;

Strings texts(const std::vector<kvu::kvuStdString>& values) {
  Strings out;
  for (const kvu::kvuStdString& v : values) out.push_back(v.str());
  return out;
}

// The format that -doc without a format resolves to here.
std::string defaultDocFormat() { return FENU_Command_Line::standardOutputIsConsole() ? "text" : "markdown"; }

struct ArgumentCase {
  Args args;
  std::string error;  // "" for a valid record
  // Null in the error rows; the loop tests for that before the call, because calling an empty
  // std::function throws.
  std::function<void(const CommandLineOptions&)> check;
};

// Each row is parsed into a record of its own. Two dashes count as one, and an unknown option is
// reported with a single one: "--bogus" gives "Unknown option -bogus". Capitals are accepted for
// -DEBUG and -PARALLEL but not for -NOCOLORS, so do not rely on case being ignored in general.
TEST(CommandLineOptions, ArgumentVectorsGiveFieldsOrTheFirstError) {
  const std::vector<ArgumentCase> cases = {
      {{}, "Program filename missing!", nullptr},
      {{"-help"}, "", [](auto& o) { EXPECT_TRUE(o.help); }},
      {{"-version"}, "", [](auto& o) { EXPECT_TRUE(o.version); }},
      {{"-create-ini-file"}, "", [](auto& o) { EXPECT_TRUE(o.createIniFile); }},
      {{"-listlib"}, "", [](auto& o) { EXPECT_TRUE(o.listLibrary); }},
      {{"-checkdir"}, "",
       [](auto& o) {
         EXPECT_TRUE(o.checkDir);
         EXPECT_FALSE(o.checkApp);
         EXPECT_EQ(o.programFile, "");
         EXPECT_EQ(o.applicationDirectory, ".");
       }},
      {{"-check"}, "Program filename missing!", nullptr},
      {{"-options"}, "Program filename missing!", nullptr},
      {{"prog.fenu", "-debug", "x"}, "",
       [](auto& o) {
         // Options end at the program file name. The later -debug belongs to the program, so the
         // flag stays false and the text appears in programArguments, whose first element is the
         // file name itself.
         EXPECT_EQ(o.programFile, "prog.fenu");
         EXPECT_FALSE(o.debug);
         EXPECT_EQ(texts(o.programArguments), (Strings{"prog.fenu", "-debug", "x"}));
         EXPECT_EQ(o.applicationDirectory, "");  // a bare file name has no directory part
       }},
      {{"-debug", "-code", "1", "+", "2", "-args", "a", "b"}, "",
       [](auto& o) {
         // Arguments after -code up to -args are joined with single blanks, so "1", "+", "2"
         // become "1 + 2". That text takes the place of the file name as the first program
         // argument, and programFile stays empty.
         EXPECT_TRUE(o.debug);
         EXPECT_TRUE(o.sourceIsCode);
         EXPECT_EQ(o.code.str(), "1 + 2");
         EXPECT_EQ(texts(o.programArguments), (Strings{"1 + 2", "a", "b"}));
         EXPECT_EQ(o.programFile, "");
       }},
      {{"-code", "-debug"}, "", [](auto& o) {
         EXPECT_EQ(o.code.str(), "-debug");
         EXPECT_FALSE(o.debug);
       }},
      {{"-code"}, "Program filename missing!", nullptr},
      {{"?", "str"}, "",
       [](auto& o) {
         EXPECT_TRUE(o.listLibrary);
         EXPECT_FALSE(o.verbose);
         EXPECT_EQ(o.listLibraryWord.str(), "str");
       }},
      {{"??str"}, "",
       [](auto& o) {
         EXPECT_TRUE(o.verbose);
         EXPECT_EQ(o.listLibraryWord.str(), "str");
       }},
      {{"?"}, "", [](auto& o) { EXPECT_TRUE(o.listLibrary); }},
      {{"prog.fenu", "?x"}, "",
       [](auto& o) {
         // Unlike -debug above, ?x still counts after the program file name. It is then taken out
         // of the arguments, so the program sees only prog.fenu.
         EXPECT_TRUE(o.listLibrary);
         EXPECT_EQ(o.listLibraryWord.str(), "x");
         EXPECT_EQ(texts(o.programArguments), (Strings{"prog.fenu"}));
       }},
      {{"--debug", "p.fenu"}, "", [](auto& o) { EXPECT_TRUE(o.debug); }},
      {{"-DEBUG", "p.fenu"}, "", [](auto& o) { EXPECT_TRUE(o.debug); }},
      {{"-NOCOLORS", "p.fenu"}, "Unknown option -NOCOLORS", nullptr},
      {{"--nocolors", "p.fenu"}, "", [](auto& o) { EXPECT_FALSE(o.ansiColors); }},
      {{"--bogus"}, "Unknown option -bogus", nullptr},
      {{"-args", "a"}, "Unknown option -args", nullptr},
      {{"-"}, "Unknown option -", nullptr},
      // '/' begins an absolute path, not an option.
      {{"/debug"}, "",
       [](auto& o) {
         EXPECT_FALSE(o.debug);
         EXPECT_EQ(o.programFile, "/debug");
         EXPECT_EQ(o.applicationDirectory, "/");
       }},
      {{"dir\\sub\\p.fenu"}, "",
       [](auto& o) {
         // Backslashes become slashes in the paths the host uses, but programArguments keeps the
         // spelling that was typed.
         EXPECT_EQ(o.programFile, "dir/sub/p.fenu");
         EXPECT_EQ(o.applicationDirectory, "dir/sub");
         EXPECT_EQ(texts(o.programArguments), (Strings{"dir\\sub\\p.fenu"}));
       }},
      {{"-db:Odbc:MYDB", "p.fenu"}, "",
       [](auto& o) {
         // Two parts after -db: are driver and alias, in this order. A single part, as in -db:MYDB
         // below, is the alias and the driver becomes Odbc; without -db the driver is None.
         EXPECT_EQ(o.dbDriver.str(), "Odbc");
         EXPECT_EQ(o.dbAlias.str(), "MYDB");
       }},
      {{"-db: Db2 : SAMPLE ", "p.fenu"}, "",
       [](auto& o) {
         EXPECT_EQ(o.dbDriver.str(), "Db2");
         EXPECT_EQ(o.dbAlias.str(), "SAMPLE");
       }},
      {{"-db:MYDB", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.dbDriver.str(), "Odbc"); }},
      {{"p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.dbDriver.str(), "None"); }},
      {{"-user:me", "p.fenu"}, "Database name not specified!", nullptr},
      {{"-user: me : pw ", "-db:D", "-dbdriver:X", "p.fenu"}, "",
       [](auto& o) {
         // Here -user comes before -db and is still accepted, so the check for a missing database
         // name has to wait for the later options. The driver named by -dbdriver replaces the Odbc
         // that -db:D alone would give.
         EXPECT_EQ(o.dbUser.str(), "me");
         EXPECT_EQ(o.dbPassword.str(), "pw");
         EXPECT_EQ(o.dbDriver.str(), "X");
       }},
      {{"-env:=x", "p.fenu"}, "Environment variable not specified (-env:=x)!", nullptr},
      {{"-env:X", "p.fenu"}, "Environment variable not specified (-env:X)!", nullptr},
      {{"--env:X= \t", "p.fenu"}, "Environment variable not specified (-env:X= \t)!", nullptr},
      {{"-env:A = 1=2", "p.fenu"}, "",
       [](auto& o) { EXPECT_EQ(o.environment.at("A ").str(), " 1=2"); }},  // taken as written
      {{"-lib:x", "p.fenu"}, "Library path not specified (-lib:x)!", nullptr},
      {{"-lib::f.fenu", "p.fenu"}, "Library path not specified (-lib::f.fenu)!", nullptr},
      {{"-lib:n: ", "p.fenu"}, "Library path not specified (-lib:n: )!", nullptr},
      {{"-lib:n:lib\\a.fenu", "p.fenu"}, "",
       [](auto& o) { EXPECT_EQ(o.parametrizedLibraries.at("n"), "lib/a.fenu"); }},
      {{"-dir:/a", "-dir:/b", "p.fenu"}, "Different application paths specified!", nullptr},
      {{"-dir:/a", "-dir:\\a", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.applicationDirectory, "/a"); }},
      {{"-checkdir:/a", "-dir:/b"}, "Different application paths specified!", nullptr},
      {{"-checkdir:"}, "Application path not specified!", nullptr},
      {{"-dir:/x", "-checkapp:"}, "",
       [](auto& o) {
         // The empty path after -checkapp: is filled by the earlier -dir:/x; with no such path it
         // is an error, as the -checkdir: row shows. -checkapp sets checkDir too, whereas
         // -checkdir leaves checkApp false.
         EXPECT_TRUE(o.checkDir);
         EXPECT_TRUE(o.checkApp);
         EXPECT_EQ(o.applicationDirectory, "/x");
       }},
      {{"-repeat:0", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.repeatCount, 1); }},
      {{"-repeat:many", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.repeatCount, 1); }},
      {{"-repeat:-4", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.repeatCount, 1); }},
      {{"-repeat: 3x", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.repeatCount, 3); }},
      {{"-repeat:99999999999999999999", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.repeatCount, INT32_MAX); }},
      {{"-stack-size: -5", "-stack-blocksize:2048k", "-stack-limit:x", "-stack-threadlimit:+7", "p.fenu"}, "",
       [](auto& o) {
         // Leading blanks and a sign are accepted, and reading stops at the first other character:
         // " -5" gives -5, "2048k" gives 2048, "x" gives 0 and "+7" gives 7. The -repeat rows
         // above read numbers alike, but results below 1 become 1, and a number too large for the
         // field is held at INT32_MAX.
         EXPECT_EQ(o.stackSize, -5);
         EXPECT_EQ(o.stackBlockSize, 2048);
         EXPECT_EQ(o.stackLimit, 0);
         EXPECT_EQ(o.stackThreadLimit, 7);
       }},
      {{"-listlib:my.flib"}, "",
       [](auto& o) {
         // The .flib ending makes the word a library file instead of a search word, so listLibrary
         // stays false and the default documentation format is set.
         EXPECT_FALSE(o.listLibrary);
         EXPECT_EQ(o.programFile, "my.flib");
         EXPECT_EQ(o.docFormat.str(), defaultDocFormat());
       }},
      {{"-listlib:str"}, "", [](auto& o) {
         EXPECT_TRUE(o.listLibrary);
         EXPECT_EQ(o.listLibraryWord.str(), "str");
       }},
      {{"-doc", "lib\\mylib"}, "",
       [](auto& o) {
         // With -doc, a name without an extension gets .flib. Only a dot in the last path part
         // counts as an extension: a.b/p becomes a.b/p.flib below, while a.b/p.fenu stays as it
         // is.
         EXPECT_EQ(o.programFile, "lib/mylib.flib");
         EXPECT_EQ(o.docFormat.str(), defaultDocFormat());
       }},
      {{"-doc:markdown", "a.b/p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.programFile, "a.b/p.fenu"); }},
      {{"-doc:text", "a.b/p"}, "", [](auto& o) { EXPECT_EQ(o.programFile, "a.b/p.flib"); }},
      {{"-doc"}, "", [](auto& o) { EXPECT_EQ(o.programFile, ".flib"); }},
      {{"-jit", "p.fenu"}, "",
       [](auto& o) {
         EXPECT_TRUE(o.jit);
         EXPECT_TRUE(o.jitAeg);
         EXPECT_FALSE(o.jitRebuild);
       }},
      {{"-jit-ast", "-jit-rebuild", "p.fenu"}, "",
       [](auto& o) {
         EXPECT_TRUE(o.jitAst);
         EXPECT_FALSE(o.jitAeg);
         EXPECT_TRUE(o.jitRebuild);
       }},
      {{"-jit-ast", "-jit-aeg", "p.fenu"}, "", [](auto& o) {
         // The two variants exclude each other and the later option wins, so swapping the
         // arguments changes the result.
         EXPECT_FALSE(o.jitAst);
         EXPECT_TRUE(o.jitAeg);
       }},
      {{"-pd", "-PARALLEL", "p.fenu"}, "", [](auto& o) { EXPECT_EQ(o.parallelMode, 21); }},
      {{"-stdstack", "p.fenu"}, "", [](auto& o) { EXPECT_FALSE(o.extendableStack); }},
  };
  for (const ArgumentCase& c : cases) {
    std::string joined;
    for (const char* a : c.args) joined += std::string(" ") + a;
    SCOPED_TRACE("arguments:" + joined);
    const CommandLineOptions options = parseOptions(c.args);
    EXPECT_EQ(options.errorText.str(), c.error);
    if (c.check) c.check(options);
  }
}

TEST(CommandLineOptions, DefaultsFillTheDirectoriesAndFollowFenuPath) {
  // Environment variables outlive the test, so the old value goes back in the last line. EXPECT
  // checks carry on after a failure, so that line is reached even when one of them fails.
  const std::string saved = kvu::getEnv("FENU_PATH");
  kvu::setEnv("FENU_PATH", "");
  const CommandLineOptions plain = parseOptions({"p.fenu"});
  EXPECT_EQ(plain.workingDirectory, ".");
  EXPECT_EQ(plain.libraryDirectory, "./lib");
  EXPECT_EQ(plain.systemLibraryDirectory, "./lib");

  kvu::setEnv("FENU_PATH", "/opt/fenu/");
  EXPECT_EQ(parseOptions({"p.fenu"}).systemLibraryDirectory, "/opt/fenu/lib");
  const CommandLineOptions placed = parseOptions({"-workdir:/w", "-libdir:l\\x", "p.fenu"});
  // The directory from -libdir is not placed below /w; only without that option does the library
  // directory follow -workdir, as /w/lib. The system directory keeps to FENU_PATH even so.
  EXPECT_EQ(placed.libraryDirectory, "l/x");
  EXPECT_EQ(placed.systemLibraryDirectory, "/opt/fenu/lib");
  EXPECT_EQ(parseOptions({"-workdir:/w", "p.fenu"}).libraryDirectory, "/w/lib");
  kvu::setEnv("FENU_PATH", saved.c_str());
}

// Options can clear bits of the flag word as well as set them. With none given it is 0x24; the
// second row ends at 0xC50, which holds neither 0x20 nor 0x04, while -builderaeg gives 0x1024, the
// default plus 0x1000. Whole words are compared, so a stray bit fails too.
TEST(CommandLineOptions, EvaluatorOptionsCarryTheFlagWordModeAndStackSizes) {
  struct Case {
    Args args;
    uint16_t flags;
    uint8_t mode;
  };
  const std::vector<Case> cases = {
      {{"p.fenu"}, 0x24, 3},
      {{"-nornd", "-stack-std", "-silent-echo", "-debug", "-dis-tailcalls", "-short", "-pf", "p.fenu"}, 0xC50, 12},
      {{"-silent", "-buildersrc", "-pa", "p.fenu"}, 0x10E4, 5},
      {{"-jit-ast", "-doc:text", "-ps", "p.fenu"}, 0x1025, 21},
      {{"-jit", "-pd", "p.fenu"}, 0x1024, 35},
      {{"-builderaeg", "p.fenu"}, 0x1024, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const FENU_Evaluator::EvaluatorOptions options = parseOptions(c.args).evaluatorOptions();
    EXPECT_EQ(options.flags, c.flags);
    EXPECT_EQ(options.evaluationMode, c.mode);
    EXPECT_EQ(options.modeParameter, 2);
  }

  // Four different numbers, so that two mixed-up fields would be noticed. They reach the KiB and
  // MiB fields without scaling.
  const FENU_Evaluator::EvaluatorOptions sized =
      parseOptions({"-stack-blocksize:2048", "-stack-threadlimit:3", "-stack-limit:4", "-stack-size:5", "p.fenu"})
          .evaluatorOptions();
  EXPECT_EQ(sized.stackBlockKiB, 2048);
  EXPECT_EQ(sized.stackThreadLimitMiB, 3);
  EXPECT_EQ(sized.stackTotalLimitMiB, 4);
  EXPECT_EQ(sized.stackNativeLimitKiB, 5);
  // Without a limit the default one applies; 0 asks for none.
  EXPECT_EQ(parseOptions({"p.fenu"}).evaluatorOptions().stackTotalLimitMiB,
            FENU_Evaluator::EvaluatorOptions::kDefaultStackLimit);
  EXPECT_EQ(parseOptions({"-stack-limit:0", "p.fenu"}).evaluatorOptions().stackTotalLimitMiB, 0);
}

TEST(CommandLineOptions, DatabaseParametersAndProgramConfiguration) {
  using Names = CommandLineOptions::Names;
  const CommandLineOptions options = parseOptions({"-db:SAMPLE", "-user:me:pw", "p.fenu", "a"});
  EXPECT_EQ(options.databaseParameters(),
            (Names{{"dbAlias", "SAMPLE"}, {"dbDriver", "Odbc"}, {"dbPassword", "pw"}, {"dbUser", "me"}}));
  // A valid record has all four keys even without -db; the values are then empty, apart from the
  // driver.
  EXPECT_EQ(parseOptions({"p.fenu"}).databaseParameters(),
            (Names{{"dbAlias", ""}, {"dbDriver", "None"}, {"dbPassword", ""}, {"dbUser", ""}}));
  // A record that failed before the defaults has no database settings.
  EXPECT_TRUE(parseOptions({}).databaseParameters().empty());

  const FENU_Evaluator::ProgramConfiguration program = options.programConfiguration();
  EXPECT_EQ(texts(program.cmdLineArgs), (Strings{"p.fenu", "a"}));
  EXPECT_EQ(program.coutFileName.str(), "");
}

TEST(CommandLineOptions, ServiceConfigurationOfTheCommandLineService) {
  // The parsed record is a temporary that ends with this statement, while the configuration is
  // read below, so it may not refer back into the record.
  const auto plain = parseOptions({"p.fenu", "a"}).serviceConfiguration();
  EXPECT_EQ(plain->name.str(), "DefaultSvc");
  EXPECT_EQ(plain->rootPath, ".");
  EXPECT_EQ(plain->workPath, ".");
  EXPECT_EQ(plain->serviceLibPath, "./lib");
  EXPECT_EQ(texts(plain->programConfiguration.cmdLineArgs), (Strings{"p.fenu", "a"}));
  EXPECT_EQ(plain->dbParams.at("dbDriver").str(), "None");

  const auto placed = parseOptions({"-title:Night run", "-workdir:/w", "-libdir:/l", "-lib:m:/x/m.fenu",
                                    "-db:Odbc:D", "-user:u:pw", "p.fenu"})
                          .serviceConfiguration();
  EXPECT_EQ(placed->name.str(), "Night run");
  EXPECT_EQ(placed->rootPath, "/w");
  EXPECT_EQ(placed->workPath, "/w");
  EXPECT_EQ(placed->serviceLibPath, "/l");
  EXPECT_EQ(placed->findLibraryFile("m"), "/x/m.fenu");
  EXPECT_EQ(placed->dbParams,
            (CommandLineOptions::Names{{"dbAlias", "D"}, {"dbDriver", "Odbc"}, {"dbPassword", "pw"}, {"dbUser", "u"}}));
}

// Samples fields of different kinds: flags, a text, the environment map and the argument list. The
// executable path is not among the arguments passed here; parseOptions supplies it, and the copy
// must carry it too.
TEST(CommandLineOptions, CopyKeepsEveryField) {
  const CommandLineOptions options = parseOptions({"-debug", "-env:A=1", "-code", "1", "-args", "x"});
  const CommandLineOptions copy(options);
  EXPECT_TRUE(copy.debug);
  EXPECT_TRUE(copy.sourceIsCode);
  EXPECT_EQ(copy.code.str(), "1");
  EXPECT_EQ(copy.environment.at("A").str(), "1");
  EXPECT_EQ(texts(copy.programArguments), (Strings{"1", "x"}));
  EXPECT_EQ(copy.executablePath.str(), "clfenu");
}

TEST(CommandLineMessages, UsageTextsAndMessages) {
  using namespace FENU_Command_Line;
  EXPECT_EQ(commandLineMessage(kShortUsage).str(),
            "Fenu Command Line Interpreter usage syntax:\n"
            "    clfenu [<options>] <program-file-name> [<arguments>]\n"
            "    clfenu [<options>] -code \"<source-code>\" [-args <arguments>]\n"
            "    clfenu -help\n");
  const std::string usage = commandLineMessage(kUsage, "512").str();
  std::vector<std::string> lines;
  // Stores what stands before each newline. Text after the last newline would be left out, which
  // is why the final character is checked as well. For "a\nb\n" the loop stores "a" and "b", then
  // find returns npos and it ends.
  for (std::size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(usage.substr(start, end - start));
  // Has to be ASSERT: with fewer lines, the indexes up to 140 would run past the vector.
  ASSERT_EQ(lines.size(), 141u);
  EXPECT_EQ(usage.back(), '\n');
  EXPECT_EQ(lines[0], "Fenu Command Line Interpreter");
  EXPECT_EQ(lines[1], "Usage: ");
  EXPECT_EQ(lines[15], "    -code \"<source-code>\"");
  EXPECT_EQ(lines[72], "                  The default is 512 MiB (at most a quarter of the memory);");
  EXPECT_EQ(lines[73], "                  0 means unlimited.");
  EXPECT_EQ(lines[82], "    -dis-tailcalls  ");
  EXPECT_EQ(lines[102], "    -segvcatch    Use `segvcatch` library to catch system signals.");
  EXPECT_EQ(lines[128], "    -create-ini-file ");
  EXPECT_EQ(lines[140], "    -verbose      Print more details on `-listlib`, `-version` and `-memory`.");
  // Guards the lines that are not compared one by one. The count includes the three characters of
  // "512", so a parameter of another length would shift it.
  EXPECT_EQ(usage.size(), 6414u);

  EXPECT_EQ(commandLineMessage(kErrorReport, "bad").str(), "ERROR:\nbad");
  EXPECT_EQ(commandLineMessage(kPressEnter).str(), "Press enter to continue! ***");
  EXPECT_EQ(commandLineMessage(kLoaderMessages, "m").str(), "Loader messages:\nm");
}

}  // namespace
