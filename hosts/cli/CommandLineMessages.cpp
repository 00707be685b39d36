/*
 * Holds the texts clfenu prints, long usage texts included, and makes them available through the
 * process-wide message library. One list of rows is expanded at compile time into a table with an
 * entry per row and language. The table's registration function travels in the host additions
 * handed to initHost, next to the creator of the command-line system library. Later lookups go by
 * code, which is the message number plus kCommandLineMessageBase, so a text can be found only
 * after the table has been registered.
 */
#include "hosts/cli/CommandLineMessages.h"

#include <array>
#include <iterator>
#include <mutex>

#include "fenucore/util/MessageLibrary.h"
#include "hosts/cli/CommandLineSystemLibrary.h"

namespace FENU_Command_Line {

namespace {

// The usage text of -help, one option per entry; trailing blanks are part
// of the text. %1 is the default global stack limit in MiB.
constexpr const char* kUsageText = R"USAGE(Fenu Command Line Interpreter
Usage: 
  to run a program:
    clfenu [<options>] <program-file-name> [<arguments>]

  to run inline source code:
    clfenu [<options>] -code "<source-code>" [-args <arguments>]

  to apply some tools:
    clfenu [<options>] [<program-or-library-file-name>]

where <options> is a space separated list that can contain 
the following options:

  Program arguments and environment:
    -code "<source-code>"
                  Specify the Fenu program code inline, as a part of the
                  command line. Quotes are strongly recommended.
    -args <args>  Specify Fenu program command line arguments.
                  Allowed only if inline source code is used.
    -dir:<app-directory>
                  Specify the application directory.
                  Default is the path of the program file, or '.'.
    -workdir:<working-directory>
                  Specify the working directory.
                  Default is program file path, or '.'.
    -libdir:<lib-directory>
                  Specify a library search directory.
    -lib:<name>:<file>
                  Load Fenu library <file> as parameterized library <name>.
    -env:<env-var-name>=<env-var-value>
                  Define an environment variable.

  Database access:
    -db:<database-driver>:<database-alias>
                  Specify the database driver and database alias.
    -db:<database-alias>
                  Specify the database alias.
    -dbdriver:<database-driver>
                  Specify the database driver.
    -user:<database-connection-username>:<password>
                  Specify the database user and password.
    -user:<database-connection-username>
                  Specify the database user.
    -pwd:<database-connection-password>
                  Specify the database user's password.

  Runtime options:
    -repeat:<n>   Run the program <n> times.
    -memory       Print the memory report.
    -timer        Measure execution time.
    -title:<a-title>
                  Set the title of the console window.
    -nocolors     Disable using terminal ANSI color codes.
    -wait         Wait for a key after execution.

  Optimization and evaluation mode options:
    -stack-std, -stdstack
                  Use standard stack.
    -stack-ext, -extstack
                  Use extendable stack (default).
    -stack-size:<n>
                  Initial stack size in KiB [0-1000000].
                  For extendable stack, the size of the first segment.
                  For standard stack, this is the stack size.
                  The default is 0, which means OS defined.
    -stack-blocksize:<n>
                  Single extendable stack block size in KiB [250-100000].
                  Only applies to extendable stack. The default is 1024KiB.
    -stack-limit:<n>
                  Total stack space limit for all threads together in MiB.
                  Only applies to extendable stack. Range is [0-100000].
                  The default is %1 MiB (at most a quarter of the memory);
                  0 means unlimited.
    -stack-threadlimit:<n>
                  Maximum permitted stack size in MiB [0-100000].
                  Only applies to extendable stack.
                  The default is 0, which means unlimited.
    -jit          JIT optimization [experimental].
    -jit-rebuild  JIT optimization with module rebuild [experimental].
    -jit-ast      JIT optimization on AST [experimental].
    -jit-aeg      JIT optimization on AEG [experimental].
    -dis-tailcalls  
                  Disable tail calls optimization.

  Parallelization options:
    -pd, -parallel-disable
                  Disable implicit parallelization (default).
    -pa, -parallel-auto
                  Enable implicit parallelization.
    -ps, -parallel
                  Suggest the implicit parallelization. Like auto,
                  but biased more towards parallelization.
    -pf, -parallel-force
                  Use parallelization wherever possible.

  Debugging and testing options:
    -debug        Use the debug mode.
    -silent-echo  Disable echo output.
    -silent       Disable all console output.
    -options      Print command line and configuration file options used.
    -msgs         Print the compilation messages.
    -segvcatch    Use `segvcatch` library to catch system signals.
    -nornd        Run without initialization of random number generator.
                  The same random number sequence is generated each time,
                  except when parallel functions are used.
    -short        Print only a short preview of the program result.

