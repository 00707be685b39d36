#pragma once

#include <set>
#include <string>

#include "drivers/cli/CliConnection.h"
#include "fenucore/interpreter/DbDriverInterface.h"

namespace FENU_CLI_NAMESPACE {

// A session: its queries run on a read-only connection of its own, and each
// transaction opens a writable connection with the session's parameters.
class OdbcSession : public FENU_DB_Driver::DbSession {
 public:
  // Connects; a failure raises (CreateSession turns it into its report).
  OdbcSession(FENU_DB_Driver::SessionParameters parameters, kvu::MessageReporter* hostReporter);

  FENU_DB_Driver::Transaction* BeginTransaction(const FENU_DB_Driver::ParameterList* params) override;
  // The session parameters (the password masked), then the query connection
  // and each transaction connection.
  std::string GetSessionInfo() override;
  // Ends the read transaction the session's queries began. A lost
  // connection raises, so that the session is not used again.
  void Rollback() override;
  FENU_DB_Driver::Query* NewQuery() override;

  // A transaction of the session ends.
  void transactionEnded(OdbcDbConnection* connection) noexcept { transactionConnections_.erase(connection); }

 private:
  OdbcDbConnection connection_;
  // The connections of the live transactions, by address; the transactions
  // own them.
  std::set<OdbcDbConnection*> transactionConnections_;
};

// A transaction on its own writable connection. It becomes active with its
// first command (autocommit is off, so the database begins a transaction
// with the connection's next statement); deleting it while active rolls
// it back.
class OdbcTransaction : public FENU_DB_Driver::Transaction {
 public:
  OdbcTransaction(const FENU_DB_Driver::ParameterList* params, OdbcSession& session);
  ~OdbcTransaction() override;
  OdbcTransaction(const OdbcTransaction&) = delete;
  OdbcTransaction& operator=(const OdbcTransaction&) = delete;

  FENU_DB_Driver::Query* ExecuteQuery(const kvu::kvuStdString& sql,
                                      const FENU_DB_Driver::ParameterList* params) override;
  // Runs the statement with params, else the transaction's own, else none.
  bool ExecuteCommand(const kvu::kvuStdString& sql, const FENU_DB_Driver::ParameterList* params) override;
  bool Commit() override;
  bool Rollback() override;
  bool IsActive() override { return active_; }
  bool Begin() override;

  OdbcDbConnection& connection() noexcept { return connection_; }

 private:
  const FENU_DB_Driver::ParameterList* defaultParameters_;  // not owned; may be null
  OdbcDbConnection connection_;
  OdbcSession* session_;  // not owned
  bool active_ = false;
};

}  // namespace FENU_CLI_NAMESPACE
