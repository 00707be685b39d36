/*
 * Carries out the runner's tasks that check programs, write an ini file or list libraries.
 * Directory checks collect paths and hand them to the list check, which calls the single check for
 * each path with the runner's streams swapped for buffers. The single check builds a job from a
 * copy of the runner's options and lets the service run it. The list check counts a file as failed
 * when its check left text on the error stream. The ini and listing tasks leave the work to
 * helpers and print the outcome.
 */
#include "hosts/cli/RunnerTools.h"

#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/interpreter/IniSettings.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/Paths.h"
#include "hosts/cli/CommandLineJob.h"
#include "hosts/cli/CommandLineMessages.h"
#include "hosts/cli/CommandLineRunner.h"
#include "hosts/cli/CommandLineService.h"
#include "hosts/cli/Console.h"
#include "hosts/cli/IniFileTool.h"
#include "hosts/cli/LibraryFilesListing.h"

namespace FENU_Command_Line {

namespace {

bool isLibraryFile(const std::string& path) {
  return kvu::getExtension(kvu::fileNameOfPath(path), '.') == "flib";
}

void findFiles(const std::string& directory, const std::string& pattern, std::vector<std::string>& out,
               std::set<std::pair<dev_t, ino_t>>& entered) {
  struct stat info;
  const std::string here = directory.empty() ? std::string(".") : directory;
  // stat follows links, so a link to a directory has its target's device and inode, and a cycle
  // ends here. The pair must go in before the descent below. A directory on which stat fails is
  // skipped without a message.
  if (stat(here.c_str(), &info) != 0 || !entered.insert({info.st_dev, info.st_ino}).second) return;
  // "" and "." add no prefix, so results read "sub/a.flib" and not "./sub/a.flib".
  const std::string prefix = directory.empty() || directory == "." ? std::string() : directory + "/";
  kvu::listDirectoryInto((prefix + pattern).c_str(), out, true);
  std::vector<std::string> subdirectories;
  kvu::listDirectoryInto((prefix + "*").c_str(), subdirectories, false);
  for (const std::string& subdirectory : subdirectories) findFiles(subdirectory, pattern, out, entered);
}

// The text with every line after the first indented by four blanks too.
std::string indented(const std::string& text) {
  std::string out = "    ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

void checkProgram(CommandLineFenuRunner& runner, const std::string& name) {
  const CommandLineOptions& given = runner.options;
  // A copy, so that the changes below do not reach the runner's own options, from which the next
  // file of a list starts again.
  auto options = std::make_unique<CommandLineOptions>(given);
  if (!name.empty()) {
    // A library file is the program file too: the job's read phase makes
    // the check of a library from it.
    options->setProgramFile(name);
  } else if (!given.sourceIsCode) {
    checkProgram(runner, given.programFile);
    return;
  } else {
    options->setSourceCode(given.code);
  }
  options->check = true;
  // The copied options may come from a directory check, but this job is for one program.
  options->checkDir = false;
  options->checkApp = false;

  std::shared_ptr<CommandLineJob> job = runner.createJob(*runner.service, options.release());
  runner.service->runJob(job);
  if (CommandLineFenuRunner::jobFailed(*job)) {
    const kvu::kvuStdString& messages = given.messages ? job->messageText : job->phaseMessages;
    runner.printMessages(commandLineMessage(kErrorReport, messages.c_str()));
  } else {
    *runner.outStream << "OK\n";
    runner.outStream->flush();
  }
}

void checkProgramsOfDirectory(CommandLineFenuRunner& runner) {
  const std::string& directory = runner.options.applicationDirectory;
  std::vector<std::string> paths;
  if (runner.options.checkApp) {
    // Libraries are gathered before programs, and they are checked in this order. No name can
    // match both patterns, so no path is counted as both.
    findFilesRecursive(directory, "*.flib", paths);
    findFilesRecursive(directory, "*.fenu", paths);
  } else {
    kvu::listDirectoryInto(kvu::joinPath(directory, "*.flib").c_str(), paths, true);
    // Every file whose name ends in "fenu", with or without a dot.
    kvu::listDirectoryInto(kvu::joinPath(directory, "*fenu").c_str(), paths, true);
  }
  checkFileList(runner, paths);
}

void checkFileList(CommandLineFenuRunner& runner, const std::vector<std::string>& paths) {
  std::size_t libraries = 0, programs = 0, errors = 0;
  for (const std::string& path : paths) {
    runner.printLine(kvu::kvuStdString("File: " + path), nullptr, false);
    std::ostream* const output = runner.outStream;
    std::ostream* const errorOutput = runner.errStream;
    std::ostringstream capturedOutput, capturedErrors;
    runner.outStream = &capturedOutput;
    runner.errStream = &capturedErrors;
    try {
      checkProgram(runner, path);
    } catch (...) {
      // Catching here lets the streams be put back and the remaining files be checked. The failure
      // is reported while the capture is still in place, like the check's other messages.
      runner.printFailure("### Error 8734! ###", nullptr);
    }
    runner.outStream = output;
    runner.errStream = errorOutput;

    // The text in capturedOutput, such as "OK", is dropped.
    const std::string errorText = capturedErrors.str();
    if (!errorText.empty()) {
      ++errors;
      *output << "\n" << indented(errorText) << "\n";
    }
    // Counts by extension whether the check passed or failed, so the two counts add up to the
    // number of paths.
    ++(isLibraryFile(path) ? libraries : programs);
  }
  *runner.outStream << "FLIB: " << libraries << "\nFENU: " << programs << "\nERR:  " << errors << "\n";
  runner.outStream->flush();
}

void findFilesRecursive(const std::string& directory, const std::string& pattern, std::vector<std::string>& out) {
  // A fresh set for each call: the application check walks the same tree twice, and with a shared
  // set the second walk would stop at its first directory.
  std::set<std::pair<dev_t, ino_t>> entered;
  findFiles(directory, pattern, out, entered);
}

void writeIniFile(CommandLineFenuRunner& runner) {
  std::string target, reason;
  if (!writeIniFileIn("", FENU_Interpreter::userIniFile(), FENU_Interpreter::allUsersIniFile(), target, reason)) {
    runner.printFailure(kvu::kvuStdString("Cannot write ini file `" + target + "`: " + reason), nullptr);
    return;
  }
  *runner.errStream << "Created ini file `" << target << "`.\n";
  runner.errStream->flush();
}

void printLibraryListing(CommandLineFenuRunner& runner) {
  const CommandLineOptions& options = runner.options;
  const bool colour = options.ansiColors && colourCodesAllowed(*runner.outStream);
  const kvu::kvuStdString& word = options.listLibraryWord;
  CommandLineService& service = *runner.service;

  // The three parts are independent: a word may match in one, several or none of them, and a part
  // without a match prints nothing.
  kvu::kvuStdString documentation;
  service.libraries().writeDocumentation(documentation, word, options.verbose, colour);
  if (!documentation.empty()) runner.printText(documentation);

  FENU_Interpreter::ProgramLoader& loader = *service.programLoader();
  const kvu::kvuStdString files = listLibraryFiles(word, colour, loader.librarySearchPath());
  if (!files.empty()) runner.printText(files);

  // Without a word there is no single library to open, while the two parts above also take an
  // empty word.
  if (!word.empty()) {
    const kvu::kvuStdString content = listBinaryLibrary(loader, word, options.verbose, colour);
    if (!content.empty()) runner.printText(content);
  }
}

}  // namespace FENU_Command_Line
