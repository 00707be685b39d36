/*
 * Gives the driver tests their databases, logs and a second, independent view of the stored data.
 * testDatabases reads the environment once and points ODBCINI at a copy private to the process,
 * which has to happen before a connection to fenu_sqlite is opened; odbcParameters calls it, so
 * plainConnection keeps that order by itself. PlainConnection goes to ODBC directly, and its
 * failures become std::runtime_error with the text that diagnostics collects from the handle.
 */
#include "drivers/tests/DriverTestSupport.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/interpreter/DbDriverHandles.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace fenu_test {

namespace {

// An unset variable reads as "", so callers cannot tell it from an empty one.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Diagnostic records count from 1, and the loop asks for the next until there is none or the call
// fails. Each adds " [state] message"; the state buffer holds the five characters of an SQLSTATE
// and a NUL.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
    if (rc == SQL_NO_DATA || rc < 0) break;
    text += std::string(" [") + reinterpret_cast<char*>(state) + "] " + reinterpret_cast<char*>(message);
  }
  return text;
}

// SQL_NO_DATA passes because ODBC 3 returns it for a DELETE or UPDATE that touches no row. The
// handle must be the one that holds the diagnostics: for a failed allocation that is the parent,
// not the new handle.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return;
  throw std::runtime_error(what + ":" + diagnostics(type, handle));
}

// The process's copy of the DSN file, whose fenu_sqlite names a file of
// its own; both are removed when the process ends.
struct PrivateSqlite {
  explicit PrivateSqlite(const std::string& directory) {
    const std::string suffix = std::to_string(::getpid());
    database = directory + "/sqlite_" + suffix + ".db";
    // The stream does not create directories, so the odbc folder must already exist under
    // directory.
    iniFile = directory + "/odbc/odbc_" + suffix + ".ini";
    std::ifstream in(environment("ODBCINI"));
    std::ostringstream out;
    std::string section;
    // Copies the file line by line and remembers the last section heading. Only inside
    // [fenu_sqlite] is a line that starts with "Database" replaced: for process 4711 it becomes
    // "Database = ", the directory and "/sqlite_4711.db". Other sections pass through unchanged.
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == '[') section = line;
      if (section == "[fenu_sqlite]" && line.rfind("Database", 0) == 0) line = "Database = " + database;
      out << line << '\n';
    }
    // The temporary stream closes at the end of this statement, so the copy is complete before
    // ODBCINI names it. The original had to be read earlier, while ODBCINI still pointed to it.
    std::ofstream(iniFile) << out.str();
    ::setenv("ODBCINI", iniFile.c_str(), 1);
  }
  ~PrivateSqlite() {
    std::remove(iniFile.c_str());
    std::remove(database.c_str());
  }
  std::string database;
  std::string iniFile;
};

}  // namespace

const TestDatabases* testDatabases() {
  // The members are initialised in the order of their declaration, and present reads databases, so
  // databases must stay declared first. An empty password does not count against present, while
  // the other four variables must be set.
  struct Found {
    Found()
        : databases{environment("FENU_TEST_DB_DIR"), environment("FENU_TEST_DB_USER"),
                    environment("FENU_TEST_DB_PASSWORD")},
          present(!databases.directory.empty() && !databases.user.empty() && !environment("ODBCSYSINI").empty() &&
                  !environment("ODBCINI").empty()) {
      if (present) sqlite = std::make_unique<PrivateSqlite>(databases.directory);
    }
    TestDatabases databases;
    bool present;
    std::unique_ptr<PrivateSqlite> sqlite;
  };
  // Built on the first call and destroyed at normal process exit, which removes the private files.
  // Later changes to the environment variables have no effect on the result.
  static const Found found;
  return found.present ? &found.databases : nullptr;
}

std::string missingTestDatabasesText() {
  return "no test databases: start them with eval \"$(scripts/testdb start)\"";
}

bool testDatabasesRequired() { return environment("FENU_REQUIRE_TESTDB") == "1"; }

// The first line of each file is taken as its header. The slash before the module name makes the
// whole file name match, not just its ending. The directory is read in no fixed order, so callers
// should count texts and not rely on positions across files.
std::string logText(const std::string& moduleFileName) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(testLogDirectory())) {
    const std::string file = readWholeFile(entry.path().string());
    const std::string header = file.substr(0, file.find('\n'));
    if (moduleFileName.empty() || header.ends_with("/" + moduleFileName)) text += file;
  }
  return text;
}

// Counts without overlap, since the search goes on after each hit: "aa" occurs twice in "aaaa" but
// once in "aaa". what must not be empty, or the search would never advance.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

std::string uniqueName(const std::string& prefix) { return prefix + "_" + std::to_string(::getpid()); }

// Needs a running test, because current_test_info is null outside one. A test named "Reads/0" in
// process 4711 gives "fenu_Reads_0_4711"; a slash could not stand in an unquoted SQL name.
std::string testTableName() {
  std::string name = uniqueName(std::string("fenu_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  for (char& c : name)
    if (c == '/') c = '_';  // of a parameterised test
  return name;
}

// Other exception types pass through to the caller. A failure with an empty message looks the same
// as no failure.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const kvu::Exception& failure) {
    return failure.getMessage().str();
  }
  return "";
}

