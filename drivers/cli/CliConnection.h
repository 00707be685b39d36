#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "drivers/cli/CliCalls.h"
#include "fenucore/interpreter/DbDriverInterface.h"
#include "fenucore/util/MessageReporter.h"

namespace FENU_CLI_NAMESPACE {

class OdbcQuery;

// One connection to the database: read-only for a session's queries, or
// writable for a transaction, with autocommit off either way. It keeps
// count of the statements allocated on it and of their open cursors. Used
// by one thread at a time.
class OdbcDbConnection {
 public:
  // Connects to parameters["dbAlias"] as "dbUser" with "dbPassword" (an
  // empty one is passed as none; the alias "*active*" connects to the
  // default data source with neither). A missing parameter raises 3006,
  // 3007 or 3008 before any handle exists; a failing call raises 3012 after
  // the handles are released.
  OdbcDbConnection(const FENU_DB_Driver::SessionParameters& parameters, bool writable,
                   kvu::MessageReporter* parentReporter);
  // Rolls back, disconnects and frees the handles; a failing step is
  // logged and the others still run. Queries still alive are cut off.
  ~OdbcDbConnection();
  OdbcDbConnection(const OdbcDbConnection&) = delete;
  OdbcDbConnection& operator=(const OdbcDbConnection&) = delete;

  // Sets the attributes of the mode: read only (when not writable),
  // autocommit off, read-committed or (writable) repeatable-read isolation.
  void setConnectionMode(bool writable);
  // Commits the current transaction; a connection known to be lost raises
  // 3012 instead, for its driver may answer a commit that did nothing with
  // success.
  void commit();
  void rollback();
  // True when the driver knows the connection is lost; false when it cannot
  // tell.
  bool isDead();

  // A new query on a new statement of this connection.
  OdbcQuery* newQuery();

  // The handles, the peak statement and cursor counts and the live
  // statements and open cursors, one HTML line each.
  std::string diagnosticsHtml() const;

  kvu::MessageReporter& reporter() noexcept { return reporter_; }
  SQLHDBC handle() const noexcept { return connection_; }
  // Distinct-type name to type text for the DB2 build's columns: empty, as
  // nothing fills it.
  const std::map<std::string, std::string>& distinctTypes() const noexcept { return distinctTypes_; }
  // Whether the driver reads a bound column again with SQLGetData (asked
  // once).
  bool getsBoundData();

  // The bookkeeping of the queries.
  void statementFreed(SQLHSTMT statement);
  void cursorOpened(SQLHSTMT statement);
  // On a read-only connection the last cursor closed also ends the read
  // transaction, which would otherwise keep other connections of the same
  // program from writing (SQLite locks the whole file).
  void cursorClosed(SQLHSTMT statement) noexcept;

 private:
  void open(const std::string& alias, const std::string& user, const std::string& password, bool writable);
  void makeReadOnly();
  void close() noexcept;

  SQLHENV environment_ = nullptr;
  SQLHDBC connection_ = nullptr;
  // Every statement allocated on this connection and not yet freed, with
  // the query that owns it, by handle value.
  std::map<SQLHSTMT, OdbcQuery*> statements_;
  uint32_t peakStatements_ = 0;
  std::set<SQLHSTMT> openCursors_;  // by handle value
  uint32_t peakCursors_ = 0;
  bool writable_;
  int8_t getsBoundData_ = -1;  // unknown until asked
  std::map<std::string, std::string> distinctTypes_;
  kvu::MessageReporter reporter_;
};

}  // namespace FENU_CLI_NAMESPACE
