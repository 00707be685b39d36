/*
 * Opens, configures and closes one database connection and keeps account of the statements and
 * cursors on it. Opening allocates the environment and then the connection, sets the modes,
 * connects, sets the modes again and, for a read-only connection, tells known database systems to
 * refuse writes. Each new query's statement enters a map, and its handle also a set while its
 * cursor is open. Closing uses both to release the statements before it disconnects, and a
 * read-only connection uses the set to see when its read transaction can end.
 */
#include "drivers/cli/CliConnection.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "drivers/cli/CliChecks.h"
#include "drivers/cli/CliQuery.h"
#include "drivers/common/DbException.h"
#include "drivers/common/DriverMessages.h"

namespace FENU_CLI_NAMESPACE {

namespace {

using FENU_DB_Driver::raiseDriverFailure;

// The value of key; a missing key raises code (sub-code 3).
const std::string& required(const FENU_DB_Driver::SessionParameters& parameters, const char* key, int code) {
  // Only a missing key raises; an empty value is returned like any other. The reference points
  // into parameters and is good only as long as that entry.
  const auto found = parameters.find(key);
  if (found == parameters.end())
    raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcDbConnection::OdbcDbConnection")), code,
                       FENU_DB_Driver::kConnectionFailure);
  return found->second;
}

// An integer attribute value, passed in place of a pointer.
SQLPOINTER attributeValue(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

// The interface declares its input texts as non-const, hence the cast. The pointer is the string's
// own buffer, so the string must outlive the call unchanged.
SQLCHAR* text(const std::string& value) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(value.c_str())); }

// An empty user or password is passed as none.
SQLCHAR* optionalText(const std::string& value) { return value.empty() ? nullptr : text(value); }

std::string handleText(const void* handle) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return buffer;
}

// Counts are written in hexadecimal: 26 becomes "1a".
std::string countText(std::size_t count) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%zx", count);
  return buffer;
}

// What makes a session of these database systems refuse writes: their ODBC
// drivers accept the read-only access mode but do not pass it on.
struct ReadOnlyStatement {
  const char* dbms;
  const char* statement;
};
// The names are compared whole and with case against what the driver reports. A system without a
// row here gets the read-only access mode and nothing more.
constexpr ReadOnlyStatement kReadOnlyStatements[] = {
    {"PostgreSQL", "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"},
    {"SQLite", "PRAGMA query_only = 1"},
};

}  // namespace

OdbcDbConnection::OdbcDbConnection(const FENU_DB_Driver::SessionParameters& parameters, bool writable,
                                   kvu::MessageReporter* parentReporter)
    : writable_(writable), reporter_("DatabaseSession", 4, 4, 4, 0, parentReporter, 3) {
  const std::string& alias = required(parameters, "dbAlias", FENU_DB_Driver::kAliasNotAvailable);
  const std::string& user = required(parameters, "dbUser", FENU_DB_Driver::kUserNotAvailable);
  const std::string& password = required(parameters, "dbPassword", FENU_DB_Driver::kPasswordNotAvailable);
  // A constructor that throws does not run the destructor, so the handles opened so far have to be
  // released here.
  try {
    open(alias, user, password, writable);
  } catch (...) {
    close();
    FENU_DB_Driver::logRaisePoint(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcDbConnection::OdbcDbConnection")));
    // Rethrowing sorts the failure by type: a std::exception goes on unchanged, and anything else
    // is replaced by kConnectionFailed.
    try {
      throw;
    } catch (const std::exception&) {
      throw;
    } catch (...) {
      raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcDbConnection::OdbcDbConnection")),
                         FENU_DB_Driver::kConnectionFailed, FENU_DB_Driver::kConnectionFailure);
    }
  }
}

void OdbcDbConnection::open(const std::string& alias, const std::string& user, const std::string& password,
                            bool writable) {
  checkOdbcE_fn(cli::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_), SQL_HANDLE_ENV, environment_);
  // ODBC wants the version declared before a connection handle is allocated on the environment.
  checkOdbcE_fn(cli::SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, attributeValue(SQL_OV_ODBC3), SQL_IS_UINTEGER),
                SQL_HANDLE_ENV, environment_);
  // A failed allocation leaves its records on the parent handle, so the environment is checked
  // here, not the connection.
  checkOdbcE_fn(cli::SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_), SQL_HANDLE_ENV, environment_);
  setConnectionMode(writable);
  // The client library shows no dialogs.
  checkOdbcE_fn(cli::SQLSetConnectAttr(connection_, SQL_ATTR_QUIET_MODE, nullptr, 0), SQL_HANDLE_DBC, connection_);
  // Credentials go to the driver apart, never inside a connection string
  // that it could repeat in a message.
  const SQLRETURN connected =
      alias == "*active*"
          ? cli::SQLConnect(connection_, nullptr, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS)
          : cli::SQLConnect(connection_, text(alias), SQL_NTS, optionalText(user), SQL_NTS, optionalText(password),
                            SQL_NTS);
  checkOdbcE_fn(connected, SQL_HANDLE_DBC, connection_);
  setConnectionMode(writable);
  // This has to follow the connect, because the name of the database system can be asked only on
  // an open connection.
  if (!writable) makeReadOnly();
}

