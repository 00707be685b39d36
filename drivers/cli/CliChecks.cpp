/*
 * Sorts the return codes of call-level-interface calls into success and failure, and turns a
 * failure into a text, an SQLSTATE or a raised driver error. One shared test decides what counts
 * as success, and the handle's diagnostic records are read only when it says no. The records
 * describe the latest call on a handle, so a check has to run before the next call on that handle.
 */
#include "drivers/cli/CliChecks.h"

#include <cstdio>

#include "drivers/common/DbException.h"
#include "drivers/common/DriverMessages.h"

namespace FENU_CLI_NAMESPACE {

namespace {

// The end of a result set, SQL_NO_DATA, passes as success, so a caller that fetches has to compare
// the code itself. SQL_NEED_DATA and SQL_STILL_EXECUTING count as failures.
bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA; }

const char* returnCodeName(SQLRETURN rc) {
  switch (rc) {
    case SQL_SUCCESS: return "SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return "SQL_SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING: return "SQL_STILL_EXECUTING";
    case SQL_NEED_DATA: return "SQL_NEED_DATA";
    case SQL_NO_DATA: return "SQL_NO_DATA";
    case SQL_ERROR: return "SQL_ERROR";
    case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
    default: return "Unknown";
  }
}

// The raise point is handed in so that the log names the public check and not this helper.
[[noreturn]] void raiseCliFailure(const FENU_DB_Driver::RaisePoint& at, SQLRETURN rc, SQLSMALLINT handleType,
                                  SQLHANDLE handle) {
  const std::string text = diagnosticsText(rc, handleType, handle);
  FENU_DB_Driver::raiseDriverFailure(at, FENU_DB_Driver::kDatabaseError, FENU_DB_Driver::kCliFailure, text.c_str());
}

}  // namespace

void checkOdbcE_fn(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (!succeeded(rc)) raiseCliFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("checkOdbcE_fn")), rc, handleType, handle);
}

void checkOdbcSE(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (!succeeded(rc)) raiseCliFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("checkOdbcSE")), rc, handleType, handle);
}

bool isCliSuccess(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string& errorText) {
  if (succeeded(rc)) {
    errorText.clear();
    return true;
  }
  errorText = diagnosticsText(rc, handleType, handle);
  return false;
}

std::string diagnosticsText(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  char line[64];
  // This line needs no diagnostic record, so even an invalid handle yields a text: -2 gives "[0]
  // Return code -2 [SQL_INVALID_HANDLE]".
  std::snprintf(line, sizeof line, "[0] Return code %d [%s]", static_cast<int>(rc), returnCodeName(rc));
  std::string text = line;
  // Records are numbered from 1 and read one by one until none is left or the read itself fails.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN got =
        cli::SQLGetDiagRec(handleType, handle, record, state, &nativeError, message, sizeof message, &length);
    if (got == SQL_NO_DATA || got < 0) break;
    std::snprintf(line, sizeof line, "\n[%d] SQLSTATE=%.6s SQLCODE=%d : ", static_cast<int>(record),
                  reinterpret_cast<const char*>(state), static_cast<int>(nativeError));
    text += line;
    // A longer message arrives cut to the buffer, always ended by a NUL.
    message[sizeof message - 1] = '\0';
    text += reinterpret_cast<const char*>(message);
  }
  return text;
}

std::string firstSqlState(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (succeeded(rc)) return std::string();
  SQLCHAR state[6] = {};
  SQLINTEGER nativeError = 0;
  // Only the state is wanted. A message cut to this one byte is reported as SQL_SUCCESS_WITH_INFO,
  // which passes the test below.
  SQLCHAR message[1] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN got =
      cli::SQLGetDiagRec(handleType, handle, 1, state, &nativeError, message, sizeof message, &length);
  // An empty result can therefore also mean a failure that left no readable record.
  if (got == SQL_NO_DATA || got < 0) return std::string();
  return std::string(reinterpret_cast<const char*>(state), 5);
}

}  // namespace FENU_CLI_NAMESPACE
