/*
 * Makes the console, command-line and child-program functions available to Fenu programs. create
 * passes registerFunctions to the evaluator, which thereby fills the library; each registration
 * ties a Fenu name to a type, a help text and the class that carries the function out. The types
 * are prepared first and shared between functions of the same shape. The behaviour itself lives in
 * the registered classes, so this is the place for names, types and help.
 */
#include "hosts/cli/CommandLineSystemLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/TypeConstants.h"
#include "hosts/cli/ChildPrograms.h"
#include "hosts/cli/ConsoleFunctions.h"
#include "hosts/cli/ProgramFunctions.h"

namespace FENU_Command_Line {

// The display name comes from the shared table of library classes, so it is not spelled out a
// second time here.
const char* CommandLineSystemLibrary::name() const {
  return FENU_Libraries::libraryDisplayName(FENU_Libraries::LibraryClass::CommandLine);
}

// Only the address of registerFunctions is passed on; a new function needs no change here, just a
// registration below.
FENU_Evaluator::LowLevelLibrary* CommandLineSystemLibrary::create() {
  return FENU_Evaluator::createLibrary<CommandLineSystemLibrary>(&CommandLineSystemLibrary::registerFunctions);
}

// The registered names are what Fenu programs write, so renaming one breaks the programs that use
// it. A type has to agree with the arguments its class expects, since the two are only brought
// together here.
void CommandLineSystemLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  using FENU_Evaluator::typeFromSignature;
  // Common types such as stringToString come from here; the statics below are those this library
  // builds for itself, parsed once at the first call and reused afterwards.
  const FENU_Libraries::TypeConstants& types = FENU_Libraries::typeConstants();
  // The same '1 on both sides means that the result has the argument's type, so an echo can be
  // wrapped round an expression without changing the type of what surrounds it.
  static const DataType identityType = typeFromSignature("('1 -> '1)");
  // The value comes first and the text second, and the value is the result: echoTxt(5, "five")
  // writes five and gives 5.
  static const DataType valueAndTextType = typeFromSignature("('1 * String -> '1)");
  // The function takes the same '1 as the value, so it can be applied to that value to get the
  // text.
  static const DataType valueAndFunctionType = typeFromSignature("('1 * ('1 -> String) -> '1)");
  // Nothing before the arrow: the function takes no arguments.
  static const DataType toBoolType = typeFromSignature("(-> Bool)");
  static const DataType argumentType = typeFromSignature("(Integer->String)");
  static const DataType argumentsType = typeFromSignature("(->List[String])");
  static const DataType argumentCountType = typeFromSignature("(->Integer)");
  // Shaped like the echo types, with an Integer in place of the text, so an exit code can be set
  // in passing while a value is returned.
  static const DataType exitCodeType = typeFromSignature("('1 * Integer -> '1)");
  // Serves both cmdFenu and cmdFenuSrc. The first String is a file for one and source text for the
  // other, and the type cannot tell them apart.
  static const DataType runType = typeFromSignature("(String * List[String] -> String)");
  // A record of options takes the place of the argument list.
  static const DataType runWithOptionsType = typeFromSignature("(String * RecordX[]['1] -> String)");