// The access mode is set only for read-only, so a call with true does not lift a read-only mode
// set earlier.
void OdbcDbConnection::setConnectionMode(bool writable) {
  if (!writable)
    checkOdbcSE(cli::SQLSetConnectAttr(connection_, SQL_ATTR_ACCESS_MODE, attributeValue(SQL_MODE_READ_ONLY), 0),
                SQL_HANDLE_DBC, connection_);
  // With autocommit off, reads open a transaction too, which lasts until something ends it; see
  // cursorClosed.
  checkOdbcSE(cli::SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT, attributeValue(SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, connection_);
  // The isolation level may be changed only while no transaction is open.
  checkOdbcSE(cli::SQLSetConnectAttr(connection_, SQL_ATTR_TXN_ISOLATION,
                                     attributeValue(writable ? SQL_TXN_REPEATABLE_READ : SQL_TXN_READ_COMMITTED), 0),
              SQL_HANDLE_DBC, connection_);
}

void OdbcDbConnection::makeReadOnly() {
  char dbms[64] = {};
  SQLSMALLINT length = 0;
  std::string ignored;
  // If the name cannot be read, the connection stays open with the access mode alone; a name
  // missing from the table ends the same way.
  if (!isCliSuccess(cli::SQLGetInfo(connection_, SQL_DBMS_NAME, dbms, sizeof dbms, &length), SQL_HANDLE_DBC,
                    connection_, ignored))
    return;
  const auto known =
      std::find_if(std::begin(kReadOnlyStatements), std::end(kReadOnlyStatements),
                   [&dbms](const ReadOnlyStatement& entry) { return std::strcmp(entry.dbms, dbms) == 0; });
  if (known == std::end(kReadOnlyStatements)) return;
  SQLHSTMT statement = nullptr;
  checkOdbcE_fn(cli::SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_HANDLE_DBC, connection_);
  const SQLRETURN executed =
      cli::SQLExecDirect(statement, text(known->statement), SQL_NTS);
  std::string error;
  // The error text is taken before the statement is freed, because the diagnostic records go with
  // the handle.
  const bool done = isCliSuccess(executed, SQL_HANDLE_STMT, statement, error);
  cli::SQLFreeHandle(SQL_HANDLE_STMT, statement);
  // The raise reaches the constructor, so a known system that rejects its statement yields no
  // connection at all.
  if (!done)
    raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcDbConnection::makeReadOnly")),
                       FENU_DB_Driver::kDatabaseError, FENU_DB_Driver::kCliFailure, error.c_str());
  // The setting outlasts the transaction that made it only when committed.
  commit();
}

OdbcDbConnection::~OdbcDbConnection() { close(); }

// Works on a half-opened connection too: handles never allocated are null and skipped, and each is
// set to null afterwards, so a second call does nothing.
void OdbcDbConnection::close() noexcept {
  // Every check below has logged its failure when it raises.
  if (connection_ != nullptr) {
    // Queries that outlive their connection (a transaction's, released
    // after the transaction ended) lose their statements here, not later
    // through a handle the driver may have given to another statement.
    for (auto& [statement, query] : statements_) {
      if (openCursors_.erase(statement) != 0) cli::SQLCloseCursor(statement);
      cli::SQLFreeHandle(SQL_HANDLE_STMT, statement);
      // The query must not call statementFreed from here, as that would erase the map entry this
      // loop stands on.
      query->connectionClosed();
    }
    statements_.clear();
    openCursors_.clear();
    try {
      // The rollback comes first because a disconnect is refused while a transaction is open.
      checkOdbcE_fn(cli::SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK), SQL_HANDLE_DBC, connection_);
    } catch (...) {
    }
    try {
      checkOdbcSE(cli::SQLDisconnect(connection_), SQL_HANDLE_DBC, connection_);
    } catch (...) {
    }
    try {
      checkOdbcSE(cli::SQLFreeHandle(SQL_HANDLE_DBC, connection_), SQL_HANDLE_DBC, connection_);
    } catch (...) {
    }
    // Cleared even when a step above failed, so a handle is not released twice.
    connection_ = nullptr;
  }
  if (environment_ != nullptr) {
    try {
      // The environment goes last, since it cannot be freed while a connection is allocated on it.
      checkOdbcSE(cli::SQLFreeHandle(SQL_HANDLE_ENV, environment_), SQL_HANDLE_ENV, environment_);
    } catch (...) {
    }
    environment_ = nullptr;
  }
}

