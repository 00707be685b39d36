/*
 * Runs a session's database work over call-level-interface connections: the session's queries use
 * its own connection, and a transaction brings one along. BeginTransaction enters the new
 * connection's address in the session's set and the transaction's destructor takes it out, so the
 * session has to outlive its transactions. A command sets the active flag, commit and rollback
 * clear it, and the destructor reads it to decide on a rollback.
 */
#include "drivers/cli/CliSession.h"

#include <memory>
#include <utility>

#include "drivers/cli/CliChecks.h"
#include "drivers/cli/CliQuery.h"
#include "drivers/common/DbException.h"
#include "drivers/common/DriverMessages.h"
#include "drivers/common/DriverModule.h"

namespace FENU_CLI_NAMESPACE {

// ---- the session ----

OdbcSession::OdbcSession(FENU_DB_Driver::SessionParameters sessionParameters, kvu::MessageReporter* hostReporter)
    : DbSession(std::move(sessionParameters), hostReporter), connection_(parameters, false, &reporter) {}

// The raw pointer hands ownership to the caller. Should the insert throw, the unique_ptr destroys
// the transaction, and erasing an address not yet in the set does no harm.
FENU_DB_Driver::Transaction* OdbcSession::BeginTransaction(const FENU_DB_Driver::ParameterList* params) {
  auto transaction = std::make_unique<OdbcTransaction>(params, *this);
  transactionConnections_.insert(&transaction->connection());
  return transaction.release();
}

std::string OdbcSession::GetSessionInfo() {
  std::string html = FENU_DB_Driver::sessionParametersHtml(parameters);
  html += "<h4>Query connection</h4>\n" + connection_.diagnosticsHtml();
  for (const OdbcDbConnection* connection : transactionConnections_)
    html += "<h4>Transaction connection</h4>\n" + connection->diagnosticsHtml();
  return html;
}

void OdbcSession::Rollback() {
  connection_.rollback();
  // A driver may answer a rollback on a lost connection with success.
  if (connection_.isDead())
    FENU_DB_Driver::raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcSession::Rollback")),
                                       FENU_DB_Driver::kDatabaseError, FENU_DB_Driver::kCliFailure,
                                       "The connection is lost!");
}

FENU_DB_Driver::Query* OdbcSession::NewQuery() { return connection_.newQuery(); }

// ---- the transaction ----

OdbcTransaction::OdbcTransaction(const FENU_DB_Driver::ParameterList* params, OdbcSession& session)
    : defaultParameters_(params), connection_(session.parameters, true, &session.reporter), session_(&session) {}

OdbcTransaction::~OdbcTransaction() {
  if (active_) {
    try {
      connection_.rollback();
    } catch (...) {
      // Logged where it was raised; closing the connection rolls back too.
    }
    active_ = false;
  }
  // Done while connection_ still exists, since members are destroyed after this body;
  // GetSessionInfo would otherwise follow a dangling address.
  session_->transactionEnded(&connection_);
}

// Hands back a prepared query that the caller executes and deletes; null params mean none here,
// without the fallback to defaultParameters_.
FENU_DB_Driver::Query* OdbcTransaction::ExecuteQuery(const kvu::kvuStdString& sql,
                                                     const FENU_DB_Driver::ParameterList* params) {
  std::unique_ptr<OdbcQuery> query(connection_.newQuery());
  query->Prepare(sql, params);
  return query.release();
}

bool OdbcTransaction::ExecuteCommand(const kvu::kvuStdString& sql, const FENU_DB_Driver::ParameterList* params) {
  // Marked active before the prepare, so a statement that fails still leads to a rollback in the
  // destructor.
  if (!IsActive()) Begin();
  std::unique_ptr<OdbcQuery> query(connection_.newQuery());
  const FENU_DB_Driver::ParameterList none;
  query->prepareStatement(sql, params != nullptr ? params : defaultParameters_ != nullptr ? defaultParameters_ : &none,
                          false);
  query->executeStatement();
  return true;
}

bool OdbcTransaction::Commit() {
  // If this throws, active_ stays true and the destructor still rolls back.
  connection_.commit();
  active_ = false;
  return true;
}

bool OdbcTransaction::Rollback() {
  connection_.rollback();
  active_ = false;
  return true;
}

bool OdbcTransaction::Begin() {
  active_ = true;
  return true;
}

}  // namespace FENU_CLI_NAMESPACE
