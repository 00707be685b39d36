#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "fenucore/util/DateTime.h"
#include "fenucore/util/kvuStdString.h"

namespace kvu {
class MessageReporter;
}
namespace FENU_DB_Driver {
class DbColumnTypes;
}

// The runtime's view of a database: a session, the transactions open in it
// and the queries prepared in either. Drivers and tests derive from these.
// A session and everything made in it are used by one thread at a time.
namespace FENU_DB_Interface {

// One named, typed value handed to the database: a query's or a
// transaction's parameter, read by the driver as it stands. The kind is the
// index of the value's alternative.
struct QueryParameter {
  enum Kind : uint8_t { kString = 0, kInt = 1, kFloat = 2, kDateTime = 3 };
  using Value = std::variant<kvu::kvuStdString, int64_t, double, kvu::DateTime>;

  std::string name;
  Value value;

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
};

using QueryParameterList = std::vector<QueryParameter>;

// What a driver tells of a result column.
struct DbColumn {
  std::string typeText;  // the column's type in the language's type syntax
};

// A prepared statement and its result.
class DbQueryHandle {
 public:
  virtual ~DbQueryHandle() = default;
  // Executes the statement, the result to be read from row firstRow on;
  // true when there is a result to fetch.
  virtual bool execute(int64_t firstRow) = 0;
  // The result's column names in column order.
  virtual std::vector<std::string> columns() = 0;
  // The next row, one string per column (a database NULL is
  // kvuStdString::nullString()), valid until the next fetch; null after the
  // last row.
  virtual const std::vector<const kvu::kvuStdString*>* fetch() = 0;
  virtual const DbColumn& column(std::size_t index) = 0;
  // Frees the statement's cursor; called before the query is released.
  virtual void close() = 0;
};

// A transaction, possibly inside another; ended through its session.
class DbTransactionHandle {
 public:
  virtual ~DbTransactionHandle() = default;
  virtual std::shared_ptr<DbQueryHandle> executeQuery(const kvu::kvuStdString& sql,
                                                      const QueryParameterList& parameters) = 0;
  // Runs a command in the transaction (its own parameters apply).
  virtual bool executeCommand(const kvu::kvuStdString& sql) = 0;
  virtual bool commit() = 0;
  virtual bool rollback() = 0;
};

// An open session, taken from and given back to its service's pool.
class DbSessionHandle {
 public:
  // Opens a session through the driver that parameters["dbDriver"] names
  // (loaded on first use) and wraps it; null when none could be opened, the
  // reason logged on channel "drivers". When the driver refuses for want of
  // a password and parameters["dbCanPromptForPassword"] begins with 'Y',
  // the console is asked up to three times, and a password that worked is
  // left in parameters["passwordFromPrompt"]. Calls are serialised across
  // the process. An exception of the driver's CreateSession passes on.
  static std::shared_ptr<DbSessionHandle> open(std::map<std::string, std::string>& parameters,
                                               const std::shared_ptr<kvu::MessageReporter>& reporter);

  virtual ~DbSessionHandle() = default;
  virtual std::shared_ptr<DbQueryHandle> executeQuery(const kvu::kvuStdString& sql,
                                                      const QueryParameterList& parameters) = 0;
  // Gives a closed query's driver object back to the session.
  virtual void releaseQuery(const std::shared_ptr<DbQueryHandle>& query) = 0;
  virtual std::shared_ptr<DbTransactionHandle> beginTransaction(const QueryParameterList& parameters) = 0;
  virtual std::shared_ptr<DbTransactionHandle> beginSubTransaction(const std::shared_ptr<DbTransactionHandle>& parent,
                                                                   const QueryParameterList& parameters) = 0;
  // Rolls back what is not committed and frees the transaction.
  virtual void endTransaction(const std::shared_ptr<DbTransactionHandle>& transaction) = 0;
  // Fills the parameter and the result column types of a statement; false
  // when it cannot be described. A session that cannot describe statements
  // answers false.
  virtual bool getQueryType(const kvu::kvuStdString& /*sql*/, FENU_DB_Driver::DbColumnTypes& /*parameters*/,
                            FENU_DB_Driver::DbColumnTypes& /*columns*/) {
    return false;
  }
  // The session's own reporter, whose messages tell why a description
  // failed; null for a session without one.
  virtual kvu::MessageReporter* messageReporter() { return nullptr; }
  // Undoes the session's uncommitted work; the pool calls it on every
  // session given back. Nothing to undo by default.
  virtual void rollback() {}
};

}  // namespace FENU_DB_Interface
