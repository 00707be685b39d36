#include "drivers/cli/CliQuery.h"

#include "drivers/cli/CliChecks.h"
#include "drivers/cli/CliConnection.h"
#include "drivers/common/DbException.h"
#include "drivers/common/DriverMessages.h"
#include "fenucore/util/Exception.h"

namespace FENU_CLI_NAMESPACE {

namespace {

[[noreturn]] void raiseNotBuilt(const char* what) {
  throw kvu::Exception((std::string(what) + " is not supported by this driver yet!").c_str());
}

}  // namespace

OdbcQuery::OdbcQuery(SQLHSTMT statement, OdbcDbConnection& connection)
    : statement_(statement), connection_(&connection) {}

OdbcQuery::~OdbcQuery() {
  if (connection_ == nullptr) return;
  Close();
  cli::SQLFreeHandle(SQL_HANDLE_STMT, statement_);
  connection_->statementFreed(statement_);
}

SQLHSTMT OdbcQuery::liveStatement(const char* operation) const {
  if (connection_ == nullptr)
    FENU_DB_Driver::raiseDriverFailure(FENU_DB_RAISE_POINT(operation), FENU_DB_Driver::kDatabaseError,
                                       FENU_DB_Driver::kCliFailure, "The query's connection is closed!");
  return statement_;
}

bool OdbcQuery::Execute() {
  const SQLHSTMT statement = liveStatement(FENU_CLI_QUALIFIED("OdbcQuery::Execute"));
  if (cursorOpen_) return false;
  checkOdbcE_fn(cli::SQLExecute(statement), SQL_HANDLE_STMT, statement);
  connection_->cursorOpened(statement);
  cursorOpen_ = true;
  return true;
}

bool OdbcQuery::Prepare(const kvu::kvuStdString& sql, const FENU_DB_Driver::ParameterList* /*params*/) {
  const SQLHSTMT statement = liveStatement(FENU_CLI_QUALIFIED("OdbcQuery::Prepare"));
  statementText_ = sql.str();
  checkOdbcE_fn(cli::SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(statementText_.data()), SQL_NTS),
                SQL_HANDLE_STMT, statement);
  return true;
}

const std::vector<std::string>& OdbcQuery::GetColumns() { raiseNotBuilt("Describing result columns"); }

const FENU_DB_Driver::ResultRow* OdbcQuery::Fetch() { raiseNotBuilt("Fetching result rows"); }

void OdbcQuery::Close() {
  if (!cursorOpen_ || connection_ == nullptr) return;
  cli::SQLCloseCursor(statement_);
  connection_->cursorClosed(statement_);
  cursorOpen_ = false;
}

bool OdbcQuery::GetQueryType(const kvu::kvuStdString&, FENU_DB_Driver::DbColumnTypes&,
                             FENU_DB_Driver::DbColumnTypes&) {
  raiseNotBuilt("Describing a query");
}

const std::string& OdbcQuery::GetColumn(std::size_t) { raiseNotBuilt("Describing result columns"); }

void OdbcQuery::executeStatement() {
  const SQLHSTMT statement = liveStatement(FENU_CLI_QUALIFIED("OdbcQuery::executeStatement"));
  checkOdbcE_fn(cli::SQLExecute(statement), SQL_HANDLE_STMT, statement);
}

void OdbcQuery::connectionClosed() noexcept {
  connection_ = nullptr;
  statement_ = nullptr;
  cursorOpen_ = false;
}

}  // namespace FENU_CLI_NAMESPACE
