#pragma once

#include <string>
#include <vector>

// The tools that the runner starts instead of running a program: -check,
// -checkdir and -checkapp, -create-ini-file and -listlib.
namespace FENU_Command_Line {

class CommandLineFenuRunner;

// -check: builds the named program or library file (empty: the program of
// the command line, file or inline source) without evaluating it; "OK" on
// the runner's output, or "ERROR:" and the messages (the run then fails).
void checkProgram(CommandLineFenuRunner& runner, const std::string& name);

// -checkdir, -checkapp: checks the ".flib" files, then the files whose
// names end in "fenu", of the application directory (-checkapp: and of its
// subdirectories), then writes the counts.
void checkProgramsOfDirectory(CommandLineFenuRunner& runner);

// Checks each file, its "File: " line on the runner's error stream and its
// errors, indented by four blanks, on the output; then the lines "FLIB: ",
// "FENU: " and "ERR:  " with the counts.
void checkFileList(CommandLineFenuRunner& runner, const std::vector<std::string>& paths);

// Appends the plain files of the directory ("" or "." the current one) that
// match the pattern, then those of its subdirectories, depth first. A
// directory reached again through a link is not entered twice.
void findFilesRecursive(const std::string& directory, const std::string& pattern, std::vector<std::string>& out);

// -create-ini-file: "fenu.ini" (or "fenu_new.ini" beside an existing one)
// in the current directory from the user's and the machine's ini files;
// "Created ini file `<name>`." on the error stream, or the failure.
void writeIniFile(CommandLineFenuRunner& runner);

// -listlib: the catalog's documentation for the word, the library files of
// the library search path and the content of the binary library it names.
void printLibraryListing(CommandLineFenuRunner& runner);

}  // namespace FENU_Command_Line
