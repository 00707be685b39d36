/*
 * Binds the names of the file and directory functions to their cell classes, with signatures and
 * help texts, through the callback that create gives to createLibrary. The registered functions
 * share one error list in the thread context: a recording function clears the last-failure flag
 * when it starts its work and adds a message when it fails. The error queries read that list
 * afterwards, so a script has to ask before its next recording call.
 */
#include "fenucore/libraries/file/FileFunctionLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/file/FileFunctions.h"

namespace FENU_Libraries {

const char* FileFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::File); }

FENU_Evaluator::LowLevelLibrary* FileFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<FileFunctionLibrary>(
      [](FileFunctionLibrary& library) { registerFunctions(library); });
}

void FileFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  using FENU_Evaluator::typeFromSignature;
  static const DataType toStrings = typeFromSignature("( -> List[String] )");
  static const DataType readPart = typeFromSignature("( String * Int * Int -> String )");
  // Serves all four write functions. Name and content are both strings, so swapped arguments pass
  // the type check and the content would be taken as the path.
  static const DataType write = typeFromSignature("( String * String -> String )");
  static const DataType stringToBool = typeFromSignature("( String -> Bool )");
  static const DataType stringToStrings = typeFromSignature("( String -> List[String] )");
  static const DataType stringToInt = typeFromSignature("( String -> Int )");
  const TypeConstants& types = typeConstants();

  library.registerFunction<sopFileLastError>("fileLastError", types.toBool, "Checks if last file op. produced errors.");
  library.registerFunction<sopFileLastErrorMsg>("fileLastErrorMsg", types.toString,
                                                "Returns last file op. error message, or empty string otherwise.");
  library.registerFunction<sopFileResetErrors>("fileErrorsReset", types.toBool, "Clears all detected error messages.");
  // Looks at the whole list, not the last-failure flag, so a failure stays visible here after a
  // later operation has succeeded.
  library.registerFunction<sopFileErrors>("fileErrors", types.toBool,
                                          "Checks if some errors were detected since last reset.");
  library.registerFunction<sopFileErrorMsgs>("fileErrorsMsgs", toStrings,
                                             "Returns the list of all detected file op. error messages.");
  // A file that cannot be opened gives an empty string, just as an empty file does; fileLastError
  // tells the two apart.
  library.registerFunction<sopFileRead>("fileRead", types.stringToString, "Reads entire file to a string.");
  // A negative position counts from the end, and the length is cut at the end of the file: with 10
  // bytes, position -3 and length 5, reading starts at 7 and returns 3 bytes.
  library.registerFunction<sopFileReadPart>("fileReadPart", readPart,
                                            "Reads a part of the file, from given 0-based position \n"
                                            "and with given length in bytes: \n"
                                            "  fileReadPart( fname, pos, bytelen )");
  library.registerFunction<sopFileWrite>("fileWrite", write,
                                         "Writes string to a file and truncates old content: \n"
                                         "  fileWrite( fname, content )");
  // Same work as fileWrite with the arguments exchanged; the content is also evaluated before the
  // name, following the order of the call.
  library.registerFunction<sopFileWriteTo>("fileWriteTo", write,
                                           "Writes string to a file and truncates old content: \n"
                                           "  fileWriteTo( content, fname )");
  // Empty content returns before the file is opened, so it does not create a file that is absent.
  library.registerFunction<sopFileWriteAppend>("fileWriteAppend", write,
                                               "Writes string to a file by appending to the file end. \n"
                                               "  fileWriteAppend( fname, content )");
  library.registerFunction<sopFileWriteAppendTo>("fileWriteAppendTo", write,
                                                 "Writes string to a file by appending to the file end. \n"
                                                 "  fileWriteAppendTo( content, fname )");
  library.registerFunction<sopFileTruncate>("fileTruncate", stringToBool,
                                            "Truncates a file. \n"
                                            "Returns false if truncate fails or file does not exist.");
  library.registerFunction<sopFileDelete>("fileDelete", stringToBool, "Deletes a file.");
  // This test and the two after it leave the error list alone, so fileLastError still reports the
  // file operation before them.
  library.registerFunction<sopFileExists>("fileExists", stringToBool,
                                          "Checks whether a file with the given name exists.");
  library.registerFunction<sopDirExists>("dirExists", stringToBool,
                                         "Checks whether a directory with the given name exists.");
  library.registerFunction<sopFileOrDirExists>("fileOrDirExists", stringToBool,
                                               "Checks whether a file or a directory with the given name exists.");
  // Shares its listing code with dirFiles, which differs by one flag; a name holding a zero byte
  // gives an empty list and no message.
  library.registerFunction<sopDirSubdirs>("dirSubdirs", stringToStrings,
                                          "Returns the list of subdirs that fulfill the given filter.");
  library.registerFunction<sopDirFiles>("dirFiles", stringToStrings,
                                        "Returns the list of files that fulfill the given filter.");
  // Returns 0 on failure as well as for an empty file; only the failure records a message.
  library.registerFunction<sopFileSize>("fileSize", stringToInt, "Returns the file size.");
  library.registerFunction<sopDirCreate>("dirCreate", stringToBool, "Creates a directory.");
  library.registerFunction<sopDirDelete>("dirDelete", stringToBool, "Deletes a directory, if it is empty");
  library.registerFunction<sopFileNewTempName>("fileNewTempName", types.toString,
                                               "Generates a new temporary file name.");
}

}  // namespace FENU_Libraries
