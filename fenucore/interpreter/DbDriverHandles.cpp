/*
 * Wraps the raw objects of a database driver in shared handles. A session handle makes query and
 * transaction handles, and later takes them back to return the driver's object. Most calls go
 * through an accessor that throws when the pointer is null, so a handle already given back fails
 * with a message instead of reaching the driver. Ending work is explicit: queries and transactions
 * go back through the session, and only the session is released by its handle's destructor.
 */
#include "fenucore/interpreter/DbDriverHandles.h"

#include <mutex>
#include <utility>

#include "fenucore/interpreter/DbDriverManager.h"
#include "fenucore/util/Exception.h"

namespace FENU_DB_Interface {

namespace {

// A handle made by another kind of session is no handle of this one.
DriverQueryHandle& ownQuery(const std::shared_ptr<DbQueryHandle>& query) {
  // The cast of a null pointer is null, so an empty handle is refused with the same message as a
  // foreign one.
  auto* own = dynamic_cast<DriverQueryHandle*>(query.get());
  if (own == nullptr) throw kvu::Exception("Database query does not belong to this session!");
  return *own;
}

DriverTransactionHandle& ownTransaction(const std::shared_ptr<DbTransactionHandle>& transaction) {
  auto* own = dynamic_cast<DriverTransactionHandle*>(transaction.get());
  if (own == nullptr) throw kvu::Exception("Database transaction does not belong to this session!");
  return *own;
}

}  // namespace

std::shared_ptr<DbSessionHandle> DbSessionHandle::open(std::map<std::string, std::string>& parameters,
                                                       const std::shared_ptr<kvu::MessageReporter>& reporter) {
  // The manager's module map and the console prompt serve one caller at a
  // time, for every service of the process.
  static std::mutex openMutex;
  const std::lock_guard<std::mutex> lock(openMutex);
  FENU_DB_Driver::DbSession* session = DbDriverManager::instance().openSession(parameters, reporter);
  if (session == nullptr) return nullptr;
  // Until the handle exists nobody owns the session, so a failure to create the handle must
  // release it here. A session that could not be opened is reported as null, not as an exception.
  try {
    return std::make_shared<DriverSessionHandle>(session, reporter);
  } catch (...) {
    session->Release();
    throw;
  }
}

// Queries.

FENU_DB_Driver::Query& DriverQueryHandle::driverQuery() const {
  // Null after releaseQuery, and also when the driver returned no query in the first place; in
  // that case the error shows up at the first use of the handle, not when it is made.
  if (query_ == nullptr) throw kvu::Exception("Database query not initialized!");
  return *query_;
}

bool DriverQueryHandle::execute(int64_t /*firstRow*/) { return driverQuery().Execute(); }

std::vector<std::string> DriverQueryHandle::columns() { return driverQuery().GetColumns(); }

const std::vector<const kvu::kvuStdString*>* DriverQueryHandle::fetch() { return driverQuery().Fetch(); }

const DbColumn& DriverQueryHandle::column(std::size_t index) {
  // The answer is stored in the handle because the caller gets a reference, which must outlive
  // this call.
  column_.typeText = driverQuery().GetColumn(index);
  return column_;
}

void DriverQueryHandle::close() { driverQuery().Close(); }

// Transactions.

FENU_DB_Driver::Transaction& DriverTransactionHandle::driverTransaction() const {
  if (transaction_ == nullptr) throw kvu::Exception("Database transaction not initialized!");
  return *transaction_;
}

std::shared_ptr<DbQueryHandle> DriverTransactionHandle::executeQuery(const kvu::kvuStdString& sql,
                                                                     const QueryParameterList& parameters) {
  return std::make_shared<DriverQueryHandle>(driverTransaction().ExecuteQuery(sql, &parameters));
}

bool DriverTransactionHandle::executeCommand(const kvu::kvuStdString& sql) {
  // Commands take no parameters, so the driver gets null where executeQuery passes the caller's
  // list.
  return driverTransaction().ExecuteCommand(sql, nullptr);
}

bool DriverTransactionHandle::commit() { return driverTransaction().Commit(); }

bool DriverTransactionHandle::rollback() { return driverTransaction().Rollback(); }

// Sessions.

DriverSessionHandle::~DriverSessionHandle() {
  // The destructor body runs before the members are destroyed, so hostReporter_ is still alive
  // while the driver's session shuts down and may report errors.
  if (session_ != nullptr) session_->Release();
}

FENU_DB_Driver::DbSession& DriverSessionHandle::driverSession() const {
  if (session_ == nullptr) throw kvu::Exception("Database session not initialized!");
  return *session_;
}

std::shared_ptr<DbQueryHandle> DriverSessionHandle::executeQuery(const kvu::kvuStdString& sql,
                                                                 const QueryParameterList& parameters) {
  // Tested here and not through driverSession because this message has an extra sentence.
  if (session_ == nullptr) throw kvu::Exception("Database session not initialized! Can not execute query.");
  return std::make_shared<DriverQueryHandle>(session_->ExecuteQuery(sql, &parameters));
}

void DriverSessionHandle::releaseQuery(const std::shared_ptr<DbQueryHandle>& query) {
  DriverQueryHandle& own = ownQuery(query);
  // driverSession is evaluated first, so a missing session throws with the handle still intact.
  // The exchange then empties the handle before the driver is called, so it no longer points to
  // the query even if the call throws.
  driverSession().ReleaseQuery(std::exchange(own.query_, nullptr));
}

std::shared_ptr<DbTransactionHandle> DriverSessionHandle::beginTransaction(const QueryParameterList& parameters) {
  FENU_DB_Driver::DbSession& session = driverSession();
  // The handle is made first so that the driver gets the address of the handle's own copy of the
  // parameters. The caller's list may be gone while the transaction still reads it.
  auto handle = std::make_shared<DriverTransactionHandle>(parameters);
  handle->transaction_ = session.BeginTransaction(&handle->parameters_);
  return handle;
}

std::shared_ptr<DbTransactionHandle> DriverSessionHandle::beginSubTransaction(
    const std::shared_ptr<DbTransactionHandle>& parent, const QueryParameterList& parameters) {
  FENU_DB_Driver::DbSession& session = driverSession();
  // A parent that is null or of another kind throws here, before a new handle is made or the
  // driver is asked for anything.
  FENU_DB_Driver::Transaction* parentTransaction = ownTransaction(parent).transaction_;
  auto handle = std::make_shared<DriverTransactionHandle>(parameters);
  handle->transaction_ = session.BeginSubTransaction(parentTransaction, &handle->parameters_);
  return handle;
}

void DriverSessionHandle::endTransaction(const std::shared_ptr<DbTransactionHandle>& transaction) {
  DriverTransactionHandle& own = ownTransaction(transaction);
  // Emptied in the same way as in releaseQuery; a later commit or rollback on this handle throws
  // "Database transaction not initialized!".
  driverSession().EndTransaction(std::exchange(own.transaction_, nullptr));
}

bool DriverSessionHandle::getQueryType(const kvu::kvuStdString& sql, FENU_DB_Driver::DbColumnTypes& parameters,
                                       FENU_DB_Driver::DbColumnTypes& columns) {
  return driverSession().GetQueryType(sql, parameters, columns);
}

kvu::MessageReporter* DriverSessionHandle::messageReporter() {
  // Unlike the other calls, this one answers null without a session. The pointer leads into the
  // driver's session, so it must not be used after that session is released.
  return session_ != nullptr ? &session_->reporter : nullptr;
}

void DriverSessionHandle::rollback() { driverSession().Rollback(); }

}  // namespace FENU_DB_Interface