void OdbcDbConnection::commit() {
  // A driver that cannot tell counts as alive, so the commit goes ahead and its return code
  // decides.
  if (isDead())
    raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcDbConnection::commit")),
                       FENU_DB_Driver::kDatabaseError, FENU_DB_Driver::kCliFailure,
                       "The connection is lost: nothing was committed!");
  checkOdbcE_fn(cli::SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_COMMIT), SQL_HANDLE_DBC, connection_);
}

void OdbcDbConnection::rollback() {
  checkOdbcE_fn(cli::SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK), SQL_HANDLE_DBC, connection_);
}

bool OdbcDbConnection::isDead() {
  SQLUINTEGER dead = SQL_CD_FALSE;
  std::string ignored;
  return isCliSuccess(cli::SQLGetConnectAttr(connection_, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr),
                      SQL_HANDLE_DBC, connection_, ignored) &&
         dead == SQL_CD_TRUE;
}

OdbcQuery* OdbcDbConnection::newQuery() {
  SQLHSTMT statement = nullptr;
  checkOdbcE_fn(cli::SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_HANDLE_DBC, connection_);
  OdbcQuery* query = nullptr;
  try {
#if defined(FENU_CLI_DB2)
    // Deferred prepare and early close off: a statement is checked when
    // prepared, and its cursor stays until it is closed.
    checkOdbcE_fn(cli::SQLSetStmtAttr(statement, cli::kCliDeferredPrepare, nullptr, 0), SQL_HANDLE_STMT, statement);
    checkOdbcE_fn(cli::SQLSetStmtAttr(statement, cli::kCliEarlyClose, nullptr, 0), SQL_HANDLE_STMT, statement);
#endif
    // Until the query exists, the statement is freed here. Afterwards the query owns it, and the
    // second handler deletes only the query, so the handle is not freed twice.
    query = new OdbcQuery(statement, *this);
  } catch (...) {
    cli::SQLFreeHandle(SQL_HANDLE_STMT, statement);
    throw;
  }
  try {
    statements_.emplace(statement, query);
  } catch (...) {
    delete query;  // which frees the statement
    throw;
  }
  // The peak only rises: with three statements live, freeing one and adding another leaves it at
  // 3.
  peakStatements_ = std::max<uint32_t>(peakStatements_, static_cast<uint32_t>(statements_.size()));
  return query;
}

// A freed statement has to leave the map before its handle value is given out again, because
// emplace in newQuery would keep the old entry and its dead query.
void OdbcDbConnection::statementFreed(SQLHSTMT statement) {
  openCursors_.erase(statement);
  statements_.erase(statement);
}

void OdbcDbConnection::cursorOpened(SQLHSTMT statement) {
  openCursors_.insert(statement);
  peakCursors_ = std::max<uint32_t>(peakCursors_, static_cast<uint32_t>(openCursors_.size()));
}

void OdbcDbConnection::cursorClosed(SQLHSTMT statement) noexcept {
  openCursors_.erase(statement);
  // With two cursors open on a read-only connection, closing the first stops here and closing the
  // second goes on to end the transaction. A writable connection always stops here, so its changes
  // wait for commit or rollback.
  if (writable_ || !openCursors_.empty() || connection_ == nullptr) return;
  // Committed, not rolled back, so that what the session set stays set.
  try {
    checkOdbcE_fn(cli::SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_COMMIT), SQL_HANDLE_DBC, connection_);
  } catch (...) {
    // Logged where it was raised; the next statement shows a lost connection.
  }
}

bool OdbcDbConnection::getsBoundData() {
  // The field holds -1 until asked, then 0 or 1. A failed request is stored as 0 and not repeated.
  if (getsBoundData_ < 0) {
    SQLUINTEGER extensions = 0;
    std::string ignored;
    getsBoundData_ = isCliSuccess(cli::SQLGetInfo(connection_, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions,
                                                  nullptr),
                                  SQL_HANDLE_DBC, connection_, ignored) &&
                     (extensions & SQL_GD_BOUND) != 0;
  }
  return getsBoundData_ == 1;
}

std::string OdbcDbConnection::diagnosticsHtml() const {
  std::string html = "Environment handle: " + handleText(environment_) + "<br>\n";
  html += "Connection handle: " + handleText(connection_) + "<br>\n";
  html += "Peek statement count: " + countText(peakStatements_) + "<br>\n";
  std::size_t index = 0;
  // Entries come in order of handle value, not of age, and are numbered from 1 in hexadecimal, so
  // the tenth is "Statement a".
  for (const auto& [statement, query] : statements_)
    html += "Statement " + countText(++index) + ": " + handleText(statement) + "<br>\n";
  html += "Peek cursor count: " + countText(peakCursors_) + "<br>\n";
  index = 0;
  for (SQLHSTMT statement : openCursors_)
    html += "Open cursor " + countText(++index) + ": " + handleText(statement) + "<br>\n";
  return html;
}

}  // namespace FENU_CLI_NAMESPACE
