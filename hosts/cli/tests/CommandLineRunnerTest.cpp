/*
 * Runs a CommandLineFenuRunner on string streams and compares what it writes, mostly byte for
 * byte. Messages go to the error stream and usage text to the output stream; printing messages
 * also marks the run as failed. String streams are no terminal, so the tests of coloured text set
 * forceColours before they print. Some tests call one printing step directly, others go through
 * run(), and the exit code rules are checked on a free function.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fenucore/util/IniFile.h"
#include "hosts/cli/CommandLineRunner.h"

namespace {

using FENU_Command_Line::CommandLineFenuRunner;
namespace colour = FENU_Command_Line::colour;

// A runner over the arguments (argument 0 included), no ini settings, with
// both streams captured.
struct CapturedRunner {
  // The argument array ends with this constructor, so the runner may not keep a pointer to it. The
  // streams are attached only afterwards, so text written during the runner's construction would
  // not be captured.
  explicit CapturedRunner(std::vector<const char*> args)
      : runner(static_cast<int>(args.size()), args.data(), kvu::IniFile()) {
    runner.outStream = &out;
    runner.errStream = &err;
  }
  // Declared before the runner, so they are destroyed after it. The runner points at these
  // members, so a copied CapturedRunner would write into the streams of the original.
  std::ostringstream out, err;
  CommandLineFenuRunner runner;
};

const std::string bar = std::string(colour::darkRed) + "\xe2\x96\x8c";

TEST(CommandLineRunner, MessageLinesAreColouredByTheirPrefix) {
  const std::string G = colour::grey, L = colour::light, V = colour::violet, R = colour::red, N = colour::green,
                    E = colour::reset;
  // In the row with a name, the leading "- " is dropped and the line splits into a light name,
  // violet text and a grey position.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--- Loaded", G + "--- Loaded"},
      {"*** Loading: prog.fenu", G + "*** Loading: prog.fenu"},
      {"*** End loading: prog.fenu", G + "*** End loading: prog.fenu"},
      {"- name is unknown [Line: 3]", L + "name" + V + " is unknown " + G + "[Line: 3]"},
      {"   Line 3: x + y", L + G + "   Line 3:" + V + " x + y"},
      // Four blanks or more lose one, so the six-blank rule needs seven.
      {"       Int not compatible with: String", L + "      Int not compatible with: " + N + "String"},
      {"       found exp.type is: Bool", L + "      found exp.type is: " + N + "Bool"},
      {"       detail [err 1207:2]", V + "      detail " + G + "[err 1207:2]"},
      {"      six [err 3]", L + "     six " + G + "[err 3]"},
      {"Division by zero!", R + "Division by zero!"},
      {"\xc3\xa9t\xc3\xa9 [err 5]", L + "\xc3\xa9t\xc3\xa9 " + G + "[err 5]"},
      // Eight blanks keep six, or seven on a line with "___/".
      {"        deep", V + "      deep"},
      {"        ___/ frame", V + "       ___/ frame"},
      {"    four", L + "   four"},
  };
  for (const auto& [line, coloured] : cases) {
    // A new runner for each row, because the error stream accumulates and an earlier failure would
    // hide a row that does not set failed().
    CapturedRunner captured({"clfenu", "p.fenu"});
    captured.runner.forceColours = true;
    captured.runner.printMessages(kvu::kvuStdString(line.c_str()));
    EXPECT_EQ(captured.err.str(), bar + coloured + E + "\n") << line;
    EXPECT_TRUE(captured.runner.failed());
  }
}

TEST(CommandLineRunner, MessagesSplitIntoLinesWithoutTrailingControlBytes) {
  CapturedRunner captured({"clfenu", "p.fenu"});
  captured.runner.forceColours = true;
  // Blanks and control bytes at line ends are cut, lines left empty are dropped, and the last line
  // needs no newline: only "first" and "second" remain.
  captured.runner.printMessages("first \r\n\n  \nsecond\t");
  EXPECT_EQ(captured.err.str(), bar + colour::red + "first" + colour::reset + "\n" + bar + colour::red + "second" +
                                    colour::reset + "\n");
}

TEST(CommandLineRunner, MessagesWithoutColoursAreOneStarredText) {
  CapturedRunner plain({"clfenu", "p.fenu"});
  plain.runner.printMessages("ERROR:\n- x [Line: 1]");
  // Without colours the text is not split: one "*** " stands in front, and a newline is added only
  // when the text does not end in one.
  EXPECT_EQ(plain.err.str(), "*** ERROR:\n- x [Line: 1]\n");
  EXPECT_TRUE(plain.runner.failed());

  // -nocolors wins over a terminal.
  CapturedRunner off({"clfenu", "-nocolors", "p.fenu"});
  off.runner.forceColours = true;
  off.runner.printMessages("text\n");
  EXPECT_EQ(off.err.str(), "*** text\n");
}

TEST(CommandLineRunner, UsageIsColouredAndNamedAfterTheExecutable) {
  const std::string usage =
      "Fenu Command Line Interpreter\n"
      "Usage:\n"
      "  clfenu <file> [args]\n"
      "  -timer    Time the \"run\", see `x`.\n"
      "  ?? <word>\n";
  CapturedRunner captured({"/opt/bin/fenu2.exe", "p.fenu"});
  captured.runner.forceColours = true;
  captured.runner.printUsage(usage.c_str());
  const std::string G = colour::grey, L = colour::light, V = colour::violet;
  EXPECT_EQ(captured.out.str(),
            G + G + L + "Fenu Command Line Interpreter" + G + "\n" +  //
                V + "Usage:" + G + "\n" +                            //
                L + "  fenu2 <file> [args]" + G + "\n" +             //
                L + "  -timer" + G + "    Time the " + L + "\"run\"" + G + ", see " + L + "`x`" + G + ".\n" +
                L + "  ?? " + G + L + "<word>" + G + "\n" + colour::reset + "\n");

  CapturedRunner plain({"clfenu", "p.fenu"});
  plain.runner.printUsage("Usage:\n  clfenu <file>");
  EXPECT_EQ(plain.out.str(), "Usage:\n  clfenu <file>\n");
}

TEST(CommandLineRunner, ExecutableBaseName) {
  // The name starts after the last slash or backslash and ends at the first dot, so my.tool.bin
  // gives "my". A leading dot does not end it, so .hidden stays whole.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"clfenu", "clfenu"},
      {"/usr/local/bin/clfenu", "clfenu"},
      {"build\\release\\clfenu.exe", "clfenu"},
      {"./my.tool.bin", "my"},
      {"/home/u/.hidden", ".hidden"},
  };
  for (const auto& [path, name] : cases) {
    CapturedRunner captured({path, "p.fenu"});
    EXPECT_EQ(captured.runner.executableBaseName(), name) << path;
  }
}

TEST(CommandLineRunner, ExitCodesKeepWhatPosixKeeps) {
  using FENU_Command_Line::processExitCode;
  // Codes that fit in 8 bits pass unchanged, others become 255. When the first argument is true
  // the result is 255 as well, for code 3 as for code 0.
  EXPECT_EQ(processExitCode(false, false, 0), 0);
  EXPECT_EQ(processExitCode(false, true, 3), 3);
  EXPECT_EQ(processExitCode(false, true, 255), 255);
  EXPECT_EQ(processExitCode(false, true, 256), 255);  // 0 in 8 bits would read as success
  EXPECT_EQ(processExitCode(false, true, -1), 255);
  EXPECT_EQ(processExitCode(true, true, 3), 255);
  EXPECT_EQ(processExitCode(true, false, 0), 255);
}

TEST(CommandLineRunner, OptionErrorsPrintTheMessageAndTheShortUsage) {
  CapturedRunner captured({"clfenu", "-nosuchoption", "p.fenu"});
  captured.runner.run();
  EXPECT_TRUE(captured.runner.failed());
  EXPECT_EQ(captured.err.str(), "*** Unknown option -nosuchoption\n");
  EXPECT_NE(captured.out.str().find("clfenu"), std::string::npos);
}

TEST(CommandLineRunner, VersionWinsOverHelp) {
  CapturedRunner version({"clfenu", "-version", "-help"});
  version.runner.run();
  EXPECT_FALSE(version.runner.failed());
  EXPECT_NE(version.out.str().find("Fenu Command Line Interpreter"), std::string::npos);
  // The title also opens the usage text, so finding it does not rule out help; the missing "Usage"
  // shows that -help had no effect.
  EXPECT_EQ(version.out.str().find("Usage"), std::string::npos);
}

}  // namespace
