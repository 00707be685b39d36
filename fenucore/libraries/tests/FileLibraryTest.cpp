// The File library through the catalog: its registrations, and the error
// list, which belongs to the active thread context of the service runtime.
#include "fenucore/libraries/file/FileFunctionLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "fenucore/evaluator/EvaluatorJob.h"
#include "fenucore/interpreter/tests/support/TestRuntimeService.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/file/FileFunctions.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/libraries/tests/LibraryRows.h"

namespace {

using namespace fenu_test;

// The library is built on its own, without a service or catalog, so this checks the declarations
// and runs no file function.
TEST(FileLibrary, RegistersItsFunctionsWithTheirTypesAndHelp) {
  // create() returns a bare pointer; the unique_ptr takes it over and deletes the library when the
  // test ends.
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library(FENU_Libraries::FileFunctionLibrary::create());
  EXPECT_STREQ(library->name(), "File Library");
  // Four write functions share this type. fileWrite and fileWriteTo differ just in which String is
  // the file name, which the type cannot show, so the help text carries the argument order.
  const char* const s2s = "( String * String -> String )";
  const char* const s2b = "( String -> Bool )";
  // expectLibraryRows also compares the number of entries with the number of rows, so a function
  // added to the library fails here until it gets a row. Help texts must match to the character,
  // line breaks included.
  const LibraryRow rows[] = {
      {"fileLastError", "( -> Bool )", "Checks if last file op. produced errors."},
      {"fileLastErrorMsg", "( -> String )", "Returns last file op. error message, or empty string otherwise."},
      {"fileErrorsReset", "( -> Bool )", "Clears all detected error messages."},
      {"fileErrors", "( -> Bool )", "Checks if some errors were detected since last reset."},
      {"fileErrorsMsgs", "( -> List[String] )", "Returns the list of all detected file op. error messages."},
      {"fileRead", "( String -> String )", "Reads entire file to a string."},
      {"fileReadPart", "( String * Int * Int -> String )",
       "Reads a part of the file, from given 0-based position \nand with given length in bytes: \n"
       "  fileReadPart( fname, pos, bytelen )"},
      {"fileWrite", s2s, "Writes string to a file and truncates old content: \n  fileWrite( fname, content )"},
      {"fileWriteTo", s2s, "Writes string to a file and truncates old content: \n  fileWriteTo( content, fname )"},
      {"fileWriteAppend", s2s,
       "Writes string to a file by appending to the file end. \n  fileWriteAppend( fname, content )"},
      {"fileWriteAppendTo", s2s,
       "Writes string to a file by appending to the file end. \n  fileWriteAppendTo( content, fname )"},
      {"fileTruncate", s2b, "Truncates a file. \nReturns false if truncate fails or file does not exist."},
      {"fileDelete", s2b, "Deletes a file."},
      {"fileExists", s2b, "Checks whether a file with the given name exists."},
      {"dirExists", s2b, "Checks whether a directory with the given name exists."},
      {"fileOrDirExists", s2b, "Checks whether a file or a directory with the given name exists."},
      {"dirSubdirs", "( String -> List[String] )", "Returns the list of subdirs that fulfill the given filter."},
      {"dirFiles", "( String -> List[String] )", "Returns the list of files that fulfill the given filter."},
      {"fileSize", "( String -> Int )", "Returns the file size."},
      {"dirCreate", s2b, "Creates a directory."},
      {"dirDelete", s2b, "Deletes a directory, if it is empty"},
      {"fileNewTempName", "( -> String )", "Generates a new temporary file name."},
  };
  // Every function reads the file system afresh: none is kept across runs.
  expectLibraryRows(*library, rows, true);
}

// A fileDelete of a path that cannot exist, ready to run.
EvCell* failingDelete(const FENU_Evaluator::ServiceInterface& service) {
  // The name and the signature together select the implementation. The cell comes back
  // unevaluated: the delete runs when a caller asks for its value, in whatever thread context is
  // active then. Callers hold it in a Root.
  EvCell* cell = service.libraries().catalog().newFunctionCell("fileDelete", signature("( String -> Bool )"));
  return CoreContext::fill(cell, {text("/nonexistent-fenu-dir/f")});
}

// The same failing delete runs first as a job and then directly, and the program's error list is
// read after each run to see which of them wrote to it.
TEST(FileLibrary, AJobRecordsInItsOwnThreadContext) {
  std::shared_ptr<RuntimeTestService> service = RuntimeTestService::create(nullptr, {}, 2);
  // Gives this thread an active context; currentFileErrorList() below throws without one.
  ActiveRuntimeProgram active(service);
  Root job(failingDelete(*service));
  FENU_Evaluator::EvaluationJobResult result;
  FENU_Evaluator::runEvaluationJob(*service, result, *job, {});
  // A failed delete is an ordinary false result, not a raised error, so the job must still deliver
  // a cell. The assertion stops the test before a null pointer is wrapped and read.
  ASSERT_NE(result.result, nullptr) << result.errorText.str();
  // The job hands its result over as a bare pointer, and this Root takes charge of it.
  Root value(result.result);
  EXPECT_FALSE(value->asBool());
  // The job's failure was recorded in the job's list, gone with the job.
  const FENU_Service::FileErrorList& program = FENU_Libraries::currentFileErrorList();
  // The reference stays bound to the program's list, so the direct delete below shows up through
  // it without fetching the list again.
  EXPECT_TRUE(program.messages.empty());
  EXPECT_FALSE(program.lastOperationFailed);

  // This time no job is involved: asBool() evaluates the delete in the program's own context, and
  // the list grows from zero messages to one.
  Root here(failingDelete(*service));
  EXPECT_FALSE(here->asBool());
  // Must hold before messages[0] is read.
  ASSERT_EQ(program.messages.size(), 1u);
  EXPECT_EQ(program.messages[0].str(), "Cannot delete file: /nonexistent-fenu-dir/f!");
  EXPECT_TRUE(program.lastOperationFailed);
}

TEST(FileLibrary, NeedsAThreadContextOfTheServiceRuntime) {
  // No context of any kind exists yet at this point.
  EXPECT_THROW(FENU_Libraries::currentFileErrorList(), std::logic_error);
  CoreContext context;
  // A CoreContext can evaluate cells but does not supply an error list, so the lookup still
  // throws.
  EXPECT_THROW(FENU_Libraries::currentFileErrorList(), std::logic_error);
  Root call(context.call("fileExists", "( String -> Bool )", {text("/")}));
  // Tests record nothing and need no list.
  EXPECT_FALSE(call->asBool());
  // The size of a directory is a failure to be recorded. With no list to record it in, the
  // evaluation raises logic_error instead of returning a number.
  Root recording(context.call("fileSize", "( String -> Int )", {text("/")}));
  EXPECT_THROW(recording->asInt(), std::logic_error);
}

}  // namespace
