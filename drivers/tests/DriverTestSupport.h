#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/interpreter/DbDriverInterface.h"
#include "fenucore/interpreter/DbHandles.h"
#include "fenucore/interpreter/tests/support/TestRuntimeService.h"
#include "fenucore/util/MessageReporter.h"

// What the driver tests share: the logs the drivers wrote, and the
// throwaway databases of scripts/testdb, found through its exports
// (ODBCSYSINI, ODBCINI, FENU_TEST_DB_DIR, FENU_TEST_DB_USER,
// FENU_TEST_DB_PASSWORD). Without them a test skips and says why; with
// FENU_REQUIRE_TESTDB=1 (scripts/test) it fails instead.
namespace fenu_test {

struct TestDatabases {
  std::string directory;
  std::string user;      // of PostgreSQL
  std::string password;  // of PostgreSQL
};

// The running databases, null when there are none. On the first call the
// process gets a SQLite file of its own: the DSN fenu_sqlite names it.
const TestDatabases* testDatabases();

// Why a test without databases cannot run, for GTEST_SKIP or FAIL.
std::string missingTestDatabasesText();
bool testDatabasesRequired();

// Makes the calling test skip (or fail, when required) without databases.
#define FENU_REQUIRE_TEST_DATABASES()                                          \
  do {                                                                         \
    if (::fenu_test::testDatabases() == nullptr) {                             \
      if (::fenu_test::testDatabasesRequired())                                \
        FAIL() << ::fenu_test::missingTestDatabasesText();                     \
      else                                                                     \
        GTEST_SKIP() << ::fenu_test::missingTestDatabasesText();               \
    }                                                                          \
  } while (false)

// The text of every log file of the test's log folder; with a module file
// name, only of the files that module wrote (their header names it).
std::string logText(const std::string& moduleFileName = "");

// How often what occurs in text.
std::size_t occurrences(const std::string& text, const std::string& what);

// A name no other test process uses at the same time: prefix + "_" + pid.
std::string uniqueName(const std::string& prefix);
// The running test's table: "fenu_" + its name + "_" + pid.
std::string testTableName();

// The message of the kvu::Exception the call raises, "" when it raises none.
std::string failureOf(const std::function<void()>& call);

// The test's own ODBC connection with autocommit on, beside the driver's,
// to see what the database holds. Failures throw std::runtime_error with
// the diagnostics.
class PlainConnection {
 public:
  // dsn with the user and password (empty: none).
  PlainConnection(const std::string& dsn, const std::string& user, const std::string& password);
  ~PlainConnection();
  PlainConnection(const PlainConnection&) = delete;
  PlainConnection& operator=(const PlainConnection&) = delete;

  void execute(const std::string& sql);
  // The first column of every row, as text ("NULL" for NULL).
  std::vector<std::string> column(const std::string& sql);
  int64_t count(const std::string& sql);

 private:
  void* environment_ = nullptr;
  void* connection_ = nullptr;
};

// The two test databases.
enum class Backend { kPostgres, kSqlite };
const char* backendName(Backend backend);

using Parameters = std::map<std::string, std::string>;
// The parameters of a dbxOdbc session on a test database: PostgreSQL
// through fenu_pg_login with the test user and password, SQLite through
// fenu_sqlite with an empty user and password.
Parameters odbcParameters(Backend backend);
// The test's own connection to that database.
std::unique_ptr<PlainConnection> plainConnection(Backend backend);
// A service named name whose session pool opens dbxOdbc sessions on the
// PostgreSQL test database.
std::shared_ptr<RuntimeTestService> postgresService(const std::string& name);

// A statement's text as the driver takes it.
inline kvu::kvuStdString sql(const std::string& text) { return kvu::kvuStdString(std::string_view(text)); }

// A reporter that keeps every message and writes none.
std::shared_ptr<kvu::MessageReporter> keepingReporter();
// The driver's session behind a handle DbSessionHandle::open made.
FENU_DB_Driver::DbSession& driverSession(const std::shared_ptr<FENU_DB_Interface::DbSessionHandle>& handle);

}  // namespace fenu_test
