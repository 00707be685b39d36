#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/interpreter/DbHandles.h"
#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/ProgramModuleManager.h"
#include "fenucore/util/kvuStdString.h"

// What the host calls of a database driver library: the export
//
//   extern "C" FENU_DB_Driver::DbDriver* GetDbDriver();
//
// of "dbx" + driver name + ".so", which makes the driver object, and the
// session, transaction and query objects the driver hands out. The host
// reaches them only through these virtual operations and the session's two
// data members; the drivers derive from these classes. Header-only, so that
// a driver links nothing but its own copy of the utility code.
namespace FENU_DB_Driver {

// One named parameter value: the host's query parameter record itself.
using DbParameter = FENU_DB_Interface::QueryParameter;
// Operations take a pointer to the host's list and keep it no longer than
// the call, except a transaction, which keeps the list it was begun with as
// its default parameters while it lives.
using ParameterList = FENU_DB_Interface::QueryParameterList;
// One text per result column in column order (a SQL NULL is the NULL
// marker), owned by the query and valid until its next Fetch.
using ResultRow = std::vector<const kvu::kvuStdString*>;
// The session parameters: "dbDriver", "dbAlias", "dbUser", "dbPassword" and
// whatever else the host has.
using SessionParameters = std::map<std::string, std::string>;

// The type of one column or parameter: the name of the value type its texts
// convert to ("String", "Integer", "Float", "DateTime").
struct DbDataType {
  std::string typeText;
};

// Column or parameter types by name, filled by a driver when it describes a
// statement. Drivers read entries and write them only through setType.
class DbColumnTypes {
 public:
  virtual ~DbColumnTypes() = default;
  // Inserts the name or replaces its type text.
  virtual void setType(const kvu::kvuStdString& name, const std::string& typeText) {
    types.insert_or_assign(name, DbDataType{typeText});
  }

  std::map<kvu::kvuStdString, DbDataType> types;
};

// A prepared statement and its result cursor.
class Query {
 public:
  // False when the cursor is already open.
  virtual bool Execute() = 0;
  virtual bool Prepare(const kvu::kvuStdString& sql, const ParameterList* params) = 0;
  // The result's column names in column order.
  virtual const std::vector<std::string>& GetColumns() = 0;
  // The next row; null after the last.
  virtual const ResultRow* Fetch() = 0;
  // Closes the open cursor; the query can be executed again.
  virtual void Close() = 0;
  // Fills the parameter and the column types of the statement; false when
  // it cannot be prepared.
  virtual bool GetQueryType(const kvu::kvuStdString& sql, DbColumnTypes& parameters, DbColumnTypes& columns) = 0;
  // The type text of a column, the index below the number of columns.
  virtual const std::string& GetColumn(std::size_t index) = 0;
  virtual ~Query() = default;
};

class Transaction {
 public:
  virtual Query* ExecuteQuery(const kvu::kvuStdString& sql, const ParameterList* params) = 0;
  // Runs a statement that returns no rows; null params: the transaction's
  // own.
  virtual bool ExecuteCommand(const kvu::kvuStdString& sql, const ParameterList* params) = 0;
  virtual bool Commit() = 0;
  virtual bool Rollback() = 0;
  virtual bool IsActive() = 0;
  virtual bool Begin() = 0;
  // Deleting an outermost transaction that is still active rolls it back.
  virtual ~Transaction() = default;
};

// A transaction nested in another, to any depth: queries and commands go
// to the parent, and only the outermost transaction commits or rolls back.
class SubTransaction : public Transaction {
 public:
  SubTransaction(const ParameterList* params, Transaction* parent) : params_(params), parent_(parent) {}

  Query* ExecuteQuery(const kvu::kvuStdString& sql, const ParameterList* params) override {
    return parent_->ExecuteQuery(sql, params);
  }
  bool ExecuteCommand(const kvu::kvuStdString& sql, const ParameterList* params) override {
    return parent_->ExecuteCommand(sql, params != nullptr ? params : params_);
  }
  bool Commit() override { return true; }
  bool Rollback() override { return true; }
  bool IsActive() override { return parent_->IsActive(); }
  bool Begin() override { return true; }

 private:
  const ParameterList* params_;  // not owned; may be null
  Transaction* parent_;          // not owned
};

// An open database session. The host reads its reporter in place to
// collect the session's messages after a failed GetQueryType.
class DbSession {
 public:
  // The reporter "DatabaseSession" keeps every message, writes none itself
  // and passes errors on to the host's reporter, which decides what is
  // written.
  DbSession(SessionParameters sessionParameters, kvu::MessageReporter* hostReporter)
      : parameters(std::move(sessionParameters)), reporter("DatabaseSession", 0, 0, 4, 0, hostReporter, 1) {}
  DbSession(const DbSession&) = delete;
  DbSession& operator=(const DbSession&) = delete;

  // A prepared query (NewQuery, then Prepare); the query is released when
  // preparing it throws.
  virtual Query* ExecuteQuery(const kvu::kvuStdString& sql, const ParameterList* params) {
    Query* query = NewQuery();
    try {
      query->Prepare(sql, params);
    } catch (...) {
      ReleaseQuery(query);
      throw;
    }
    return query;
  }
  virtual void ReleaseQuery(Query* query) { delete query; }
  // Describes the statement with a query of its own, released afterwards.
  virtual bool GetQueryType(const kvu::kvuStdString& sql, DbColumnTypes& parameters, DbColumnTypes& columns) {
    Query* query = NewQuery();
    try {
      const bool described = query->GetQueryType(sql, parameters, columns);
      ReleaseQuery(query);
      return described;
    } catch (...) {
      ReleaseQuery(query);
      throw;
    }
  }
  virtual Transaction* BeginTransaction(const ParameterList* params) = 0;
  virtual Transaction* BeginSubTransaction(Transaction* parent, const ParameterList* params) {
    return new SubTransaction(params, parent);
  }
  // Rolls back what is not committed and deletes the transaction, also when
  // the rollback fails; the failure is passed on afterwards.
  virtual void EndTransaction(Transaction* transaction) {
    const std::unique_ptr<Transaction> ended(transaction);
    if (ended != nullptr) ended->Rollback();
  }
  // HTML text that describes the session.
  virtual std::string GetSessionInfo() = 0;
  // Undoes the uncommitted work of the session's own connection.
  virtual void Rollback() {}
  virtual void Release() { delete this; }
  virtual ~DbSession() = default;
  // A query on the session, not prepared yet.
  virtual Query* NewQuery() = 0;

  SessionParameters parameters;
  kvu::MessageReporter reporter;
};

// The object GetDbDriver makes: a program module of kind "FenuDbDriver",
// named after the driver, kept by the host until the process ends.
class DbDriver : public kvu::ProgramModule {
 public:
  // A new session owned by the caller, or null when none could be opened:
  // the reason is then the reporter's last error. Never throws.
  virtual DbSession* CreateSession(SessionParameters& parameters,
                                   const std::shared_ptr<kvu::MessageReporter>& reporter) = 0;
};

}  // namespace FENU_DB_Driver