  Tools:
    -check        Check whether a program or library is correct.
    -checkdir     Check whether all programs in the current directory
                  are correct.
    -checkdir:<dir>
                  Check whether all programs in <dir> are correct.
    -checkapp     Check whether all programs in the current directory
                  and its subdirectories are correct.
    -checkapp:<dir>
                  Check whether all programs in the directory <dir> 
                  and its subdirectories are correct.
    -parserast    Print the abstract syntax tree generated by parser.
    -parsersrc    Print the source code generated from the AST
    -builderaeg   Print the abs. evaluation graph generated by the builder.
    -buildersrc   Print the 'meta' source code generated from the AEG.
    -doc:<format> Generate documentation based on the program comments.
                  Works for programs and Fenu libraries.
                  Formats include `markdown`, `text` and `text-colors`.
    -doc          Generate documentation. Default format is `text-colors`,
                  but if output is redirected, default is `markdown`.
    -create-ini-file 
                  Generates `fenu.ini` file in the working directory.
    -listlib      List the system library contents.
                  Binary libraries are excluded.
    -listlib:<w>  List the system library elements with names containing <w>,
                  or the content of a binary library with filename <w>.
        ? <w>     Same as `-listlib:<w>`.
        ?? <w>    Same as `-verbose -listlib:<w>`.

  Additional options:
    -help         Print this usage description.
    -version      Print version description.
    -verbose      Print more details on `-listlib`, `-version` and `-memory`.
)USAGE";

// The usage reminder printed after an error.
constexpr const char* kShortUsageText = R"USAGE(Fenu Command Line Interpreter usage syntax:
    clfenu [<options>] <program-file-name> [<arguments>]
    clfenu [<options>] -code "<source-code>" [-args <arguments>]
    clfenu -help
)USAGE";

// A row carries no language; kTable adds it when it copies the row, so a text is written down
// once.
struct MessageText {
  // Relative to kCommandLineMessageBase: the row with 13 is looked up as 10013.
  int32_t code;
  // Has to agree with the placeholders in the text: 1 for "Unknown option %1", 0 for the short
  // usage, which has none.
  uint32_t argumentCount;
  // Points to a string literal, which lives as long as the process, so the registered table may
  // keep the bare pointer.
  const char* text;
};

// The codes have to match CommandLineMessageNumber, because callers pass those enumerators to
// commandLineMessage. Number 2 is unused in both places, so a row's position is not its code: code
// 3 stands at index 1. A new message needs a row here and an enumerator in the header.
constexpr MessageText kMessages[] = {
    {1, 1, "Unknown option %1"},
    {3, 0, "Program filename missing!"},
    {4, 1, kUsageText},
    {5, 1, "ERROR:\n%1"},
    {6, 0, "Press enter to continue! ***"},
    {7, 0, "Application path not specified!"},
    {8, 1, "Library path not specified (%1)!"},
    {9, 1, "Environment variable not specified (%1)!"},
    {10, 0, "Different application paths specified!"},
    {11, 1, "Loader messages:\n%1"},
    {12, 0, kShortUsageText},
    {13, 0, "Database name not specified!"},
};

// Both languages have the English text.
constexpr auto kTable = [] {
  // The size follows the list: 12 rows in two languages make 24 entries, and an added row needs no
  // change here.
  std::array<kvu::MessageEntry, 2 * std::size(kMessages)> table{};
  std::size_t i = 0;
  // Language is the outer loop, so the English entries come first and the Serbian ones repeat the
  // same row order. Entries 0 and 12 both have code 1 and share one text pointer.
  for (uint8_t language : {kvu::kLanguageEnglish, kvu::kLanguageSerbian})
    for (const MessageText& m : kMessages) table[i++] = {language, m.code, m.argumentCount, m.text};
  return table;
}();

}  // namespace

// The once_flag makes repeated and concurrent calls register a single time; a second thread waits
// until the first has finished. The library receives a pointer into kTable, which has static
// storage, so that pointer stays good until the process ends.
void registerCommandLineMessages() {
  static std::once_flag once;
  std::call_once(once, [] { kvu::registerMessagesUntilExit(kCommandLineMessageBase, kTable.data(), kTable.size()); });
}

// Adds the base before asking the library, so kLibraryPathMissing, 8, is fetched as 10008. Callers
// pass the bare number and must not add the base themselves. Nothing is registered here: without a
// preceding registration the library does not have these texts. Arguments left out are passed on
// as null pointers.
kvu::kvuStdString commandLineMessage(int32_t n, const char* a1, const char* a2, const char* a3, const char* a4,
                                     const char* a5, const char* a6) {
  return kvu::MessageLibrary::instance().getMessage(kCommandLineMessageBase + n, a1, a2, a3, a4, a5, a6);
}

// Nothing is registered or created at this point. The result carries two function pointers for the
// start-up code to call: the creator of the library for the class CommandLine, and the
// registration of the message table. The latter may be called more than once, thanks to its
// once_flag.
FENU_Libraries::HostAdditions commandLineHostAdditions() {
  FENU_Libraries::HostAdditions additions;
  additions.creators.push_back({FENU_Libraries::LibraryClass::CommandLine, &CommandLineSystemLibrary::create});
  additions.registerMessages = &registerCommandLineMessages;
  return additions;
}

// Has to run before the first CommandLineOptions is built, since a parse error there already
// fetches its text with commandLineMessage.
void initCommandLineHost() { FENU_Libraries::initHost(FENU_Libraries::HostKind::CommandLine, commandLineHostAdditions()); }

}  // namespace FENU_Command_Line
