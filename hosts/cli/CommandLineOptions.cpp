/*
 * Builds clfenu's option record and converts the finished record into the settings that the
 * evaluator and the service take. The constructor reads the ini settings, then the command line,
 * then applies the defaults, and stops at the first step that fails, with the reason in errorText.
 * The defaults come last because they look for fields the earlier steps left empty. Parsing goes
 * from left to right, and its helpers report how many arguments they used, 0 meaning failure. The
 * conversions at the end read the fields as they stand, so a child run has to change its copy
 * before calling them.
 */
#include "hosts/cli/CommandLineOptions.h"

#include <algorithm>
#include <climits>

#include "fenucore/util/Environment.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/StringOperations.h"
#include "hosts/cli/CommandLineMessages.h"
#include "hosts/cli/Console.h"

namespace FENU_Command_Line {

namespace {

// Folds A to Z only and ignores the locale; the bytes of non-ASCII UTF-8 characters pass through
// unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded, so prefix must be given in lower case: "DB:x" matches the prefix "db:", but
// a prefix "DB:" could not match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(text[i]) != prefix[i]) return false;
  return true;
}

bool equalsNoCase(std::string_view text, std::string_view word) {
  return text.size() == word.size() && startsWithNoCase(text, word);
}

// The copy is needed because a string_view into the middle of an argument need not end in a null
// byte.
int64_t readNumber(std::string_view text) { return kvu::toInt64(std::string(text).c_str()); }

std::string cleanPath(std::string_view path) { return kvu::toBackslashes(std::string(path)); }

}  // namespace

CommandLineOptions::CommandLineOptions(int argc, const char* const* argv, const kvu::IniFile& settings) {
  if (argc > 0 && argv[0] != nullptr) executablePath = argv[0];
  // The ini settings come first, so the command line overrides them.
  const bool built = readIniSettings(settings) && parseArguments(argc, argv) && applyDefaults();
  // An empty errorText means a valid record, so a step that fails without a message must still
  // leave some text.
  if (!built && errorText.empty()) errorText = "Unknown option parsing error!";
}

// Returns false so that a caller can report and fail in one statement. It overwrites errorText;
// the first problem survives because parsing stops there.
bool CommandLineOptions::fail(const kvu::kvuStdString& message) {
  errorText = message;
  return false;
}

bool CommandLineOptions::parseArguments(int argc, const char* const* argv) {
  if (argc < 2) return fail(commandLineMessage(kProgramFilenameMissing));
  for (int i = 1; i < argc; ++i) {
    const int used = parseArgument(argv[i], i + 1 < argc ? argv[i + 1] : nullptr);
    if (used == 0) return false;
    // Everything after -code belongs to the source or the program, so clfenu's own options must
    // precede it. For -code a b -args x the source is "a b" and programArguments becomes {"a b",
    // "x"}.
    if (sourceIsCode) {
      // -code: the words up to "-args" are the source, the rest are the
      // program's arguments.
      code = kvu::kvuStdString();
      int j = i + 1;
      for (; j < argc && std::string_view(argv[j]) != "-args"; ++j) {
        if (j > i + 1) code += " ";
        code += argv[j];
      }
      programArguments.push_back(code);
      // The increment steps over "-args". If that word was absent, j already equals argc and the
      // loop does not run.
      for (++j; j < argc; ++j) programArguments.emplace_back(argv[j]);
      return true;
    }
    if (used == 2) ++i;
  }
  return true;
}

int CommandLineOptions::parseArgument(std::string_view argument, const char* next) {
  // '/' begins an absolute path, so only '-' begins an option, and only
  // before the program file: after it every argument is the program's.
  if (!argument.empty() && argument.front() == '-' && programFile.empty()) {
    std::string_view name = argument.substr(1);
    // One extra dash is dropped, so "--help" equals "-help", while "---help" keeps a dash and ends
    // as an unknown option.
    if (!name.empty() && name.front() == '-') name.remove_prefix(1);
    return parseOption(name);
  }
  if (!argument.empty() && argument.front() == '?') {
    listLibrary = true;
    std::string_view word = argument.substr(1);
    if (!word.empty() && word.front() == '?') {
      verbose = true;
      word.remove_prefix(1);
    }
    if (!word.empty()) {
      listLibraryWord = kvu::kvuStdString(word);
      return 1;
    }
    if (next == nullptr) return 1;
    listLibraryWord = next;
    return 2;
  }
  // The first plain argument is stored twice: with cleaned slashes as the file to open, and as
  // typed as the program's first argument.
  if (programFile.empty()) programFile = cleanPath(argument);
  programArguments.emplace_back(argument);
  return 1;
}

