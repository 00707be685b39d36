#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/interpreter/IniSettings.h"
#include "fenucore/interpreter/InterpreterJobOptions.h"
#include "fenucore/util/IniFile.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Command_Line {

// Codes of the implicit parallelization, passed unchanged to the evaluator.
enum ParallelMode : uint8_t {
  kParallelNotChosen = 3,
  kParallelDisable = 35,
  kParallelAuto = 5,
  kParallelSuggest = 21,
  kParallelForce = 12,
};

// clfenu's option record: the ini settings, then the command line, then the
// defaults. Building it never throws: the first problem is kept as the text
// errorText, and an empty errorText means the record is valid. It is the
// option record of every command-line job, and child runs copy it.
class CommandLineOptions : public FENU_Interpreter::InterpreterJobOptions {
 public:
  using Names = std::map<kvu::kvuStdString, kvu::kvuStdString>;
  using Libraries = std::map<kvu::kvuStdString, std::string>;

  // From the process arguments (UTF-8, argument 0 the program path) over
  // the merged ini settings (the process-wide ones unless others are given).
  CommandLineOptions(int argc, const char* const* argv,
                     const kvu::IniFile& settings = FENU_Interpreter::iniSettings());
  CommandLineOptions(const CommandLineOptions&) = default;
  ~CommandLineOptions() override = default;

  FENU_Evaluator::EvaluatorOptions evaluatorOptions() const override;

  // The program to run, for child runs and checks: a file (every '\'
  // turned into '/', inline source off) or inline source.
  void setProgramFile(const std::string& file);
  void setSourceCode(const kvu::kvuStdString& text);
  // The arguments become first followed by rest.
  void setProgramArguments(const kvu::kvuStdString& first, const std::vector<kvu::kvuStdString>& rest);
  // The four database keys "dbDriver", "dbAlias", "dbUser" and
  // "dbPassword"; empty when all four fields are empty.
  Names databaseParameters() const;
  // The program's arguments and output file.
  FENU_Evaluator::ProgramConfiguration programConfiguration() const;
  // The action is a program run in a mode that goes parallel by size (-pa,
  // -pf): its service starts the evaluator's workers ahead.
  bool runsProgramInParallel() const;
  // The configuration of the command-line service: named after the title
  // ("DefaultSvc" without one), rooted and working in the working
  // directory, with the library directories, the parametrized libraries,
  // the program configuration and the database parameters.
  std::unique_ptr<FENU_Evaluator::ServiceConfiguration> serviceConfiguration() const;

  // The -options listing: the settings in force written back as options,
  // then the merged ini files.
  void printOptions(std::ostream& out, const kvu::IniFile& settings = FENU_Interpreter::iniSettings()) const;

  std::string applicationDirectory;    // also the directory of the directory checks
  std::string workingDirectory;        // service root and working path
  std::string systemLibraryDirectory;  // the ini key "libdir-system"
  std::string libraryDirectory;        // library search directory
  Libraries parametrizedLibraries;     // library name to file
  Names environment;                   // variables defined for the program
  uint8_t parallelMode = kParallelNotChosen;
  bool silentEcho = false;  // the program's echo output suppressed
  bool silent = false;      // all console output of the program suppressed
  bool debug = false;
  bool segvcatch = false;  // install the fault handlers
  bool disableTailCalls = false;
  bool extendableStack = true;
  int64_t stackBlockSize = 1024;  // KiB
  int64_t stackThreadLimit = 0;   // MiB, 0 unlimited
  // MiB for all threads, 0 unlimited; -1 when not given: the extendable
  // stack's default (ExtendableStackParameters::defaultTotalLimitBytes).
  int64_t stackLimit = -1;
  int64_t stackSize = 0;          // KiB, 0 the system's
  kvu::kvuStdString dbDriver;
  kvu::kvuStdString dbAlias;
  kvu::kvuStdString dbUser;
  kvu::kvuStdString dbPassword;
  bool typedQueries = false;
  kvu::kvuStdString executablePath;
  // The program file as typed or the inline source, then the arguments.
  std::vector<kvu::kvuStdString> programArguments;
  kvu::kvuStdString outputFileName;  // set only by child runs
  bool help = false;
  bool showOptions = false;
  bool wait = false;
  bool listLibrary = false;
  kvu::kvuStdString listLibraryWord;
  bool verbose = false;
  bool version = false;
  kvu::kvuStdString title;  // console title and service name
  bool ansiColors = true;
  bool memoryReport = false;
  int32_t repeatCount = 1;

 private:
  bool readIniSettings(const kvu::IniFile& settings);
  bool parseArguments(int argc, const char* const* argv);
  // 0 failed, 1 the argument was used, 2 the next one too.
  int parseArgument(std::string_view argument, const char* next);
  int parseOption(std::string_view name);
  bool setApplicationDirectory(const std::string& directory);
  bool applyDefaults();
  bool fail(const kvu::kvuStdString& message);
};

}  // namespace FENU_Command_Line
