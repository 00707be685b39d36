#pragma once

#include <cstdint>

#include "fenucore/libraries/HostStartup.h"
#include "fenucore/util/kvuStdString.h"

// clfenu's numbered messages and its start-up.
namespace FENU_Command_Line {

// The code base of the command-line messages: message N has the code
// kCommandLineMessageBase + N (clear of the runtime's own tables).
constexpr int32_t kCommandLineMessageBase = 10000;

// Numbers of the command-line messages.
enum CommandLineMessageNumber : int32_t {
  kUnknownOption = 1,             // "Unknown option %1"
  kProgramFilenameMissing = 3,
  kUsage = 4,                     // the full usage text of -help
  kErrorReport = 5,               // "ERROR:\n%1"
  kPressEnter = 6,
  kApplicationPathMissing = 7,
  kLibraryPathMissing = 8,        // %1: the option
  kEnvironmentVariableMissing = 9,  // %1: the option
  kDifferentApplicationPaths = 10,
  kLoaderMessages = 11,           // "Loader messages:\n%1"
  kShortUsage = 12,               // the usage reminder after an error
  kDatabaseNameMissing = 13,
};

// Registers the table (both languages get the English text) for the life
// of the process; later calls do nothing.
void registerCommandLineMessages();

// The text of command-line message n with "%1".."%6" replaced.
kvu::kvuStdString commandLineMessage(int32_t n, const char* a1 = nullptr, const char* a2 = nullptr,
                                     const char* a3 = nullptr, const char* a4 = nullptr,
                                     const char* a5 = nullptr, const char* a6 = nullptr);

// What clfenu adds to the common start-up: its message table.
FENU_Libraries::HostAdditions commandLineHostAdditions();

// The process-wide start-up of clfenu, first thing in its main function and
// in its test binaries.
void initCommandLineHost();

}  // namespace FENU_Command_Line