// Shared by -dir and the directory checks. Naming the same directory twice is accepted, two
// different ones fail. An empty directory never conflicts; it clears the field, and applyDefaults
// fills it again.
bool CommandLineOptions::setApplicationDirectory(const std::string& directory) {
  if (!directory.empty() && !applicationDirectory.empty() && applicationDirectory != directory)
    return fail(commandLineMessage(kDifferentApplicationPaths));
  applicationDirectory = directory;
  return true;
}

// An option's value sits in the same argument, after the colon, so this returns 0 or 1 and never
// 2.
int CommandLineOptions::parseOption(std::string_view name) {
  // The option as messages show it: a "--" option with one '-'.
  const std::string typed = "-" + std::string(name);
  std::string_view value;
  auto exact = [&](std::string_view word) { return equalsNoCase(name, word); };
  // Sets value as a side effect, but only on a match, so a branch can use it at once. The view
  // points into the argument itself, hence the copies made when a field is stored.
  auto prefix = [&](std::string_view start) {
    if (!startsWithNoCase(name, start)) return false;
    value = name.substr(start.size());
    return true;
  };
  auto failed = [&](int32_t message, bool withOption) {
    fail(commandLineMessage(message, withOption ? typed.c_str() : nullptr));
    return 0;
  };

  if (exact("code")) {
    sourceIsCode = true;
  } else if (prefix("env:")) {
    // Splits at the first '=': "-env:A=b=c" defines A as "b=c". A blank value is refused, but an
    // accepted one keeps its blanks.
    const std::size_t eq = value.find('=');
    if (eq == std::string_view::npos || eq == 0 || kvu::trim(value.substr(eq + 1)).empty())
      return failed(kEnvironmentVariableMissing, true);
    environment[kvu::kvuStdString(value.substr(0, eq))] = kvu::kvuStdString(value.substr(eq + 1));
  } else if (prefix("libdir:")) {
    libraryDirectory = cleanPath(value);
  } else if (prefix("dir:")) {
    if (!setApplicationDirectory(cleanPath(value))) return 0;
  } else if (prefix("workdir:")) {
    workingDirectory = cleanPath(value);
  } else if (prefix("lib:")) {
    // Splitting at the first colon leaves a drive letter intact: "-lib:m:C:/x.flib" gives the name
    // m and the file C:/x.flib.
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0 || kvu::trim(value.substr(colon + 1)).empty())
      return failed(kLibraryPathMissing, true);
    parametrizedLibraries[kvu::kvuStdString(value.substr(0, colon))] = cleanPath(value.substr(colon + 1));
  } else if (prefix("dbdriver:")) {
    dbDriver = kvu::kvuStdString(value);
  } else if (prefix("db:")) {
    // With one part only the alias is set, and an empty driver is left to applyDefaults.
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) {
      dbAlias = kvu::kvuStdString(value);
    } else {
      dbDriver = kvu::kvuStdString(kvu::trim(value.substr(0, colon)));
      dbAlias = kvu::kvuStdString(kvu::trim(value.substr(colon + 1)));
    }
  } else if (prefix("user:")) {
    // A password may contain colons, since only the first one splits: "-user:u:a:b" gives user u
    // and password "a:b".
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) {
      dbUser = kvu::kvuStdString(value);
    } else {
      dbUser = kvu::kvuStdString(kvu::trim(value.substr(0, colon)));
      dbPassword = kvu::kvuStdString(kvu::trim(value.substr(colon + 1)));
    }
  } else if (prefix("pwd:")) {
    dbPassword = kvu::kvuStdString(value);
  } else if (prefix("checkdir:") || prefix("checkapp:")) {
    checkDir = true;
    checkApp = startsWithNoCase(name, "checkapp:");
    // With nothing after the colon, a directory set earlier is used: "-dir:src -checkdir:" checks
    // src, while "-checkdir:" with no directory known fails.
    if (!value.empty() && !setApplicationDirectory(cleanPath(value))) return 0;
    if (applicationDirectory.empty()) return failed(kApplicationPathMissing, false);
  } else if (exact("checkdir") || exact("checkapp")) {
    checkDir = true;
    checkApp = exact("checkapp");
  } else if (exact("check")) {
    check = true;
  } else if (exact("parallel-disable") || exact("pd")) {
    parallelMode = kParallelDisable;
  } else if (exact("parallel-auto") || exact("pa")) {
    parallelMode = kParallelAuto;
  } else if (exact("parallel") || exact("ps")) {
    parallelMode = kParallelSuggest;
  } else if (exact("parallel-force") || exact("pf")) {
    parallelMode = kParallelForce;
  } else if (exact("stdstack") || exact("stack-std")) {
    extendableStack = false;
  } else if (exact("extstack") || exact("stack-ext")) {
    extendableStack = true;
  } else if (prefix("stack-blocksize:")) {
    stackBlockSize = readNumber(value);
  } else if (prefix("stack-threadlimit:")) {
    stackThreadLimit = readNumber(value);
  } else if (prefix("stack-limit:")) {
    stackLimit = readNumber(value);
  } else if (prefix("stack-size:")) {
    stackSize = readNumber(value);
  } else if (exact("debug")) {
    debug = true;
  } else if (exact("silent")) {
    silent = true;
  } else if (exact("silent-echo")) {
    silentEcho = true;
  } else if (exact("segvcatch")) {
    segvcatch = true;
  } else if (exact("dis-tailcalls")) {
    disableTailCalls = true;
  } else if (exact("nornd")) {
    random = false;
  } else if (exact("jit") || exact("jit-rebuild")) {
    jit = true;
    jitRebuild = jitRebuild || exact("jit-rebuild");
    // AEG is the fallback only when no form was chosen yet, so "-jit-ast -jit" stays on the AST.
    // Between -jit-ast and -jit-aeg the later one wins.
    if (!jitAst && !jitAeg) jitAeg = true;
  } else if (exact("jit-ast") || exact("jit-aeg")) {
    jit = true;
    jitAst = exact("jit-ast");
    jitAeg = !jitAst;
  } else if (exact("help")) {
    help = true;
  } else if (exact("options")) {
    showOptions = true;
  } else if (exact("wait")) {
    wait = true;
  } else if (exact("create-ini-file")) {
    createIniFile = true;
  } else if (exact("parsersrc")) {
    parserSource = true;
  } else if (exact("parserast")) {
    parserAst = true;
  } else if (exact("builderaeg")) {
    builderAeg = true;
  } else if (exact("buildersrc")) {
    builderSource = true;
  } else if (exact("doc")) {
    docFormat = "default";
  } else if (prefix("doc:")) {
    docFormat = kvu::kvuStdString(value);
  } else if (exact("msgs")) {
    messages = true;
  } else if (exact("timer")) {
    timer = true;
  } else if (exact("memory")) {
    memoryReport = true;
  } else if (prefix("repeat:")) {
    // Clamping before the cast keeps large counts from wrapping: 5000000000 becomes 2147483647.
    // Zero and negative counts mean one run.
    const int64_t n = std::clamp<int64_t>(readNumber(value), INT32_MIN, INT32_MAX);
    repeatCount = n <= 0 ? 1 : static_cast<int32_t>(n);
  } else if (prefix("title:")) {
    title = kvu::kvuStdString(value);
  } else if (name == "nocolors") {
    ansiColors = false;
  } else if (exact("version")) {
    version = true;
  } else if (prefix("listlib")) {
    listLibrary = true;
    if (!value.empty() && value.front() == ':') listLibraryWord = kvu::kvuStdString(value.substr(1));
  } else if (exact("verbose")) {
    verbose = true;
  } else if (exact("short")) {
    shortResults = true;
  } else {
    return failed(kUnknownOption, true);
  }
  return 1;
}

