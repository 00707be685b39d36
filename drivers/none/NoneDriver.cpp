// dbxNone: the driver of services and programs without a database. Sessions
// open without a connection, queries prepare and run without effect and
// have no rows, statements cannot be described, commands do nothing, and a
// transaction only keeps its active flag. It raises no driver failure.
#include <memory>
#include <string>
#include <vector>

#include "drivers/common/DriverModule.h"
#include "fenucore/interpreter/DbDriverInterface.h"
#include "fenucore/util/Export.h"

namespace dbNoneNamespace {

using FENU_DB_Driver::DbColumnTypes;
using FENU_DB_Driver::ParameterList;
using FENU_DB_Driver::ResultRow;
using FENU_DB_Driver::SessionParameters;

class NoneQuery : public FENU_DB_Driver::Query {
 public:
  explicit NoneQuery(kvu::MessageReporter* reporter) : reporter_(reporter) {}

  bool Execute() override { return true; }
  bool Prepare(const kvu::kvuStdString&, const ParameterList*) override { return true; }
  const std::vector<std::string>& GetColumns() override { return columnNames_; }
  const ResultRow* Fetch() override { return nullptr; }
  void Close() override {}
  bool GetQueryType(const kvu::kvuStdString&, DbColumnTypes&, DbColumnTypes&) override { return false; }
  const std::string& GetColumn(std::size_t) override {
    static const std::string undefined = "Undefined";
    return undefined;
  }

 private:
  // Where the query would report; it has nothing to say.
  [[maybe_unused]] kvu::MessageReporter* reporter_;
  std::vector<std::string> columnNames_;  // always empty
};

// Its queries report to the session's reporter: a driver links only the
// utility code and cannot reach the host's thread context.
class NoneTransaction : public FENU_DB_Driver::Transaction {
 public:
  NoneTransaction(const ParameterList* params, kvu::MessageReporter* reporter)
      : defaultParameters_(params), reporter_(reporter) {}

  FENU_DB_Driver::Query* ExecuteQuery(const kvu::kvuStdString&, const ParameterList*) override {
    return new NoneQuery(reporter_);
  }
  bool ExecuteCommand(const kvu::kvuStdString&, const ParameterList*) override { return false; }
  bool Commit() override {
    active_ = false;
    return true;
  }
  bool Rollback() override {
    active_ = false;
    return true;
  }
  bool IsActive() override { return active_; }
  bool Begin() override {
    active_ = true;
    return true;
  }

 private:
  [[maybe_unused]] const ParameterList* defaultParameters_;  // not owned; no command reads them
  kvu::MessageReporter* reporter_;
  bool active_ = false;
};

class NoneDbSession : public FENU_DB_Driver::DbSession {
 public:
  using DbSession::DbSession;

  FENU_DB_Driver::Transaction* BeginTransaction(const ParameterList* params) override {
    return new NoneTransaction(params, &reporter);
  }
  std::string GetSessionInfo() override { return FENU_DB_Driver::sessionParametersHtml(parameters); }
  FENU_DB_Driver::Query* NewQuery() override { return new NoneQuery(&reporter); }
};

class NoneDatabaseDriver : public FENU_DB_Driver::DbDriver {
 public:
  NoneDatabaseDriver() { FENU_DB_Driver::declareDriverModule(*this, "None"); }

  FENU_DB_Driver::DbSession* CreateSession(SessionParameters& parameters,
                                           const std::shared_ptr<kvu::MessageReporter>& reporter) override {
    try {
      return new NoneDbSession(parameters, reporter.get());
    } catch (...) {
      return nullptr;
    }
  }
};

}  // namespace dbNoneNamespace

extern "C" FENU_EXPORT FENU_DB_Driver::DbDriver* GetDbDriver() {
  try {
    return new dbNoneNamespace::NoneDatabaseDriver();
  } catch (...) {
    return nullptr;
  }
}
