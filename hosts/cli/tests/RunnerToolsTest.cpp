// The runner's tools over files in a scratch directory: -check, -checkdir,
// -checkapp, -create-ini-file and -listlib.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fenucore/util/IniFile.h"
#include "fenucore/util/tests/ScratchDirectory.h"
#include "hosts/cli/CommandLineRunner.h"
#include "hosts/cli/RunnerTools.h"

namespace {

using FENU_Command_Line::CommandLineFenuRunner;

// What one run leaves behind: the runner's failed() state and the texts of its two streams.
struct ToolRun {
  bool failed = false;
  std::string out;
  std::string err;
};

class RunnerTools : public fenu_test::ScratchDirectory {
 protected:
  // "clfenu <args>" with its streams captured.
  ToolRun run(std::vector<std::string> args) const {
    args.insert(args.begin(), "clfenu");
    // Holds pointers into the strings of args, so args must not change once this is filled.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // Empty settings are passed so that no ini file of the machine affects the run.
    CommandLineFenuRunner runner(static_cast<int>(argv.size()), argv.data(), kvu::IniFile());
    std::ostringstream out, err;
    // The streams have to be set before run(), which would otherwise write past the capture.
    runner.outStream = &out;
    runner.errStream = &err;
    runner.run();
    return {runner.failed(), out.str(), err.str()};
  }
};

TEST_F(RunnerTools, CheckSaysOkOrShowsTheErrors) {
  struct Case {
    const char* file;
    const char* source;
    bool fails;
  };
  // The file with an apostrophe and a blank in its name must be checked like the others, so the
  // name has to survive wherever it is used.
  const Case cases[] = {
      {"good.fenu", "42", false},
      {"bad.fenu", "noSuchFunction(1)", true},
      {"x.flib", "library x { f(a) = a; }", false},
      {"it's here.flib", "library y { g(a) = a; }", false},
      {"broken.flib", "library z { h(a) = noSuchFunction(a); }", true},
      // Not a library: the extension is compared as it is written.
      {"X.FLIB", "12", false},
  };
  for (const Case& c : cases) {
    const ToolRun result = run({"-check", writeFile(c.file, c.source)});
    EXPECT_EQ(result.failed, c.fails) << c.file << "\n" << result.err;
    if (c.fails) {
      // A failed check prints nothing to the output stream, not even a partial OK; its errors go
      // to the error stream.
      EXPECT_EQ(result.out, "") << c.file;
      EXPECT_NE(result.err.find("*** ERROR:"), std::string::npos) << c.file << "\n" << result.err;
    } else {
      EXPECT_EQ(result.out, "OK\n") << c.file;
    }
  }
}

TEST_F(RunnerTools, CheckOfInlineSourceChecksTheSource) {
  EXPECT_EQ(run({"-check", "-code", "2"}).out, "OK\n");
  EXPECT_TRUE(run({"-check", "-code", "noSuchName"}).failed);
}

TEST_F(RunnerTools, DirectoryChecksCountLibrariesProgramsAndErrors) {
  writeFile("app/a.flib", "library a { f(x) = x; }");
  writeFile("app/b.fenu", "1");
  writeFile("app/notes_fenu", "noSuchFunction(1)");
  writeFile("app/readme.txt", "not checked");
  writeFile("app/sub/c.fenu", "2");
  writeFile("app/sub/deeper/d.flib", "library d { g(x) = x; }");

  const ToolRun flat = run({"-checkdir:" + path("app")});
  EXPECT_TRUE(flat.failed);
  // The counts come last in the output, after the error texts, hence rfind. The two programs are
  // b.fenu and notes_fenu, whose name merely ends in "fenu"; readme.txt is skipped.
  EXPECT_EQ(flat.out.substr(flat.out.rfind("FLIB: ")), "FLIB: 1\nFENU: 2\nERR:  1\n");
  for (const char* name : {"a.flib", "b.fenu", "notes_fenu"})
    EXPECT_NE(flat.err.find("*** File: " + path("app/") + name), std::string::npos) << name;
  // -checkdir does not enter subdirectories.
  EXPECT_EQ(flat.err.find("c.fenu"), std::string::npos);
  // The errors of notes_fenu, every line indented by four blanks.
  const std::string errors = flat.out.substr(0, flat.out.rfind("FLIB: "));
  ASSERT_NE(errors.find("    *** ERROR:"), std::string::npos) << flat.out;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) {
      EXPECT_EQ(line.substr(0, 4), "    ") << line;
    }
  }

  const ToolRun tree = run({"-checkapp:" + path("app")});
  // -checkapp does enter them and finds a.flib, d.flib, b.fenu and c.fenu. notes_fenu is not among
  // them, which is why the error count is 0 here and 1 above.
  EXPECT_EQ(tree.out.substr(tree.out.rfind("FLIB: ")), "FLIB: 2\nFENU: 2\nERR:  0\n");
  // Libraries first, and a directory's own files before its subdirectories'.
  EXPECT_LT(tree.err.find("a.flib"), tree.err.find("d.flib"));
  EXPECT_LT(tree.err.find("d.flib"), tree.err.find("b.fenu"));
  EXPECT_LT(tree.err.find("b.fenu"), tree.err.find("c.fenu"));

  // A directory that does not exist gives zero counts and no message in the output.
  const ToolRun empty = run({"-checkdir:" + path("app/sub/deeper/none")});
  EXPECT_EQ(empty.out, "FLIB: 0\nFENU: 0\nERR:  0\n");
}

