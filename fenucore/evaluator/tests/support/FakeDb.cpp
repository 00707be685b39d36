/*
 * Plays a scripted database: the pool hands out sessions, sessions make queries and transactions,
 * and the answers come from scripts and switches set on the pool. Sessions refer back to the pool,
 * and queries and transactions share ownership of their session, so log entries, counters and
 * settings meet in one place under the pool's mutex. A query is executed first, which sets its
 * starting row, and then fetched until null. The pool must outlive the sessions, queries and
 * transactions that came from it.
 */
#include "fenucore/evaluator/tests/support/FakeDb.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "fenucore/util/Exception.h"
#include "fenucore/util/kvuStdString.h"

namespace fenu_test {

using FENU_DB_Interface::DbColumn;
using FENU_DB_Interface::DbQueryHandle;
using FENU_DB_Interface::DbSessionHandle;
using FENU_DB_Interface::DbTransactionHandle;
using FENU_DB_Interface::QueryParameter;
using FENU_DB_Interface::QueryParameterList;

// Has to be owned by a shared_ptr, as acquire makes it, before a query or transaction is started:
// those are given shared_from_this, which keeps the session alive as long as they exist.
class FakeDbSession : public DbSessionHandle, public std::enable_shared_from_this<FakeDbSession> {
 public:
  explicit FakeDbSession(FakeDbPool& pool) : pool_(pool) {}

  std::shared_ptr<DbQueryHandle> executeQuery(const kvu::kvuStdString& sql,
                                              const QueryParameterList& parameters) override;
  void releaseQuery(const std::shared_ptr<DbQueryHandle>&) override {
    check("releaseQuery");
    pool_.record("release-query");
  }
  std::shared_ptr<DbTransactionHandle> beginTransaction(const QueryParameterList& parameters) override;
  std::shared_ptr<DbTransactionHandle> beginSubTransaction(const std::shared_ptr<DbTransactionHandle>& parent,
                                                           const QueryParameterList& parameters) override;
  void endTransaction(const std::shared_ptr<DbTransactionHandle>& transaction) override;

  // Fails the running test when the session was given back.
  void check(const char* call) const {
    // ADD_FAILURE marks the test as failed but does not leave the function, so the call goes on
    // and is still logged.
    if (givenBack) ADD_FAILURE() << "FakeDbSession::" << call << " on a session given back";
  }

  FakeDbPool& pool_;
  bool givenBack = false;
};

class FakeDbQuery : public DbQueryHandle {
 public:
  FakeDbQuery(std::shared_ptr<FakeDbSession> session, FakeQueryScript script)
      : session_(std::move(session)), script_(std::move(script)) {}

  // The log entry comes before the scripted failure, so a failed execution shows in the log too. A
  // negative firstRow starts at row 0; the result tells whether the script has columns, not
  // whether it has rows.
  bool execute(int64_t firstRow) override {
    session_->check("execute");
    session_->pool_.record("execute");
    if (script_.executeFails) throw kvu::Exception(kvu::kvuStdString("execute failed"), "", 77, -1);
    next_ = static_cast<std::size_t>(firstRow < 0 ? 0 : firstRow);
    return !script_.columns.empty();
  }
  std::vector<std::string> columns() override { return script_.columns; }
  // Gives the row at next_ and steps on, or null once the rows are used up. The returned vector
  // and the texts it points to are members, overwritten by the next fetch that finds a row.
  const std::vector<const kvu::kvuStdString*>* fetch() override {
    session_->check("fetch");
    session_->pool_.countFetch();
    if (next_ >= script_.rows.size()) return nullptr;
    texts_.clear();
    row_.clear();
    for (const auto& value : script_.rows[next_])
      texts_.push_back(value ? kvu::kvuStdString(*value) : kvu::kvuStdString::nullString());
    // The pointers are taken in a second loop, once texts_ is full: a push_back that reallocates
    // would leave earlier pointers dangling.
    for (const auto& text : texts_) row_.push_back(&text);
    ++next_;
    return &row_;
  }
  // The reference is to a single member that the next call overwrites; an index past typeTexts
  // gives an empty type text.
  const DbColumn& column(std::size_t index) override {
    column_.typeText = index < script_.typeTexts.size() ? script_.typeTexts[index] : std::string();
    return column_;
  }
  void close() override {
    session_->check("close");
    session_->pool_.record("close");
  }

