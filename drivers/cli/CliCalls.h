#pragma once

// The call-level-interface functions the CLI drivers call, all through the
// namespace cli, so that a build over another call-level interface swaps
// this header's namespace and nothing else. dbxOdbc: the ODBC driver
// manager (unixODBC), linked by name. Constants and handle types are the
// interface's standard ones.
#include <sql.h>
#include <sqlext.h>

namespace cli {

using ::SQLAllocHandle;
using ::SQLCloseCursor;
using ::SQLConnect;
using ::SQLDisconnect;
using ::SQLEndTran;
using ::SQLExecDirect;
using ::SQLExecute;
using ::SQLFreeHandle;
using ::SQLGetConnectAttr;
using ::SQLGetDiagRec;
using ::SQLGetInfo;
using ::SQLPrepare;
using ::SQLSetConnectAttr;
using ::SQLSetEnvAttr;

}  // namespace cli