TEST_F(RunnerTools, RecursiveSearchEntersALinkedDirectoryOnce) {
  writeFile("tree/a.fenu");
  writeFile("tree/sub/b.fenu");
  // The link leads back to the top, so a search that followed it blindly would find a.fenu again
  // as tree/sub/loop/a.fenu, and so on in circles.
  std::filesystem::create_directory_symlink(path("tree"), path("tree/sub/loop"));
  std::vector<std::string> found;
  FENU_Command_Line::findFilesRecursive(path("tree"), "*.fenu", found);
  EXPECT_EQ(found, (std::vector<std::string>{path("tree/a.fenu"), path("tree/sub/b.fenu")}));
}

TEST_F(RunnerTools, IniFileCreationSaysWhatItWroteOrWhyItCouldNot) {
  // The ini file is created in the working directory. The change holds for the whole process, not
  // just for this test.
  std::filesystem::current_path(dir_);
  ToolRun first = run({"-create-ini-file"});
  EXPECT_FALSE(first.failed);
  EXPECT_EQ(first.err, "Created ini file `fenu.ini`.\n");
  // fenu.ini exists after the first run, so the second falls back to the other name.
  EXPECT_EQ(run({"-create-ini-file"}).err, "Created ini file `fenu_new.ini`.\n");
  EXPECT_TRUE(std::filesystem::exists(path("fenu_new.ini")));

  std::filesystem::remove(path("fenu_new.ini"));
  // A directory cannot be opened for writing, so taking the name with one forces the failure,
  // whatever rights the user has.
  std::filesystem::create_directory(path("fenu_new.ini"));
  const ToolRun refused = run({"-create-ini-file"});
  EXPECT_TRUE(refused.failed);
  EXPECT_EQ(refused.err, "*** Cannot write ini file `fenu_new.ini`: Is a directory\n");
}

TEST_F(RunnerTools, LibraryListingShowsTheCatalogAndTheLibraryFiles) {
  writeFile("lib/mystr.flib");
  writeFile("lib/libfstrings.so");
  // The files are found through the default library directory, "lib" below the working directory.
  std::filesystem::current_path(dir_);
  const ToolRun all = run({"-listlib"});
  EXPECT_FALSE(all.failed) << all.err;
  EXPECT_NE(all.out.find("Command Line Library"), std::string::npos);
  EXPECT_NE(all.out.find("Library files\n"), std::string::npos);

  // The word after "?" filters both parts: the two file names contain "str", and echoOff must
  // vanish from the catalog.
  const ToolRun filtered = run({"?", "str"});
  EXPECT_NE(filtered.out.find("    libfstrings.so (binary library)\n    mystr.flib\n"), std::string::npos)
      << filtered.out;
  EXPECT_EQ(filtered.out.find("echoOff"), std::string::npos);
}

}  // namespace