// The order matters: programFile gets its final form before the check for a missing program, and
// each directory default may build on the one set before it.
bool CommandLineOptions::applyDefaults() {
  // For documentation a bare name means a library: "math" becomes "math.flib". Only the last path
  // part is examined, so a dot in a directory name does not count as an extension.
  if (!docFormat.empty() && kvu::getExtension(kvu::fileNameOfPath(programFile), '.').empty())
    programFile = kvu::addExtension(programFile, "flib");
  // A library word naming a binary library asks for its documentation.
  if (listLibraryWord.size() > 4 && listLibraryWord.view().ends_with(".flib")) {
    docFormat = "default";
    listLibrary = false;
    programFile = cleanPath(listLibraryWord.view());
  }
  const bool noProgram = sourceIsCode ? code.empty() : programFile.empty();
  // These actions work without a program. -check is not among them, so it still needs a file or
  // inline source.
  if (noProgram && !version && !listLibrary && !checkDir && !help && !createIniFile)
    return fail(commandLineMessage(kProgramFilenameMissing));

  if (applicationDirectory.empty())
    applicationDirectory = programFile.empty() ? "." : kvu::getDirectoryPart(programFile, '/');
  if (workingDirectory.empty()) workingDirectory = ".";
  if (libraryDirectory.empty()) libraryDirectory = kvu::joinPath(workingDirectory, "lib");
  if (systemLibraryDirectory.empty()) {
    // The variable is consulted only when no system library directory was set; without it, system
    // libraries share the library search directory.
    const std::string fenuPath = kvu::getEnv("FENU_PATH");
    systemLibraryDirectory = fenuPath.empty() ? libraryDirectory : kvu::joinPath(cleanPath(fenuPath), "lib");
  }
  // An alias alone implies Odbc. From here on dbDriver is not empty, so databaseParameters returns
  // its four keys even when no database was named.
  if (dbDriver.empty()) dbDriver = dbAlias.empty() ? "None" : "Odbc";
  if (!dbUser.empty() && dbAlias.empty()) return fail(commandLineMessage(kDatabaseNameMissing));
  // Only the marker "default" is resolved; a format given by name stays. It depends on where the
  // output goes, so redirected output gets no colour codes.
  if (docFormat == "default") {
    if (!standardOutputIsConsole())
      docFormat = "markdown";
    else
      docFormat = ansiColors && virtualTerminalEnabled ? "textWithColors" : "text";
  }
  return true;
}

