/*
 * Feeds every return code in a table, plus one outside the known set, to the diagnostic helpers
 * with a null environment handle, and checks the text, the SQLSTATE, the success verdict and
 * whether a check throws.
 */
#include <string>

#include <gtest/gtest.h>

#include "drivers/cli/CliChecks.h"
#include "fenucore/util/Exception.h"

namespace {

using namespace FENU_ODBC_DB_Interface;

// A call that left no diagnostic record (here: none can be read through a
// null handle) is told by its first line alone.
TEST(CliChecks, WithoutRecordsTheTextIsTheReturnCodeLine) {
  const struct {
    SQLRETURN rc;
    const char* text;
  } cases[] = {
      {SQL_SUCCESS, "[0] Return code 0 [SQL_SUCCESS]"},
      {SQL_SUCCESS_WITH_INFO, "[0] Return code 1 [SQL_SUCCESS_WITH_INFO]"},
      {SQL_STILL_EXECUTING, "[0] Return code 2 [SQL_STILL_EXECUTING]"},
      {SQL_NEED_DATA, "[0] Return code 99 [SQL_NEED_DATA]"},
      {SQL_NO_DATA, "[0] Return code 100 [SQL_NO_DATA]"},
      {SQL_ERROR, "[0] Return code -1 [SQL_ERROR]"},
      {SQL_INVALID_HANDLE, "[0] Return code -2 [SQL_INVALID_HANDLE]"},
      {7, "[0] Return code 7 [Unknown]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rc);
    EXPECT_EQ(diagnosticsText(c.rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE), c.text);
    EXPECT_EQ(firstSqlState(c.rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE), "");
    // Starts non-empty, so a success case passes only if isCliSuccess clears the text rather than
    // leaving it alone.
    std::string error = "stale";
    // SQL_NO_DATA counts as success, since it only marks the end of rows; SQL_STILL_EXECUTING and
    // SQL_NEED_DATA count as failures although their codes are positive.
    const bool success = c.rc == SQL_SUCCESS || c.rc == SQL_SUCCESS_WITH_INFO || c.rc == SQL_NO_DATA;
    EXPECT_EQ(isCliSuccess(c.rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE, error), success);
    EXPECT_EQ(error, success ? "" : c.text);
    if (success) {
      EXPECT_NO_THROW(checkOdbcE_fn(c.rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE));
    } else {
      EXPECT_THROW(checkOdbcSE(c.rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE), kvu::Exception);
    }
  }
}

}  // namespace
