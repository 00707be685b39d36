/*
 * Carries one clfenu invocation from its option record to its exit code. clfenuMain prepares the
 * thread and console, builds the runner and calls run, which either reports an option error or
 * lets mainAction choose one action. For a program, runProgram sets the environment and calls
 * runOnce for each repetition; runOnce gives the service a fresh job, prints the outcome and
 * leaves its times in the shared stopwatch for the averages. Nothing here clears failed_ once it
 * is set, and it outranks any exit code the program chose.
 */
#include "hosts/cli/CommandLineRunner.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <regex>
#include <string_view>
#include <vector>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/util/Console.h"
#include "fenucore/util/Environment.h"
#include "fenucore/util/MakeSharedProtected.h"
#include "fenucore/util/ModuleInfo.h"
#include "fenucore/util/StringOperations.h"
#include "hosts/cli/CommandLineJob.h"
#include "hosts/cli/CommandLineMessages.h"
#include "hosts/cli/CommandLineService.h"
#include "hosts/cli/Console.h"
#include "hosts/cli/FaultHandlers.h"
#include "hosts/cli/Reports.h"
#include "hosts/cli/RunnerTools.h"

namespace FENU_Command_Line {

namespace {

// The multiline flag lets ^ and $ match at line borders inside a text. printUsage depends on it,
// since it runs its patterns over the whole usage text at once.
constexpr auto kMultiline = std::regex::ECMAScript | std::regex::multiline;

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of raising an exception: "ab" does not start with "abc".
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void writeEnded(std::ostream& out, std::string_view text) {
  out << text;
  if (!text.empty() && text.back() != '\n') out << '\n';
  out.flush();
}

// One line of a message text in colours.
void writeColouredMessageLine(std::ostream& out, std::string line) {
  // Both patterns are greedy and run to the last ']' of the line. The grey put before a match is
  // not switched back, so whatever follows a position stays grey until the reset at the line's
  // end.
  static const std::regex positions("(\\[Line:.*\\])|(\\[err.*\\])", kMultiline);
  static const std::regex firstWord("(^[^\\s]*)", kMultiline);
  static const std::string greyPositions = std::string(colour::grey) + "$&";
  static const std::string lightFirstWord = std::string(colour::light) + "$&" + colour::violet;

  out << colour::darkRed << "\xe2\x96\x8c";
  if (startsWith(line, "        ") && line.find("___/") == std::string::npos)
    line.erase(0, 2);
  else if (startsWith(line, "    "))
    line.erase(0, 1);

  if (startsWith(line, "--- ") || startsWith(line, "*** Loading: ") || startsWith(line, "*** End loading: ")) {
    out << colour::grey;
  } else if (startsWith(line, "- ")) {
    // The "- " is dropped, the first word turns light and the rest violet. No colour is written to
    // the stream first, because the replacement itself starts with one.
    line = std::regex_replace(line.substr(2), firstWord, lightFirstWord);
    line = std::regex_replace(line, positions, greyPositions);
  } else if (startsWith(line, "   Line ")) {
    out << colour::light;
    if (const std::size_t colon = line.find(':'); colon != std::string::npos)
      line = colour::grey + line.substr(0, colon + 1) + colour::violet + line.substr(colon + 1);
  } else if (startsWith(line, "      ")) {
    bool found = false;
    // The first phrase found wins. The text up to its end stays light and what follows turns
    // green, so that the type named there stands out.
    for (std::string_view phrase : {"not compatible with: ", "exp.type is: "}) {
      const std::size_t at = line.find(phrase);
      if (at == std::string::npos) continue;
      out << colour::light;
      line.insert(at + phrase.size(), colour::green);
      found = true;
      break;
    }
    // Only a line without either phrase has its positions greyed; the green branch leaves them
    // alone.
    if (!found) {
      out << colour::violet;
      line = std::regex_replace(line, positions, greyPositions);
    }
  } else if (static_cast<unsigned char>(line[0]) >= 0x21 && static_cast<unsigned char>(line[0]) <= 0x7f) {
    out << colour::red;
  } else {
    // Lines that start with a few blanks or with a non-ASCII character end up here.
    line = std::regex_replace(line, positions, greyPositions);
    out << colour::light;
  }
  out << line << colour::reset << '\n';
  out.flush();
}

// The search goes on behind the inserted text, so a replacement that contains the search text
// still ends: with "clfenu" replaced by "clfenu2" at 0, the next search starts at 7. The search
// text must not be empty, or the loop would never end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

CommandLineFenuRunner::CommandLineFenuRunner(int argc, const char* const* argv, const kvu::IniFile& settings)
    : options(argc, argv, settings),
      service(std::make_shared<CommandLineService>(options, options.evaluatorOptions())),
      outStream(&std::cout),
      errStream(&std::cerr) {}

CommandLineFenuRunner::~CommandLineFenuRunner() = default;

// The ansiColors option has the last word: with it off, even forceColours gives no colours.
bool CommandLineFenuRunner::colours(const std::ostream& stream) const {
  return options.ansiColors && (forceColours || colourCodesAllowed(stream));
}

// The null result is what printLine takes as "write no colour codes", so callers pass it on
// unchecked.
const char* CommandLineFenuRunner::reportColour() const { return colours(*errStream) ? colour::grey : nullptr; }

void CommandLineFenuRunner::printText(const kvu::kvuStdString& text) { writeEnded(*outStream, text.str()); }

void CommandLineFenuRunner::printLine(const kvu::kvuStdString& text, const char* colour, bool markFailed) {
  if (markFailed) failed_ = true;
  std::ostream& err = *errStream;
  // Colour codes surround the prefix and the text. For a text without its own newline the reset
  // comes before the added one, so the colour does not run into the next line.
  if (colour != nullptr) err << colour;
  err << "*** " << text.str();
  if (colour != nullptr) err << colour::reset;
  if (!text.empty() && text.str().back() != '\n') err << '\n';
  err.flush();
}

// Without colours the text goes out in one piece behind a single "*** ". With colours it is split
// into lines, gets no such prefix and loses its blank lines.
void CommandLineFenuRunner::printMessages(const kvu::kvuStdString& text) {
  failed_ = true;
  if (!colours(*errStream)) {
    printLine(text, nullptr, false);
    return;
  }
  std::string_view rest = text.view();
  // Each turn cuts one line off the front; a last line without a newline empties the rest.
  // Trailing blanks and control characters go too, so "a\r\n\nb" prints as the two lines "a" and
  // "b". The comparison is unsigned, which keeps the bytes of UTF-8 characters from being taken
  // for control characters.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) < '!') line.remove_suffix(1);
    if (!line.empty()) writeColouredMessageLine(*errStream, std::string(line));
  }
}

void CommandLineFenuRunner::printUsage(const kvu::kvuStdString& text) {
  std::string usage = text.str();
  if (colours(*outStream)) {
    static const std::regex lit(
        "( +\\-[^\\s]*)|(^ +(\\?)+ )|(^ +clfenu .*)|(\".*?\")|(`.*?`)|(<.*?>)|(Fenu Command .*)", kMultiline);
    static const std::regex headings("^ *[A-Z].*:$", kMultiline);
    // "$&" stands for the whole match, so one replacement serves all alternatives of the pattern.
    // Each match returns to grey, the base colour of the text.
    usage = std::regex_replace(usage, lit, std::string(colour::light) + "$&" + colour::grey);
    usage = colour::grey + usage;
    usage = std::regex_replace(usage, headings, std::string(colour::violet) + "$&" + colour::grey);
    usage = colour::grey + usage + colour::reset;
  }
  // The name is replaced after the colouring because one of the patterns looks for "clfenu"
  // itself; done earlier, those lines would lose their colour under another name.
  const std::string name = executableBaseName();
  if (name != "clfenu") usage = replaceAll(std::move(usage), "clfenu", name);
  writeEnded(*outStream, usage);
}

std::string CommandLineFenuRunner::executableBaseName() const {
  std::string_view path = options.executablePath.view();
  // Both kinds of slash count as separators on every platform.
  if (const std::size_t slash = path.find_last_of("\\/"); slash != std::string_view::npos)
    path.remove_prefix(slash + 1);
  // The cut is at the first dot, not the last: "clfenu.2.exe" gives "clfenu". A name that begins
  // with a dot is kept whole.
  if (const std::size_t dot = path.find('.'); dot != std::string_view::npos && dot != 0) path = path.substr(0, dot);
  return std::string(path);
}

void CommandLineFenuRunner::run() {
  if (options.showOptions) options.printOptions(*outStream);
  if (!options.errorText.empty()) {
    // printMessages also marks the run as failed, so wrong options end in exit code 255.
    printMessages(options.errorText);
    printUsage(commandLineMessage(kShortUsage));
  } else {
    mainAction();
  }
  // The wait also happens unasked when the console belongs to this process alone, since its window
  // would close with the process and take the output along.
  if (options.wait || consoleOwnedByThisProcessOnly()) waitForKey();
  service->stopJobs();
}

void CommandLineFenuRunner::mainAction() {
  // The first option that applies wins: version, help, ini file, library listing. A directory
  // check likewise goes before a single check, and the console title is set only for checks and
  // program runs.
  if (options.version) {
    const kvu::ModuleInformation& module = kvu::ModuleInformation::instance();
    *outStream << (options.verbose ? module.getBanner() : module.getSummary()) << '\n' << std::flush;
  } else if (options.help) {
    // Shifting by 20 turns bytes into MiB: 1073741824 becomes 1024.
    const uint64_t stackLimitMiB = ogm::ExtendableStackParameters::defaultTotalLimitBytes() >> 20;
    printUsage(commandLineMessage(kUsage, std::to_string(stackLimitMiB).c_str()));
  } else if (options.createIniFile) {
    writeIniFile(*this);
  } else if (options.listLibrary) {
    printLibraryListing(*this);
  } else {
    if (!options.title.empty()) setConsoleTitle(options.title.str());
    if (options.checkDir)
      checkProgramsOfDirectory(*this);
    else if (options.check)
      checkProgram(*this, std::string());
    else
      runProgram();
  }
}

void CommandLineFenuRunner::runProgram() {
  // The program's environment. No other thread of the process reads it: the
  // evaluator's workers start with the first parallel work, or, started
  // ahead by the service (-pa, -pf), only wait for jobs so far.
  for (const auto& [name, value] : options.environment) kvu::setEnv(name.c_str(), value.c_str());

  // A repeat count of zero or less still gives one run.
  const int32_t runs = std::max<int32_t>(1, options.repeatCount);
  double steadySeconds = 0;
  double cpuMilliseconds = 0;
  for (int32_t i = 0; i < runs; ++i) {
    // runOnce restarts the stopwatch, so its marks must be added up before the next turn. A failed
    // run does not end the loop, and the exit code kept is that of the last run.
    runOnce();
    steadySeconds += static_cast<double>(stopwatch.steadyMark - stopwatch.steadyStart) / 1e9;
    cpuMilliseconds += stopwatch.cpuMark - stopwatch.cpuStart;
  }
  // A single run has already printed its own times. The steady sum is in seconds and the CPU sum
  // in milliseconds: 300 ms over 2 runs print as 0.15.
  if (options.timer && runs > 1) {
    const char* c = reportColour();
    printLine(kvu::kvuStdString("Avg. time:      ") + kvu::floatToDefaultText(steadySeconds / runs), c, false);
    printLine(kvu::kvuStdString("Avg. CPU usage: ") + kvu::floatToDefaultText(cpuMilliseconds / 1000 / runs), c,
              false);
  }
}

std::shared_ptr<CommandLineJob> CommandLineFenuRunner::createJob(CommandLineService& service,
                                                                 CommandLineOptions* options) {
  return kvu::make_shared_protected<CommandLineJob>(service, options);
}

bool CommandLineFenuRunner::jobFailed(const CommandLineJob& job) {
  return job.runFailed();
}

void CommandLineFenuRunner::runOnce() {
  const char* c = reportColour();
  stopwatch = kvu::Stopwatch(kvu::CpuClock::process);
  std::vector<std::string> lines;
  if (options.memoryReport && options.verbose) {
    buildMemoryReport(lines, true);
    for (const std::string& line : lines) printLine(line.c_str(), c, false);
  }

  std::shared_ptr<CommandLineJob> job = createJob(*service, new CommandLineOptions(options));
  // Reset before the job runs, so a code set by an earlier repetition cannot pass for this one's.
  exitCodeSet = false;
  service->runJob(job);
  exitCode = job->exitCode;
  exitCodeSet = job->exitCodeSet;

  if (jobFailed(*job)) {
    // The reference points into the job, which has to live until the messages are printed.
    const kvu::kvuStdString& messages = options.messages ? job->messageText : job->phaseMessages;
    printMessages(commandLineMessage(kErrorReport, messages.c_str()));
  } else {
    // Loader messages of a successful run go to outStream ahead of the output, and are left out
    // when they are only blanks.
    if (options.messages && !kvu::trim(job->phaseMessages.view()).empty())
      printText(commandLineMessage(kLoaderMessages, job->phaseMessages.c_str()));
    printText(job->output.content);
  }

  lines.clear();
  if (options.memoryReport) {
    buildMemoryReport(lines, false);
    // This refers into the job as well, so the report lines are built before job.reset(). The
    // figures are positional: their order has to match what StackFigures expects.
    const FENU_Evaluator::StackStatistics& s = job->evaluation.stackStatistics;
    const int64_t figures[9] = {s.usableNativeStack, s.maxBlocksPerThread, s.maxBlocksTotal,   s.nativeLimit, s.blockSize,
                                s.maxInUse,          s.maxInUseOfThread,   s.inUse,            s.entered};
    buildStackReport(lines, StackFigures(figures), options.extendableStack);
  }
  const double processing = job->totalSeconds, load = job->readSeconds, build = job->buildSeconds,
               handling = job->otherSeconds, evaluation = job->evaluationSeconds;
  // This gives up the runner's hold on the job before the clocks are read, so that the total
  // covers releasing it as well as printing its output.
  job.reset();

  stopwatch.lap();
  stopwatch.lapCpu();
  if (options.timer) {
    auto line = [&](const char* label, double value) {
      printLine(kvu::kvuStdString(label) + kvu::floatToDefaultText(value), c, false);
    };
    line("Total time:      ", static_cast<double>(stopwatch.steadyMark - stopwatch.steadyStart) / 1e9);
    line("   Processing:   ", processing);
    line("   Load:         ", load);
    line("   Build:        ", build);
    line("   Job handling: ", handling);
    line("   Evaluation:   ", evaluation);
    line("   CPU time:     ", (stopwatch.cpuMark - stopwatch.cpuStart) / 1000);
  }
  for (const std::string& l : lines) printLine(l.c_str(), c, false);
}

int processExitCode(bool failed, bool exitCodeSet, int32_t exitCode) {
  // A failure comes first: a program that set code 0 and then failed still gives 255. Code 3 of a
  // successful run stays 3, while -1 becomes 255.
  if (failed) return 255;
  if (!exitCodeSet) return 0;
  return exitCode >= 0 && exitCode <= 255 ? exitCode : 255;
}

int clfenuMain(int argc, const char* const* argv) {
  // The main thread reads options and, when the runner ends, drops the
  // service with its modules and graphs: walks of any depth need the
  // extendable stack here too.
  ogm::ExtendableStack::initThread();
  setVirtualTerminalMode(true);
  kvu::consolePromptAllowed = true;
  // Stays at 255 when an exception skips the assignment below.
  int code = 255;
  try {
    CommandLineFenuRunner runner(argc, argv);
    // The process ends with the runner's service.
    runner.service->endWithProcess();
    if (runner.options.segvcatch) installFaultHandlers();
    runner.run();
    code = processExitCode(runner.failed(), runner.exitCodeSet, runner.exitCode);
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
  } catch (...) {
    std::cout << "*** Unknown exception!" << std::endl;
  }
  // Reached after exceptions too, and after the runner is destroyed at the end of the try block.
  setVirtualTerminalMode(false);
  return code;
}

}  // namespace FENU_Command_Line
