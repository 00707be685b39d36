#pragma once

#include <string>

#include "drivers/cli/CliCalls.h"

// The qualified name of an operation of this build's namespace, for the
// "EXCEPTION AT: " lines.
#define FENU_CLI_STRINGIFY2(x) #x
#define FENU_CLI_STRINGIFY(x) FENU_CLI_STRINGIFY2(x)
#define FENU_CLI_QUALIFIED(name) FENU_CLI_STRINGIFY(FENU_CLI_NAMESPACE) "::" name

// The checks every call-level-interface call goes through.
namespace FENU_CLI_NAMESPACE {

// Returns for SQL_SUCCESS, SQL_SUCCESS_WITH_INFO and SQL_NO_DATA; otherwise
// raises 3012 (sub-code 1) with the call's diagnosticsText.
void checkOdbcE_fn(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
// The same for the connection-mode attributes, the disconnect and the
// handle releases (the log line names this check).
void checkOdbcSE(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
// True for the three success codes (errorText emptied); otherwise the call's
// diagnosticsText goes into errorText. Raises nothing.
bool isCliSuccess(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string& errorText);
// "[0] Return code <rc> [<name>]", then one line per diagnostic record:
// "[n] SQLSTATE=<state> SQLCODE=<native error> : <message>".
std::string diagnosticsText(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
// The SQLSTATE of the first diagnostic record; "" for the success codes.
std::string firstSqlState(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);

}  // namespace FENU_CLI_NAMESPACE