 private:
  std::shared_ptr<FakeDbSession> session_;
  FakeQueryScript script_;
  std::size_t next_ = 0;
  std::vector<kvu::kvuStdString> texts_;
  std::vector<const kvu::kvuStdString*> row_;
  DbColumn column_;
};

class FakeDbTransaction : public DbTransactionHandle {
 public:
  FakeDbTransaction(std::shared_ptr<FakeDbSession> session, int number)
      : session_(std::move(session)), number_(number) {}

  // Unlike the session's executeQuery, this does not look at the script's preparation, so only
  // executeFails can make a scripted query fail inside a transaction.
  std::shared_ptr<DbQueryHandle> executeQuery(const kvu::kvuStdString& sql, const QueryParameterList&) override {
    session_->check("Transaction::executeQuery");
    session_->pool_.record("query " + name() + " " + sql.str());
    return std::make_shared<FakeDbQuery>(session_, session_->pool_.scriptFor(sql.str()));
  }
  bool executeCommand(const kvu::kvuStdString& sql) override {
    session_->check("executeCommand");
    session_->pool_.record("command " + name() + " " + sql.str());
    return session_->pool_.commandResult(sql.str());
  }
  bool commit() override {
    session_->check("commit");
    session_->pool_.record("commit " + name());
    return !session_->pool_.commitRefused();
  }
  bool rollback() override {
    session_->check("rollback");
    session_->pool_.record("rollback " + name());
    return true;
  }

  std::string name() const { return "#" + std::to_string(number_); }

 private:
  std::shared_ptr<FakeDbSession> session_;
  int number_;
};

std::shared_ptr<DbQueryHandle> FakeDbSession::executeQuery(const kvu::kvuStdString& sql,
                                                           const QueryParameterList&) {
  check("executeQuery");
  pool_.record("query session " + sql.str());
  FakeQueryScript script = pool_.scriptFor(sql.str());
  switch (script.preparation) {
    case FakeQueryScript::Preparation::kThrowsKvuException:
      throw kvu::Exception(kvu::kvuStdString(script.errorText), "", script.errorCode, -1);
    case FakeQueryScript::Preparation::kThrowsStandardError:
      throw std::runtime_error(script.errorText);
    case FakeQueryScript::Preparation::kThrowsInt:
      // An int is not a std::exception, so only a handler for int or a catch-all takes it.
      throw 42;
    case FakeQueryScript::Preparation::kSucceeds:
      break;
  }
  return std::make_shared<FakeDbQuery>(shared_from_this(), std::move(script));
}

std::shared_ptr<DbTransactionHandle> FakeDbSession::beginTransaction(const QueryParameterList& parameters) {
  check("beginTransaction");
  auto transaction = std::make_shared<FakeDbTransaction>(shared_from_this(), pool_.nextTransactionNumber());
  pool_.record("begin " + transaction->name() + parameterText(parameters));
  return transaction;
}

// Numbers come from the same counter as top-level transactions: a sub-transaction begun right
// after #1 logs "sub #2 of #1". The parent must be a non-null transaction of this fake, as the
// cast is unchecked.
std::shared_ptr<DbTransactionHandle> FakeDbSession::beginSubTransaction(
    const std::shared_ptr<DbTransactionHandle>& parent, const QueryParameterList& parameters) {
  check("beginSubTransaction");
  auto transaction = std::make_shared<FakeDbTransaction>(shared_from_this(), pool_.nextTransactionNumber());
  pool_.record("sub " + transaction->name() + " of " + static_cast<FakeDbTransaction&>(*parent).name() +
               parameterText(parameters));
  return transaction;
}

void FakeDbSession::endTransaction(const std::shared_ptr<DbTransactionHandle>& transaction) {
  check("endTransaction");
  pool_.record("end " + static_cast<FakeDbTransaction&>(*transaction).name());
}

std::shared_ptr<DbSessionHandle> FakeDbPool::acquire() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (refusing_) return nullptr;
  }
  // The lock had to end with the block above, since record locks the same non-recursive mutex. A
  // refused acquire has returned by now and leaves no log entry.
  record("acquire");
  return std::make_shared<FakeDbSession>(*this);
}

