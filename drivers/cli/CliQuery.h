#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "drivers/cli/CliCalls.h"
#include "fenucore/interpreter/DbDriverInterface.h"

namespace FENU_CLI_NAMESPACE {

class OdbcDbConnection;

// A query: one statement on one connection, prepared from the statement's
// text, executed with its cursor counted by the connection. Describing and
// fetching result rows are not built in this driver yet: those operations
// raise.
class OdbcQuery : public FENU_DB_Driver::Query {
 public:
  // Takes over a statement the connection allocated and counts.
  OdbcQuery(SQLHSTMT statement, OdbcDbConnection& connection);
  // Closes the cursor, frees the statement and removes it from the
  // connection's count; nothing is raised.
  ~OdbcQuery() override;
  OdbcQuery(const OdbcQuery&) = delete;
  OdbcQuery& operator=(const OdbcQuery&) = delete;

  // False when the cursor is open; otherwise executes and opens it.
  bool Execute() override;
  // Prepares the statement's text as it stands.
  bool Prepare(const kvu::kvuStdString& sql, const FENU_DB_Driver::ParameterList* params) override;
  const std::vector<std::string>& GetColumns() override;
  const FENU_DB_Driver::ResultRow* Fetch() override;
  // Closes the open cursor (the database's answer is not checked), so that
  // the query can be executed again.
  void Close() override;
  bool GetQueryType(const kvu::kvuStdString& sql, FENU_DB_Driver::DbColumnTypes& parameters,
                    FENU_DB_Driver::DbColumnTypes& columns) override;
  const std::string& GetColumn(std::size_t index) override;

  // Executes the prepared statement without opening a cursor (a command).
  void executeStatement();

  // The connection is closing: its statements go with it, and the query
  // can only be released.
  void connectionClosed() noexcept;

 private:
  // The statement; a closed connection's query raises 3012.
  SQLHSTMT liveStatement(const char* operation) const;

  SQLHSTMT statement_;
  OdbcDbConnection* connection_;  // not owned; null once closed
  bool cursorOpen_ = false;
  std::string statementText_;
};

}  // namespace FENU_CLI_NAMESPACE