// Leaves programArguments and the directories derived by applyDefaults as they were; a child run
// sets its arguments separately.
void CommandLineOptions::setProgramFile(const std::string& file) {
  programFile = cleanPath(file);
  sourceIsCode = false;
}

void CommandLineOptions::setSourceCode(const kvu::kvuStdString& text) {
  code = text;
  sourceIsCode = true;
}

// Neither parameter may refer to programArguments of this same record, because the vector is
// cleared before they are copied.
void CommandLineOptions::setProgramArguments(const kvu::kvuStdString& first,
                                             const std::vector<kvu::kvuStdString>& rest) {
  programArguments.clear();
  programArguments.reserve(rest.size() + 1);
  programArguments.push_back(first);
  programArguments.insert(programArguments.end(), rest.begin(), rest.end());
}

FENU_Evaluator::EvaluatorOptions CommandLineOptions::evaluatorOptions() const {
  const bool colours = ansiColors && virtualTerminalEnabled && standardOutputIsConsole();
  FENU_Evaluator::EvaluatorOptions options;
  // Each setting has its own bit. Extendable stack, random numbers and colours together give 0x4 +
  // 0x20 + 0x100 = 0x124. The option silent sets both 0x40 and 0x80, so it includes the effect of
  // silentEcho.
  options.flags = static_cast<uint16_t>(
      (docFormat.empty() ? 0 : 0x1) | (typedQueries ? 0x2 : 0) | (extendableStack ? 0x4 : 0) |
      (shortResults ? 0x10 : 0) | (random ? 0x20 : 0) | (silentEcho || silent ? 0x40 : 0) | (silent ? 0x80 : 0) |
      (colours ? 0x100 : 0) | (debug ? 0x400 : 0) | (disableTailCalls ? 0x800 : 0) | (graphWanted() ? 0x1000 : 0));
  options.evaluationMode = parallelMode;
  options.modeParameter = 2;
  options.stackBlockKiB = stackBlockSize;
  options.stackThreadLimitMiB = stackThreadLimit;
  // Passed on unconverted, including the -1 that marks a limit nobody gave.
  options.stackTotalLimitMiB = stackLimit;
  options.stackNativeLimitKiB = stackSize;
  return options;
}

CommandLineOptions::Names CommandLineOptions::databaseParameters() const {
  Names parameters;
  if (dbDriver.empty() && dbAlias.empty() && dbUser.empty() && dbPassword.empty()) return parameters;
  parameters["dbDriver"] = dbDriver;
  parameters["dbAlias"] = dbAlias;
  parameters["dbUser"] = dbUser;
  parameters["dbPassword"] = dbPassword;
  return parameters;
}

FENU_Evaluator::ProgramConfiguration CommandLineOptions::programConfiguration() const {
  FENU_Evaluator::ProgramConfiguration configuration;
  configuration.cmdLineArgs = programArguments;
  configuration.coutFileName = outputFileName;
  return configuration;
}

// A record with an error runs nothing. Among the modes only auto and force count; suggest, disable
// and not chosen give false.
bool CommandLineOptions::runsProgramInParallel() const {
  const bool runsProgram = errorText.empty() && !version && !help && !createIniFile && !listLibrary && !checkDir && !check;
  return runsProgram && (parallelMode == kParallelAuto || parallelMode == kParallelForce);
}

// The working directory is passed twice, as service root and as working path. The caller owns the
// result, which reflects the record at the time of the call.
std::unique_ptr<FENU_Evaluator::ServiceConfiguration> CommandLineOptions::serviceConfiguration() const {
  return std::make_unique<FENU_Evaluator::ServiceConfiguration>(
      title.empty() ? kvu::kvuStdString("DefaultSvc") : title, workingDirectory, workingDirectory, libraryDirectory,
      systemLibraryDirectory, parametrizedLibraries, programConfiguration(), databaseParameters());
}

}  // namespace FENU_Command_Line