PlainConnection::PlainConnection(const std::string& dsn, const std::string& user, const std::string& password) {
  SQLHENV env = nullptr;
  check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "environment");
  environment_ = env;
  // ODBC requires the version to be set before a connection handle is allocated from the
  // environment.
  check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV, env,
        "ODBC version");
  SQLHDBC dbc = nullptr;
  check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "connection");
  connection_ = dbc;
  // An empty value becomes a null pointer, meaning not given. The cast only satisfies the ODBC
  // signature, and the pointers stay valid because the strings are the constructor's own
  // arguments.
  auto text = [](const std::string& value) {
    return value.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(const_cast<char*>(value.c_str()));
  };
  check(SQLConnect(dbc, text(dsn), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS), SQL_HANDLE_DBC, dbc,
        "connect to " + dsn);
}

// The order is fixed by ODBC: a connection must be closed before its handle is freed, and the
// environment can go only after its connections.
PlainConnection::~PlainConnection() {
  if (connection_ != nullptr) {
    SQLDisconnect(connection_);
    SQLFreeHandle(SQL_HANDLE_DBC, connection_);
  }
  if (environment_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

void PlainConnection::execute(const std::string& sql) {
  SQLHSTMT statement = nullptr;
  check(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_HANDLE_DBC, connection_, "statement");
  const SQLRETURN rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  // The diagnostics belong to the statement, so they are copied before it is freed; the exception
  // is thrown only afterwards.
  const std::string error = rc < 0 ? diagnostics(SQL_HANDLE_STMT, statement) : "";
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  if (rc < 0) throw std::runtime_error(sql + ":" + error);
}

std::vector<std::string> PlainConnection::column(const std::string& sql) {
  SQLHSTMT statement = nullptr;
  check(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement), SQL_HANDLE_DBC, connection_, "statement");
  std::vector<std::string> values;
  // check may throw at several points, so the handler frees the statement and passes the exception
  // on.
  try {
    check(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, statement, sql);
    for (;;) {
      const SQLRETURN fetched = SQLFetch(statement);
      // This test comes before check, which accepts SQL_NO_DATA and would let the loop go on past
      // the last row.
      if (fetched == SQL_NO_DATA) break;
      check(fetched, SQL_HANDLE_STMT, statement, sql);
      // Holds 511 characters and the NUL. A longer text arrives cut off, since ODBC reports that
      // as SQL_SUCCESS_WITH_INFO, which check accepts.
      char value[512] = {};
      SQLLEN length = 0;
      check(SQLGetData(statement, 1, SQL_C_CHAR, value, sizeof value, &length), SQL_HANDLE_STMT, statement, sql);
      // A NULL shows only in length, so it comes out as "NULL" and cannot be told from a stored
      // text of that spelling.
      values.emplace_back(length == SQL_NULL_DATA ? "NULL" : value);
    }
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    throw;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  return values;
}

const char* backendName(Backend backend) { return backend == Backend::kPostgres ? "PostgreSQL" : "SQLite"; }

Parameters odbcParameters(Backend backend) {
  // Called for SQLite too, although that branch does not use the result: the first call redirects
  // ODBCINI to the private copy.
  const TestDatabases* databases = testDatabases();
  if (backend == Backend::kSqlite)
    return {{"dbDriver", "Odbc"}, {"dbAlias", "fenu_sqlite"}, {"dbUser", ""}, {"dbPassword", ""}};
  return {{"dbDriver", "Odbc"},
          {"dbAlias", "fenu_pg_login"},
          {"dbUser", databases != nullptr ? databases->user : ""},
          {"dbPassword", databases != nullptr ? databases->password : ""}};
}

std::unique_ptr<PlainConnection> plainConnection(Backend backend) {
  const Parameters parameters = odbcParameters(backend);
  return std::make_unique<PlainConnection>(parameters.at("dbAlias"), parameters.at("dbUser"),
                                           parameters.at("dbPassword"));
}

std::shared_ptr<RuntimeTestService> postgresService(const std::string& name) {
  FENU_Evaluator::ServiceConfiguration::DbParams db;
  for (const auto& [key, value] : odbcParameters(Backend::kPostgres))
    db[kvu::kvuStdString(key)] = kvu::kvuStdString(value);
  return RuntimeTestService::create(new FENU_Evaluator::ServiceConfiguration(
      kvu::kvuStdString(name), ".", ".", "./lib", "./lib", {}, FENU_Evaluator::ProgramConfiguration(), db));
}

std::shared_ptr<kvu::MessageReporter> keepingReporter() {
  return std::make_shared<kvu::MessageReporter>("Test", 0, 0, 4, 0, nullptr, 0);
}

// The cast is unchecked, so the handle must really be a DriverSessionHandle. The caller keeps the
// handle for as long as it uses the reference.
FENU_DB_Driver::DbSession& driverSession(const std::shared_ptr<FENU_DB_Interface::DbSessionHandle>& handle) {
  return *static_cast<FENU_DB_Interface::DriverSessionHandle&>(*handle).session();
}

// Meant for queries such as SELECT COUNT(*), which give one row with a number. No row or several
// rows raise std::runtime_error, and a NULL, read as "NULL", makes std::stoll throw
// std::invalid_argument.
int64_t PlainConnection::count(const std::string& sql) {
  const std::vector<std::string> values = column(sql);
  if (values.size() != 1) throw std::runtime_error(sql + ": not one row");
  return std::stoll(values[0]);
}

}  // namespace fenu_test
