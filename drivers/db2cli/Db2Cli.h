#pragma once

// Our DB2 call-level interface for dbxDb2v11: the standard calls of the
// interface, passed on to the ODBC driver manager (unixODBC), plus what the
// driver uses of DB2 beyond them: its statement and column attributes and
// large-object locators, which are emulated here (see Db2Cli.cpp).
// Handle types, return codes and the standard constants are those of the
// ODBC headers.
#include <sql.h>
#include <sqlext.h>

#include "drivers/db2cli/Db2CliStore.h"

namespace cli {

// DB2's codes beyond the standard ones.
constexpr SQLSMALLINT kCliBlob = -98;           // SQL type of a BLOB
constexpr SQLSMALLINT kCliClob = -99;           // SQL type of a CLOB
constexpr SQLSMALLINT kCliBlobLocator = 31;     // C and SQL type of a BLOB locator
constexpr SQLSMALLINT kCliClobLocator = 41;     // C and SQL type of a CLOB locator
constexpr SQLINTEGER kCliDeferredPrepare = 1277;  // statement attribute
constexpr SQLINTEGER kCliEarlyClose = 1268;       // statement attribute
constexpr SQLUSMALLINT kCliDistinctTypeAttribute = 1250;  // column attribute: the distinct type's name

SQLRETURN SQLAllocHandle(SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                     SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT cType,
                           SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                           SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN SQLCloseCursor(SQLHSTMT statement);
SQLRETURN SQLColAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                          SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
SQLRETURN SQLConnect(SQLHDBC connection, SQLCHAR* server, SQLSMALLINT serverLength, SQLCHAR* user,
                     SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength);
SQLRETURN SQLDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                         SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                         SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
SQLRETURN SQLDescribeParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                           SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
SQLRETURN SQLDisconnect(SQLHDBC connection);
SQLRETURN SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length);
SQLRETURN SQLExecute(SQLHSTMT statement);
SQLRETURN SQLFetch(SQLHSTMT statement);
SQLRETURN SQLFreeHandle(SQLSMALLINT handleType, SQLHANDLE handle);
SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option);
SQLRETURN SQLGetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                            SQLINTEGER* length);
SQLRETURN SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                     SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                        SQLINTEGER* nativeError, SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* length);
SQLRETURN SQLGetInfo(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                     SQLSMALLINT* length);
SQLRETURN SQLNumParams(SQLHSTMT statement, SQLSMALLINT* count);
SQLRETURN SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count);
SQLRETURN SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length);
SQLRETURN SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN SQLSetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);

// The locators: the length of a locator's value, a piece of it (from the
// 1-based position from, forLength bytes, into buffer, NUL-ended for a
// character target that has room), and the one-parameter binding that
// "FREE LOCATOR ?" frees.
SQLRETURN SQLGetLength(SQLHSTMT statement, SQLSMALLINT locatorCType, SQLINTEGER locator, SQLLEN* length,
                       SQLLEN* indicator);
SQLRETURN SQLGetSubString(SQLHSTMT statement, SQLSMALLINT locatorCType, SQLINTEGER locator, SQLUINTEGER from,
                          SQLUINTEGER forLength, SQLSMALLINT targetCType, SQLPOINTER buffer, SQLLEN bufferLength,
                          SQLLEN* length, SQLLEN* indicator);
SQLRETURN SQLSetParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                      SQLULEN precision, SQLSMALLINT scale, SQLPOINTER value, SQLLEN* indicator);

}  // namespace cli