  // This name is for expressions; the one with "_fnc_" that follows is the counterpart for
  // functions. Both have the same type but separate classes, so a change in behaviour usually
  // concerns the two together.
  library.registerFunction<sopEchoOff_Exp>("echoOff", identityType,
                                           "Disables console output for the expression.\n"
                                           "Only the `input` function can print the prompt.");
  library.registerFunction<sopEchoOff_Fn>("__echoOff_fnc_", identityType,
                                          "Disables console output for the function.\n"
                                          "Only the `input` function can print the prompt.");
  // Stricter than echoOff: there the prompt of `input` still appears, here even that is
  // suppressed. This pair is again split into expression and function.
  library.registerFunction<sopEchoSilent_Exp>("echoSilent", identityType,
                                              "Completely disables console output for the expression.\n"
                                              "Even the `input` function cannot print a prompt.");
  library.registerFunction<sopEchoSilent_Fn>("__echoSilent_fnc_", identityType,
                                             "Completely disables console output for the function.\n"
                                             "Even the `input` function cannot print a prompt.");
  library.registerFunction<sopInteractionInput>("input", types.stringToString,
                                                "Write a string to the console, wait for input and return it.");
  // The equation in the help text is the contract with echoTxt: the two should write the same for
  // the text of x, so a change to one has to keep the other in step.
  library.registerFunction<sopEcho>("echo", identityType,
                                    "Write the argument's string representation to the console\n"
                                    "and return the argument:\n"
                                    "  echo(x) == echoTxt( x, x.asString() )");
  // Has a class of its own rather than going through echo; the only difference promised is the
  // newline after the text.
  library.registerFunction<sopEchoLn>("echoLn", identityType,
                                      "Write the argument's string representation and new line to the console\n"
                                      "and return the argument:\n"
                                      "  echoLn(x) == echoTxt( x, x.asString() + '\\n' )");
  library.registerFunction<sopEchoTxt>("echoTxt", valueAndTextType,
                                       "Writes the second argument to the console and return the first argument.");
  library.registerFunction<sopEchoTxtLn>("echoTxtLn", valueAndTextType,
                                         "Writes the second argument and new line to the console\n"
                                         "and return the first argument.");
  // Saves the caller from naming the value twice: the text is made from the value that is also
  // returned.
  library.registerFunction<sopEchoFn>("echoFn", valueAndFunctionType,
                                      "Apply the function to the 1st arg. and write the result to the console:\n"
                                      "  echoFn( x, fn ) == echoTxt( x, fn(x) )");
  library.registerFunction<sopEchoFnLn>("echoFnLn", valueAndFunctionType,
                                        "Apply the function to the 1st arg. and write the result to the console:\n"
                                        "  echoFn( x, fn ) == echoTxtLn( x, fn(x) )");
  // Has the same type as echoTxt, so a value has to come back even on a terminal without control
  // codes, where the text is not written.
  library.registerFunction<sopEchoCtrl>("echoCtrl", valueAndTextType,
                                        "Writes the second argument to the console and return the first argument,\n"
                                        "but only if the console terminal supports controls codes.");
  // Lets a program ask beforehand, where echoCtrl makes the same decision for a single text.
  library.registerFunction<sopConsoleSupportsControlCodes>("conSupportsCtrlCodes", toBoolType,
                                                           "Checks whether console output supports control codes.");
  // Still registered so that older programs keep working. It has its own class because it takes a
  // single text and returns it, unlike echoTxt.
  library.registerFunction<sopCmdPrint>("cmdPrint", types.stringToString,
                                        "Write a string to the console and return the same string.\n"
                                        "[Deprecated. Use `echo`.]");
  // A second name for the class behind echoTxt, so a change to that class shows under both names.
  library.registerFunction<sopEchoTxt>("cmdEcho", valueAndTextType,
                                       "Echo 2nd argument to the console and return the 1st argument.\n"
                                       "[Deprecated. Use `echoTxt`.]");
  // The name under which the prefix operator $ is registered. Argument 0 is the program file or
  // the inline source, so $1 is the first argument meant for the program: for a file run with a
  // and b, $1 is a.
  library.registerFunction<sopCommandLineArg>("__operator_un_pre_$", argumentType,
                                              "Returns a command line argument:\n"
                                              "  $1 = cmdLineArgs()[1]");
  // Gives the whole list that $ picks from, with the program itself at index 0.
  library.registerFunction<sopCommandLineArgs>("cmdLineArgs", argumentsType,
                                               "Returns a list of command line arguments.");
  library.registerFunction<sopCommandLineArgsCount>("cmdLineArgsCount", argumentCountType,
                                                    "Returns a number of command line arguments.");
  // The runner passes on only codes from 0 to 255: 3 ends the process with 3, while 300 ends it
  // with 255. A failed run gives 255 whatever was set here.
  library.registerFunction<sopCmdSetExitCode>("cmdSetExitCode", exitCodeType,
                                              "Set program exit code to second argument and return the first one.");
  // Differs from cmdExecute below in what is shown meanwhile: all output here, a single line
  // there. Both return the entire output and have the same type.
  library.registerFunction<sopCmdShellExecute>("cmdShellExecute", types.stringToString,
                                               "Execute the command in the active console. Shows all outputs\n"
                                               "and supports the input. Returns the entire output as a result.");
  library.registerFunction<sopCmdExecute>("cmdExecute", types.stringToString,
                                          "Execute the command in the active console. Shows single-line output\n"
                                          "and supports the input. Returns the entire output as a result.");
  // The status is kept in the session, which starts it at 0; shell commands and child runs write
  // it, so a later one replaces the value of an earlier one.
  library.registerFunction<sopCmdLastShellError>("cmdLastError", types.toInt,
                                                 "Get integer code of last command status.");
  // Arguments go to the child program only and cannot set interpreter options.
  library.registerFunction<sopCmdRunFenu>("cmdFenu", runType,
                                          "Run Fenu program file in a command line shell with given arguments\n"
                                          "and return the result. All arguments are passed to Fenu program. \n"
                                          "No arguments apply to interpreter. \n"
                                          "The output is redirected to the caller's output stream.");
  // The counterpart of cmdFenu for source text, with the same type and the same rules for
  // arguments and output.
  library.registerFunction<sopCmdRunFenuSrc>("cmdFenuSrc", runType,
                                             "Run Fenu program source in a command line shell with given arguments\n"
                                             "and return the result. All arguments are passed to Fenu program. \n"
                                             "No arguments apply to interpreter. \n"
                                             "The output is redirected to the caller's output stream.");
  // The form to use when the child's output should go elsewhere. "*null*" has to be spelled
  // exactly as openOutputStream compares it, or it would be taken for a file name.
  library.registerFunction<sopCmdRunFenu_WithOptions>(
      "cmdFenuX", runWithOptionsType,
      "Run Fenu program file in a command line shell with given options \n"
      "and return the result. Options are specified as a record:\n"
      "`cmdLineArgs` - the list of command line arguments to pass \n"
      "                to the program (`List[String]`);\n"
      "`coutFile` - the full filename of the output redirection file;\n"
      "             if '*null*' is specified, output is discarded;\n"
      "             if empty string is specified (default), \n"
      "             the caller's output stream is used .");
}

}  // namespace FENU_Command_Line
