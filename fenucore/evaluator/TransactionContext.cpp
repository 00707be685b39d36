/*
 * Keeps a borrowed database session, the stack of open transactions and their variables in step.
 * The session is fetched on first need; beginTransaction pushes on the stack and makes the
 * variable set if there is none. Commit and rollback share finish, which pops the innermost
 * transaction, ends it on the session and settles the variables once the stack is empty. Before
 * the session is given back, queries are closed and then transactions ended, because ending a
 * transaction goes through the session.
 */
#include "fenucore/evaluator/TransactionContext.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/SessionInterface.h"

namespace FENU_Evaluator {

// The initializers rely on the members' declaration order: sessionOwner_ and service_ are already
// set when variablesParent_ is chosen from them.
TransactionContext::TransactionContext(std::shared_ptr<ServiceInterface> service,
                                       std::shared_ptr<SessionInterface> session)
    : service_(std::move(service)),
      sessionOwner_(std::move(session)),
      variablesParent_(sessionOwner_ != nullptr ? &sessionOwner_->variables()
                       : service_ != nullptr    ? &service_->serviceVariables()
                                                : nullptr) {}

TransactionContext::~TransactionContext() {
  closeQueries();
  abandonTransactions();
  if (session_ != nullptr && service_ != nullptr) {
    try {
      service_->releaseDbSession(std::move(session_));
    } catch (...) {
      // A destructor gives up quietly; the session is dropped instead.
    }
  }
}

// Each transaction is popped before it is rolled back, so the loop ends even if the calls throw.
// The separate try blocks let endTransaction run after a failed rollback.
void TransactionContext::abandonTransactions() noexcept {
  while (!transactions_.empty()) {
    TransactionHandle transaction = std::move(transactions_.back());
    transactions_.pop_back();
    try {
      transaction->rollback();
    } catch (...) {
    }
    try {
      session_->endTransaction(transaction);
    } catch (...) {
    }
  }
  variables_.reset();
}

void TransactionContext::closeQueries() noexcept {
  for (const std::weak_ptr<QueryRecord>& entry : queries_)
    if (std::shared_ptr<QueryRecord> record = entry.lock()) record->close();
  queries_.clear();
}

void TransactionContext::throwNoDbSession() const {
  const EvException error(14, -1);
  error.log(service_ != nullptr ? service_->configuration().name.str() : std::string());
  throw kvu::Exception(error);
}

TransactionContext::SessionHandle TransactionContext::getDbSession() {
  if (session_ == nullptr) {
    if (service_ != nullptr) session_ = service_->acquireDbSession();
    // Reached both without a service and when the service hands out no session.
    if (session_ == nullptr) throwNoDbSession();
  }
  return session_;
}

void TransactionContext::releaseDbSession() {
  if (session_ == nullptr) return;
  closeQueries();
  abandonTransactions();
  // The member is emptied before the service is called, so even if the release throws, the next
  // getDbSession borrows anew.
  SessionHandle session = std::move(session_);
  if (service_ != nullptr) service_->releaseDbSession(std::move(session));
}

TransactionContext::QueryHandle TransactionContext::executeQuery(
    const kvu::kvuStdString& sql, const FENU_DB_Interface::QueryParameterList& parameters) {
  if (!transactions_.empty()) return transactions_.front()->executeQuery(sql, parameters);
  return getDbSession()->executeQuery(sql, parameters);
}

std::shared_ptr<QueryRecord> TransactionContext::openQuery(const kvu::kvuStdString& sql,
                                                       const FENU_DB_Interface::QueryParameterList& parameters) {
  QueryHandle query = executeQuery(sql, parameters);
  // session_ is set by now: executeQuery has just borrowed it, or an open transaction did so
  // earlier.
  auto record = std::make_shared<QueryRecord>(std::move(query), session_);
  // Dropping expired entries at each open keeps the list from growing with queries nobody holds
  // any more.
  std::erase_if(queries_, [](const std::weak_ptr<QueryRecord>& entry) { return entry.expired(); });
  queries_.push_back(record);
  return record;
}

TransactionContext::QueryHandle TransactionContext::executeQueryWithStatus(
    const kvu::kvuStdString& sql, const FENU_DB_Interface::QueryParameterList& parameters, int32_t& status,
    kvu::kvuStdString& errorText) noexcept {
  try {
    QueryHandle query = executeQuery(sql, parameters);
    status = 0;
    if (!errorText.isNull()) errorText = kvu::kvuStdString();
    return query;
  } catch (const kvu::Exception& error) {
    status = error.code;
    errorText = error.getMessage();
  } catch (const std::exception& error) {
    status = -1;
    errorText = error.what();
  } catch (...) {
    status = -1;
    errorText = "Unknown error during query preparation!";
  }
  return nullptr;
}

TransactionContext::TransactionHandle TransactionContext::beginTransaction(
    const FENU_DB_Interface::QueryParameterList& parameters) {
  const SessionHandle session = getDbSession();
  // Nesting is one level deep for the database: with A open, B and then C both begin under A,
  // while the stack reads A, B, C and C ends first.
  TransactionHandle transaction = transactions_.empty()
                                      ? session->beginTransaction(parameters)
                                      : session->beginSubTransaction(transactions_.front(), parameters);
  transactions_.push_back(transaction);
  // Nested transactions find the set already made and share it; it is settled when the outermost
  // one ends.
  if (variables_ == nullptr)
    variables_ = std::make_unique<VariableSet>(variablesParent_ != nullptr ? &variablesParent_->parentForChildren()
                                                                           : nullptr);
  return transaction;
}

bool TransactionContext::commit() { return finish(true); }

bool TransactionContext::rollback() { return finish(false); }

bool TransactionContext::finish(bool commit) {
  if (transactions_.empty()) throw std::logic_error("No transaction is open!");
  // Popped before any database call, so the stack no longer lists this transaction whatever throws
  // below.
  TransactionHandle transaction = std::move(transactions_.back());
  transactions_.pop_back();
  bool done = false;
  // Holds the first error until the transaction is ended and the variables are settled; a later
  // one from endTransaction does not replace it.
  std::exception_ptr failure;
  try {
    done = commit ? transaction->commit() : transaction->rollback();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    session_->endTransaction(transaction);
  } catch (...) {
    if (failure == nullptr) failure = std::current_exception();
  }
  // A commit can fail without throwing: with done false and no failure, committed is false, so an
  // outermost commit clears the variables and the generic error below is raised.
  const bool committed = commit && done && failure == nullptr;
  const bool outermost = transactions_.empty();
  if (outermost) {
    if (committed) {
      withTransactionVariables([](VariableSet* variables) { variables->commitToParent(); });
    } else {
      variables_->clear();
    }
    variables_.reset();
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  if (commit && !committed) throw kvu::Exception("Transaction commit failed!");
  return outermost;
}

}  // namespace FENU_Evaluator