// A second return fails the test but is still logged and counted. Keeping the session in returned_
// lets the object outlive its return, so a late call on it can still reach check.
void FakeDbPool::giveBack(const std::shared_ptr<DbSessionHandle>& session) {
  auto& fake = static_cast<FakeDbSession&>(*session);
  if (fake.givenBack) ADD_FAILURE() << "a session given back twice";
  fake.givenBack = true;
  record("give-back");
  const std::lock_guard<std::mutex> lock(mutex_);
  ++givenBack_;
  returned_.push_back(session);
}

void FakeDbPool::setRefusing(bool refusing) {
  const std::lock_guard<std::mutex> lock(mutex_);
  refusing_ = refusing;
}

void FakeDbPool::setCommitRefused(bool refused) {
  const std::lock_guard<std::mutex> lock(mutex_);
  commitRefused_ = refused;
}

void FakeDbPool::setCommandResult(const std::string& sql, bool result) {
  const std::lock_guard<std::mutex> lock(mutex_);
  commandResults_[sql] = result;
}

void FakeDbPool::script(const std::string& sql, FakeQueryScript script) {
  const std::lock_guard<std::mutex> lock(mutex_);
  scripts_[sql] = std::move(script);
}

std::vector<std::string> FakeDbPool::log() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void FakeDbPool::clearLog() {
  const std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

std::size_t FakeDbPool::sessionsGivenBack() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return givenBack_;
}

std::size_t FakeDbPool::fetches() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return fetches_;
}

void FakeDbPool::countFetch() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++fetches_;
}

void FakeDbPool::record(std::string entry) {
  const std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(std::move(entry));
}

int FakeDbPool::nextTransactionNumber() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ++transactions_;
}

bool FakeDbPool::commitRefused() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return commitRefused_;
}

// A command succeeds unless its exact text was set to false.
bool FakeDbPool::commandResult(const std::string& sql) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto found = commandResults_.find(sql);
  return found == commandResults_.end() || found->second;
}

// Copies the script out under the lock, so scripting the same text again does not change queries
// already made. The default script has no columns or rows: execute returns false and the first
// fetch gives null.
FakeQueryScript FakeDbPool::scriptFor(const std::string& sql) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto found = scripts_.find(sql);
  return found != scripts_.end() ? found->second : FakeQueryScript{};
}

// Each parameter starts with a space so that the text can directly follow a transaction name: Int
// n of 5 and String s of x give " n=5 s='x'", and an empty list adds nothing. A Float gets six
// decimals, 1.5 becoming 1.500000.
std::string parameterText(const QueryParameterList& parameters) {
  std::string text;
  for (const QueryParameter& parameter : parameters) {
    text += " " + parameter.name + "=";
    switch (parameter.kind()) {
      case QueryParameter::kString:
        text += "'" + std::get<kvu::kvuStdString>(parameter.value).str() + "'";
        break;
      case QueryParameter::kInt:
        text += std::to_string(std::get<int64_t>(parameter.value));
        break;
      case QueryParameter::kFloat:
        text += std::to_string(std::get<double>(parameter.value));
        break;
      case QueryParameter::kDateTime:
        text += "dt" + std::to_string(std::get<kvu::DateTime>(parameter.value).toPacked());
        break;
    }
  }
  return text;
}

}  // namespace fenu_test
