#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fenucore/evaluator/QueryRecord.h"
#include "fenucore/evaluator/SharedVariableSet.h"
#include "fenucore/interpreter/DbHandles.h"
#include "fenucore/interpreter/VariableSet.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

class ServiceInterface;
class SessionInterface;

// The database side of one thread context: the database session borrowed
// from the service on first use, the stack of open transactions (outermost
// first) and the transaction variables, which exist while a transaction is
// open. Used only by the thread on which its thread context is active.
//
// The transaction variables' parent is the session's set, or the service
// variables when the program runs without a session; the outermost commit
// moves them there under the parent's mutex.
class TransactionContext {
 public:
  using SessionHandle = std::shared_ptr<FENU_DB_Interface::DbSessionHandle>;
  using TransactionHandle = std::shared_ptr<FENU_DB_Interface::DbTransactionHandle>;
  using QueryHandle = std::shared_ptr<FENU_DB_Interface::DbQueryHandle>;

  // Either may be null.
  TransactionContext(std::shared_ptr<ServiceInterface> service, std::shared_ptr<SessionInterface> session);
  // Closes the queries whose results still live, rolls back and ends the
  // open transactions, innermost first, drops the transaction variables
  // uncommitted, and only then gives the session back.
  virtual ~TransactionContext();
  TransactionContext(const TransactionContext&) = delete;
  TransactionContext& operator=(const TransactionContext&) = delete;

  // The held session, borrowed from the service first when none is held.
  // None to be had: EvException 14, logged at ERROR on the service's channel
  // and thrown as a kvu::Exception.
  SessionHandle getDbSession();
  // Gives a held session back to the service; live queries are closed and
  // open transactions rolled back and ended first.
  void releaseDbSession();

  // The query prepared in the outermost open transaction, else in the
  // session. Errors pass on.
  QueryHandle executeQuery(const kvu::kvuStdString& sql, const FENU_DB_Interface::QueryParameterList& parameters);
  // As executeQuery, the handle in a new record with the session, which
  // this context lists weakly to close it when it ends first.
  std::shared_ptr<QueryRecord> openQuery(const kvu::kvuStdString& sql,
                                         const FENU_DB_Interface::QueryParameterList& parameters);
  // The same, but every error is caught: status 0 and an emptied error text
  // (the NULL marker is left alone) on success; otherwise a null handle,
  // the kvu::Exception's code and message, or -1 and the error's text.
  QueryHandle executeQueryWithStatus(const kvu::kvuStdString& sql,
                                     const FENU_DB_Interface::QueryParameterList& parameters, int32_t& status,
                                     kvu::kvuStdString& errorText) noexcept;

  // A new transaction, nested in the outermost one when one is open, pushed
  // on the stack.
  TransactionHandle beginTransaction(const FENU_DB_Interface::QueryParameterList& parameters);
  // End the innermost transaction; true when none is left open. The
  // outermost commit commits the transaction variables into their parent,
  // the outermost rollback drops them. A commit that the database refuses
  // or that fails is ended like a rollback and raises an error.
  bool commit();
  bool rollback();

  std::size_t depth() const noexcept { return transactions_.size(); }
  const std::vector<TransactionHandle>& transactions() const noexcept { return transactions_; }
  bool holdsSession() const noexcept { return session_ != nullptr; }

  // Runs f(variables) with the parent's mutex held; variables is null while
  // no transaction is open. Writers set the modified flag themselves.
  template <class F>
  decltype(auto) withTransactionVariables(F&& f);

 private:
  bool finish(bool commit);
  void abandonTransactions() noexcept;
  void closeQueries() noexcept;
  [[noreturn]] void throwNoDbSession() const;

  std::shared_ptr<ServiceInterface> service_;
  std::shared_ptr<SessionInterface> sessionOwner_;  // keeps the variables' parent alive
  SharedVariableSet* variablesParent_;
  SessionHandle session_;
  std::vector<TransactionHandle> transactions_;
  std::vector<std::weak_ptr<QueryRecord>> queries_;
  std::unique_ptr<VariableSet> variables_;
};


template <class F>
decltype(auto) TransactionContext::withTransactionVariables(F&& f) {
  if (variablesParent_ == nullptr) return std::forward<F>(f)(variables_.get());
  return variablesParent_->withLock([&](VariableSet&) -> decltype(auto) { return std::forward<F>(f)(variables_.get()); });
}

}  // namespace FENU_Evaluator
