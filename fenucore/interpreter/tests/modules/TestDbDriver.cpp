// A database driver for the tests that keeps everything in memory: one
// table of two rows, a fixed table of statement types, and counters of what
// the host called. A session is refused with a "security processing
// failed" error unless the password is right; the parameter "testError"
// gives another error text.
#include <string>
#include <vector>

#include "fenucore/interpreter/DbDriverInterface.h"
#include "fenucore/interpreter/tests/modules/TestDbDriver.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/Export.h"
#include "fenucore/util/ModulePlatform.h"

namespace {

using FENU_DB_Driver::DbColumnTypes;
using FENU_DB_Driver::ParameterList;
using FENU_DB_Driver::ResultRow;
using kvu::kvuStdString;

// Shared by the driver and the sessions and transactions it leads to; no code here sets it back to
// zero, so the counts add up while the module stays loaded.
TestDbDriverCounters counters{};

constexpr const char* kItemsQuery = "SELECT name, price FROM items";

class TestQuery : public FENU_DB_Driver::Query {
 public:
  explicit TestQuery(kvu::MessageReporter& reporter) : reporter_(reporter) {}

  bool Execute() override {
    // A second Execute without a Close between them is refused and leaves the read position alone;
    // after a Close, Execute starts again at the first row.
    if (open_) return false;
    open_ = true;
    next_ = 0;
    return true;
  }
  bool Prepare(const kvuStdString& sql, const ParameterList*) override {
    // The text must match exactly; any other statement throws here, which ExecuteQuery has to
    // clean up after.
    if (!(sql == kItemsQuery)) throw kvu::Exception("No such table!");
    return true;
  }
  const std::vector<std::string>& GetColumns() override { return columns_; }
  const ResultRow* Fetch() override {
    // With two rows, next_ goes 0, 1, 2: the first call gives apple, the second pear, and the
    // third finds next_ equal to the size and returns null, as does a query that isn't open.
    if (!open_ || next_ == texts_.size()) return nullptr;
    // The row holds pointers into texts_, and row_ is reused, so the next Fetch overwrites what an
    // earlier one returned.
    row_ = {&texts_[next_][0], &texts_[next_][1]};
    ++next_;
    return &row_;
  }
  void Close() override { open_ = false; }
  bool GetQueryType(const kvuStdString& sql, DbColumnTypes& parameters, DbColumnTypes& columns) override {
    // Only the statement with the :id parameter is described; even kItemsQuery, which Prepare
    // accepts, is reported as unknown and gives false.
    if (sql == "SELECT name, price FROM items WHERE id = :id") {
      parameters.setType("id", "Integer");
      columns.setType("name", "String");
      columns.setType("price", "Float");
      return true;
    }
    reporter_.reportError(kvuStdString("Unknown statement: ") + sql);
    return false;
  }
  const std::string& GetColumn(std::size_t index) override { return types_.at(index); }

 private:
  kvu::MessageReporter& reporter_;
  const std::vector<std::string> columns_{"name", "price"};
  const std::vector<std::string> types_{"String", "Float"};
  const std::vector<std::vector<kvuStdString>> texts_{{"apple", "1.5"}, {"pear", "2"}};
  ResultRow row_;
  std::size_t next_ = 0;
  bool open_ = false;
};

class TestTransaction : public FENU_DB_Driver::Transaction {
 public:
  explicit TestTransaction(kvu::MessageReporter& reporter) : reporter_(reporter) {}

  FENU_DB_Driver::Query* ExecuteQuery(const kvuStdString& sql, const ParameterList* params) override {
    // The query is returned prepared but not open, so Fetch gives null until the caller runs
    // Execute.
    auto* query = new TestQuery(reporter_);
    try {
      query->Prepare(sql, params);
    } catch (...) {
      delete query;
      throw;
    }
    return query;
  }
  bool ExecuteCommand(const kvuStdString&, const ParameterList*) override {
    // Counted before the state is looked at, so a command after Commit or Rollback still adds one
    // though it returns false.
    ++counters.commands;
    return active_;
  }
  bool Commit() override {
    // Only the first Commit of an active transaction counts; repeating it, or calling it after
    // Rollback, returns true and adds nothing until Begin makes the transaction active again.
    if (active_) ++counters.commit;
    active_ = false;
    return true;
  }
  bool Rollback() override {
    active_ = false;
    return true;
  }
  bool IsActive() override { return active_; }
  bool Begin() override { return active_ = true; }

 private:
  kvu::MessageReporter& reporter_;
  bool active_ = true;
};

class TestSession : public FENU_DB_Driver::DbSession {
 public:
  using DbSession::DbSession;

  FENU_DB_Driver::Transaction* BeginTransaction(const ParameterList*) override { return new TestTransaction(reporter); }
  std::string GetSessionInfo() override { return "<p>Test session on " + parameters["dbAlias"] + "</p>"; }
  void Rollback() override { ++counters.rollback; }
  void Release() override {
    ++counters.release;
    // The session frees itself, so it must come from new, as in CreateSession, and must not be
    // touched after Release.
    delete this;
  }
  FENU_DB_Driver::Query* NewQuery() override { return new TestQuery(reporter); }
};

class TestDriver : public FENU_DB_Driver::DbDriver {
 public:
  TestDriver() {
    minApiVersion = 1;
    maxApiVersion = 2;
    kind = "FenuDbDriver";
    name = "Test";
    platform = kvu::kModulePlatform;
    version = "1.0";
  }

  FENU_DB_Driver::DbSession* CreateSession(FENU_DB_Driver::SessionParameters& parameters,
                                           const std::shared_ptr<kvu::MessageReporter>& reporter) override {
    // Refused attempts count as well, since this comes before the password check.
    ++counters.createSession;
    if (parameters["dbPassword"] == kTestDbPassword) return new TestSession(parameters, reporter.get());
    const std::string error = parameters.count("testError") != 0 ? parameters["testError"]
                                                                  : "SQL30082N Security processing failed!";
    reporter->reportError("Error in creating database session:");
    reporter->reportError(kvuStdString(std::string_view(error)));
    return nullptr;
  }
};

}  // namespace

extern "C" FENU_EXPORT FENU_DB_Driver::DbDriver* GetDbDriver() { return new TestDriver(); }

extern "C" FENU_EXPORT const TestDbDriverCounters* TestDbDriverCounts() { return &counters; }
