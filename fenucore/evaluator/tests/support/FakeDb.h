#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fenucore/interpreter/DbHandles.h"

namespace fenu_test {

// What a fake query answers: its columns, rows (nullopt: a database NULL)
// and failures. An SQL text without a script gives an empty result.
struct FakeQueryScript {
  enum class Preparation { kSucceeds, kThrowsKvuException, kThrowsStandardError, kThrowsInt };

  std::vector<std::string> columns;
  std::vector<std::string> typeTexts;
  std::vector<std::vector<std::optional<std::string>>> rows;
  Preparation preparation = Preparation::kSucceeds;
  int errorCode = 0;  // of the kvu::Exception
  std::string errorText = "prepare failed";
  bool executeFails = false;  // execute throws a kvu::Exception
};

class FakeDbSession;

// A database of fake sessions. Every call on its sessions, transactions and
// queries is logged in order: "acquire", "give-back", "begin #t ...",
// "sub #t of #p ...", "command #t <sql>", "commit #t", "rollback #t",
// "end #t", "query #t <sql>" (or "query session <sql>"), "execute",
// "close", "release-query". Transactions are numbered from 1 across the
// pool. A call on a session that was given back fails the running test.
class FakeDbPool {
 public:
  // A new session, or null while refusing.
  std::shared_ptr<FENU_DB_Interface::DbSessionHandle> acquire();
  void giveBack(const std::shared_ptr<FENU_DB_Interface::DbSessionHandle>& session);

  void setRefusing(bool refusing);
  void setCommitRefused(bool refused);
  void setCommandResult(const std::string& sql, bool result);
  void script(const std::string& sql, FakeQueryScript script);

  std::vector<std::string> log() const;
  void clearLog();
  std::size_t sessionsGivenBack() const;
  // Every fetch call on the pool's queries (not logged, as results may be
  // long), the one that finds no more rows included.
  std::size_t fetches() const;

 private:
  friend class FakeDbSession;
  friend class FakeDbTransaction;
  friend class FakeDbQuery;

  void record(std::string entry);
  void countFetch();
  int nextTransactionNumber();
  bool commitRefused() const;
  bool commandResult(const std::string& sql) const;
  FakeQueryScript scriptFor(const std::string& sql) const;

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  bool refusing_ = false;
  bool commitRefused_ = false;
  int transactions_ = 0;
  std::size_t givenBack_ = 0;
  std::size_t fetches_ = 0;
  std::map<std::string, bool> commandResults_;
  std::map<std::string, FakeQueryScript> scripts_;
  std::vector<std::shared_ptr<FENU_DB_Interface::DbSessionHandle>> returned_;
};

// The parameters as logged: " name=value" each, Strings quoted, DateTimes
// as their packed number after "dt".
std::string parameterText(const FENU_DB_Interface::QueryParameterList& parameters);

}  // namespace fenu_test
