#pragma once

// The call-level-interface functions the CLI drivers call, all through the
// namespace cli, so that a build over another call-level interface swaps
// this header's namespace and nothing else. dbxOdbc: the ODBC driver
// manager (unixODBC), linked by name; dbxDb2v11 (FENU_CLI_DB2): our DB2
// call-level-interface layer, drivers/db2cli. Constants and handle types
// are the interface's standard ones.
#if defined(FENU_CLI_DB2)
#include "drivers/db2cli/Db2Cli.h"
#else
#include <sql.h>
#include <sqlext.h>

namespace cli {

using ::SQLAllocHandle;
using ::SQLBindCol;
using ::SQLBindParameter;
using ::SQLCloseCursor;
using ::SQLConnect;
using ::SQLDescribeCol;
using ::SQLDescribeParam;
using ::SQLDisconnect;
using ::SQLEndTran;
using ::SQLExecDirect;
using ::SQLExecute;
using ::SQLFetch;
using ::SQLFreeHandle;
using ::SQLFreeStmt;
using ::SQLGetConnectAttr;
using ::SQLGetData;
using ::SQLGetDiagRec;
using ::SQLGetInfo;
using ::SQLNumParams;
using ::SQLNumResultCols;
using ::SQLPrepare;
using ::SQLSetConnectAttr;
using ::SQLSetEnvAttr;

}  // namespace cli
#endif
