#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drivers/cli/CliCalls.h"
#include "fenucore/interpreter/DbDriverInterface.h"

namespace FENU_CLI_NAMESPACE {

class OdbcDbConnection;

// Distinct-type name to type text, consulted for the DB2 build's character
// columns.
using DistinctTypeMap = std::map<std::string, std::string>;

// The description and the buffer place of one parameter or result column.
struct odbcQueryParamData {
  // How a result column is read.
  enum class Reading : uint8_t {
    kBound,    // into the row buffer by SQLFetch
    kLong,     // with SQLGetData after SQLFetch
    kLocator,  // the DB2 build: a LOB locator in the row buffer
  };

  std::string name;
  SQLSMALLINT sqlType = 0;
  SQLULEN columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
  SQLSMALLINT nullable = 0;
  SQLSMALLINT cType = 0;
  SQLLEN bufferSize = 0;
  char* value = nullptr;      // in the parameter or the row buffer
  SQLLEN* length = nullptr;   // its length indicator, beside it
#if defined(FENU_CLI_DB2)
  char distinctType[31] = {};
#endif
  std::string typeText = "Undefined";

  // The C type, buffer size and type text of the described SQL type; a
  // type of no known kind wider than 16777216 raises 7001.
  void translateOdbcTypeToCType(const DistinctTypeMap& distinctTypes);
  Reading reading() const noexcept;
};

// The text as the database gets it: each ":name" outside single quotes a
// '?', its name appended to names, in text order; "::" (a cast) stays.
void parseSqlText(const std::string& sql, std::string& text, std::vector<std::string>& names);

// A query: one statement on one connection. Its text names parameters
// ":name"; they are bound from a parameter list by name, never spliced into
// the text. Result columns of up to 2000 bytes are bound into one row
// buffer, longer ones read with SQLGetData; every row is delivered as texts.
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
  // Parses the text, prepares it, binds params (null: none) to its
  // parameters and binds the result columns.
  bool Prepare(const kvu::kvuStdString& sql, const FENU_DB_Driver::ParameterList* params) override;
  const std::vector<std::string>& GetColumns() override { return columnNames_; }
  // The next row; null at the end, when the cursor is not open, and ever
  // after the end until the query is executed again.
  const FENU_DB_Driver::ResultRow* Fetch() override;
  // Closes the open cursor (the database's answer is not checked), so that
  // the query can be executed again.
  void Close() override;
  // Prepares without executing and reports the parameters' and the
  // columns' type texts; false, with the database's text in the reporter,
  // when the database rejects the statement.
  bool GetQueryType(const kvu::kvuStdString& sql, FENU_DB_Driver::DbColumnTypes& parameters,
                    FENU_DB_Driver::DbColumnTypes& columns) override;
  const std::string& GetColumn(std::size_t index) override { return columns_.at(index).typeText; }

  // Prepare; a command (withColumns false) leaves its result undescribed,
  // which spares a driver that describes on the server a round trip.
  void prepareStatement(const kvu::kvuStdString& sql, const FENU_DB_Driver::ParameterList* params, bool withColumns);
  // Executes the prepared statement without opening a cursor (a command).
  void executeStatement();

  // The connection is closing: its statements go with it, and the query
  // can only be released.
  void connectionClosed() noexcept;

  // The statement text and one parameter record per placeholder.
  void parseSqlText(const std::string& sql);
  const std::vector<odbcQueryParamData>& columns() const noexcept { return columns_; }

 private:
  // The statement; a closed connection's query raises 3012.
  SQLHSTMT liveStatement(const char* operation) const;
  void freeBuffers() noexcept;
  void GetSqlParameterData();
  void CheckParameters(const FENU_DB_Driver::ParameterList& params);
  void AllocateAndBindParameters(const FENU_DB_Driver::ParameterList& params);
  void describeColumns();
  void bindColumns();
  // The parameters' type texts into parameters; a name met with two type
  // texts raises 7002 (thrown as an OdbcDbException).
  void typeParameters(FENU_DB_Driver::DbColumnTypes& parameters);
  // checkOdbcE_fn, except that while a statement's type is described a
  // rejection of its text (SQLSTATE class 42) is thrown to GetQueryType.
  void checkDescribing(SQLRETURN rc);
  // The end of the rows or Close: the cursor goes, and the connection may
  // end its read transaction.
  void closeCursor() noexcept;
  void reportError(const std::string& text);

  void readBound(const odbcQueryParamData& column, SQLUSMALLINT number, kvu::kvuStdString& text);
  // The whole value with SQLGetData, into text; false for SQLSTATE 07009.
  bool readWithGetData(const odbcQueryParamData& column, SQLUSMALLINT number, kvu::kvuStdString& text);
#if defined(FENU_CLI_DB2)
  void readLocator(const odbcQueryParamData& column, kvu::kvuStdString& text);
#endif

  std::vector<kvu::kvuStdString> texts_;  // the current row's, reused
  FENU_DB_Driver::ResultRow row_;
  SQLHSTMT statement_;
  OdbcDbConnection* connection_;  // not owned; null once closed
  bool cursorOpen_ = false;
  bool endOfData_ = false;
  bool resultPending_ = false;    // the CLI cursor is open below
  bool describingType_ = false;   // within GetQueryType
  std::vector<odbcQueryParamData> parameters_;
  std::vector<odbcQueryParamData> columns_;
  std::vector<std::string> columnNames_;
  std::string statementText_;
  // 8-byte words, so that every value and length indicator is aligned.
  std::vector<uint64_t> parameterBuffer_;
  SQLLEN parameterBufferSize_ = 0;
  std::vector<uint64_t> rowBuffer_;
  SQLLEN rowSize_ = 0;
};

}  // namespace FENU_CLI_NAMESPACE
