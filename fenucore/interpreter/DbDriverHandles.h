#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/interpreter/DbDriverInterface.h"
#include "fenucore/interpreter/DbHandles.h"

// The handles over a driver's objects. Each forwards to the driver object
// it holds; handles take no locks (a session and what is made in it are
// used by one thread at a time).
namespace FENU_DB_Interface {

// A driver's query. The query is closed through close and given back
// through its session's releaseQuery, whatever happens to the handle.
class DriverQueryHandle : public DbQueryHandle {
 public:
  explicit DriverQueryHandle(FENU_DB_Driver::Query* query) noexcept : query_(query) {}

  // The driver executes from the first row: firstRow is not passed on.
  bool execute(int64_t firstRow) override;
  std::vector<std::string> columns() override;
  const std::vector<const kvu::kvuStdString*>* fetch() override;
  const DbColumn& column(std::size_t index) override;
  void close() override;

  // The driver's query; null once given back.
  FENU_DB_Driver::Query* query() const noexcept { return query_; }

 private:
  friend class DriverSessionHandle;
  FENU_DB_Driver::Query& driverQuery() const;

  FENU_DB_Driver::Query* query_;
  DbColumn column_;  // what column answers, valid until its next call
};

// A driver's transaction, with the parameters it was begun with, which the
// driver reads for as long as the transaction lives. The transaction is
// ended through its session's endTransaction.
class DriverTransactionHandle : public DbTransactionHandle {
 public:
  explicit DriverTransactionHandle(QueryParameterList parameters) : parameters_(std::move(parameters)) {}

  std::shared_ptr<DbQueryHandle> executeQuery(const kvu::kvuStdString& sql,
                                              const QueryParameterList& parameters) override;
  bool executeCommand(const kvu::kvuStdString& sql) override;
  bool commit() override;
  bool rollback() override;

  // The driver's transaction; null once ended.
  FENU_DB_Driver::Transaction* transaction() const noexcept { return transaction_; }

 private:
  friend class DriverSessionHandle;
  FENU_DB_Driver::Transaction& driverTransaction() const;

  QueryParameterList parameters_;
  FENU_DB_Driver::Transaction* transaction_ = nullptr;
};

// A driver's session, released when the last owner of the handle goes. The
// handle keeps the reporter the session was opened with, which the
// session's own reporter passes its errors to, alive until then.
class DriverSessionHandle : public DbSessionHandle {
 public:
  explicit DriverSessionHandle(FENU_DB_Driver::DbSession* session,
                               std::shared_ptr<kvu::MessageReporter> hostReporter = nullptr) noexcept
      : session_(session), hostReporter_(std::move(hostReporter)) {}
  ~DriverSessionHandle() override;
  DriverSessionHandle(const DriverSessionHandle&) = delete;
  DriverSessionHandle& operator=(const DriverSessionHandle&) = delete;

  // Without a session: kvu::Exception "Database session not initialized!
  // Can not execute query.".
  std::shared_ptr<DbQueryHandle> executeQuery(const kvu::kvuStdString& sql,
                                              const QueryParameterList& parameters) override;
  // Gives a query made in this session back to the driver, once.
  void releaseQuery(const std::shared_ptr<DbQueryHandle>& query) override;
  std::shared_ptr<DbTransactionHandle> beginTransaction(const QueryParameterList& parameters) override;
  std::shared_ptr<DbTransactionHandle> beginSubTransaction(const std::shared_ptr<DbTransactionHandle>& parent,
                                                           const QueryParameterList& parameters) override;
  // Ends a transaction begun in this session, once.
  void endTransaction(const std::shared_ptr<DbTransactionHandle>& transaction) override;
  bool getQueryType(const kvu::kvuStdString& sql, FENU_DB_Driver::DbColumnTypes& parameters,
                    FENU_DB_Driver::DbColumnTypes& columns) override;
  kvu::MessageReporter* messageReporter() override;
  void rollback() override;

  FENU_DB_Driver::DbSession* session() const noexcept { return session_; }

 private:
  FENU_DB_Driver::DbSession& driverSession() const;

  FENU_DB_Driver::DbSession* session_;
  std::shared_ptr<kvu::MessageReporter> hostReporter_;
};

}  // namespace FENU_DB_Interface
