#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "fenucore/interpreter/DbHandles.h"

namespace FENU_Evaluator {

// One executed query as its results see it: the driver's query handle, the
// session that made it and whether it was closed, under the record's own
// mutex. The results of the query and the transaction context that ran it
// share the record (the context weakly), so that whoever comes first
// closes it, once, through the session that made it: the last result on
// any thread, or the context before its transactions end and its session
// goes back to the pool. Calls on the handle hold the mutex, so fetches on
// one result are serialised.
class QueryRecord {
 public:
  using QueryHandle = std::shared_ptr<FENU_DB_Interface::DbQueryHandle>;
  using SessionHandle = std::shared_ptr<FENU_DB_Interface::DbSessionHandle>;

  QueryRecord(QueryHandle query, SessionHandle session) noexcept
      : query_(std::move(query)), session_(std::move(session)) {}
  ~QueryRecord() { closeLocked(); }
  QueryRecord(const QueryRecord&) = delete;
  QueryRecord& operator=(const QueryRecord&) = delete;

  std::mutex& mutex() const noexcept { return mutex_; }
  // Under the mutex: the handle, null once closed.
  FENU_DB_Interface::DbQueryHandle* queryLocked() const noexcept { return closed_ ? nullptr : query_.get(); }
  bool closedLocked() const noexcept { return closed_; }

  // Under the mutex: closes the handle and gives it back to its session,
  // the first time only; errors are logged, never thrown.
  void closeLocked() noexcept;
  // The same, taking the mutex.
  void close() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    closeLocked();
  }

 private:
  mutable std::mutex mutex_;
  QueryHandle query_;
  SessionHandle session_;
  bool closed_ = false;
};

}  // namespace FENU_Evaluator
