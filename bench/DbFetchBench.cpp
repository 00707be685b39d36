// Fetching 10^6 rows (integer, varchar(30), float8, date) from the
// PostgreSQL of scripts/testdb (scripts/bench starts it): a plain ODBC loop
// over bound columns, and the dbxOdbc driver's fetch loop through the host's
// session and query handles. Each reports rows per second and the growth of
// the peak resident size during the loop (peak_rss_growth_MB), which shows
// that rows stream instead of being kept. Without the databases both skip.
// scripts/bench-db adds a Fenu program over the same rows and psql's \copy.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/interpreter/DbHandles.h"
#include "fenucore/util/MessageReporter.h"

namespace {

constexpr int64_t kDbFetchRows = 1000000;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
int64_t dbFetchStatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stoll(line.substr(field.size() + 1));
  return 0;
}

// Measures how far the peak resident size rises above the present one:
// the kernel's peak is reset at the start.
class DbFetchPeakGrowth {
 public:
  DbFetchPeakGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";
    startKb_ = dbFetchStatusKb("VmRSS");
  }
  double megabytes() const { return static_cast<double>(dbFetchStatusKb("VmHWM") - startKb_) / 1024.0; }

 private:
  int64_t startKb_;
};

void dbFetchCheck(SQLRETURN status, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(status)) return;
  SQLCHAR state[6] = {};
  SQLCHAR text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<const char*>(state) + " " +
                           reinterpret_cast<const char*>(text));
}

// A plain ODBC connection to fenu_pg (stored credentials, autocommit on).
class DbFetchConnection {
 public:
  DbFetchConnection() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    SQLCHAR in[] = "DSN=fenu_pg";
    dbFetchCheck(SQLDriverConnect(connection, nullptr, in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                 SQL_HANDLE_DBC, connection, "connect");
  }
  ~DbFetchConnection() {
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
  }
  DbFetchConnection(const DbFetchConnection&) = delete;
  DbFetchConnection& operator=(const DbFetchConnection&) = delete;

  void execute(const std::string& sql) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
    const SQLRETURN status =
        SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    try {
      dbFetchCheck(status, SQL_HANDLE_STMT, statement, sql.c_str());
    } catch (...) {
      SQLFreeHandle(SQL_HANDLE_STMT, statement);
      throw;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
  }

  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
};

// The table fenu_bench_rows with kDbFetchRows rows, made once per
// process; false without the test databases.
bool dbFetchTableReady(benchmark::State& state) {
  if (std::getenv("FENU_TEST_DB_DIR") == nullptr) {
    state.SkipWithError("no test databases: run eval \"$(scripts/testdb start)\" first");
    return false;
  }
  // The reason the table could not be made, "" when it is there.
  static const std::string failure = [] {
    try {
      DbFetchConnection plain;
      plain.execute("DROP TABLE IF EXISTS fenu_bench_rows");
      plain.execute("CREATE UNLOGGED TABLE fenu_bench_rows (id INTEGER, name VARCHAR(30), price FLOAT8, day DATE)");
      plain.execute("INSERT INTO fenu_bench_rows SELECT g, 'row number ' || g, g * 0.25, "
                    "DATE '2024-01-01' + g % 1000 FROM generate_series(1, " +
                    std::to_string(kDbFetchRows) + ") AS g");
      plain.execute("ANALYZE fenu_bench_rows");
      return std::string();
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  }();
  if (failure.empty()) return true;
  state.SkipWithError(failure.c_str());
  return false;
}

std::string dbFetchEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

const char kDbFetchSelect[] = "SELECT id, name, price, day FROM fenu_bench_rows";

void dbFetchReport(benchmark::State& state, int64_t sum, double peakMegabytes) {
  if (sum != kDbFetchRows * (kDbFetchRows + 1) / 2) state.SkipWithError("wrong sum of ids");
  state.SetItemsProcessed(state.iterations() * kDbFetchRows);
  state.counters["peak_rss_growth_MB"] = peakMegabytes;
}

void dbFetchPlainOdbcLoop(benchmark::State& state) {
  DbFetchConnection plain;
  int64_t sum = 0;
  double peak = 0;
  for (auto _ : state) {
    const DbFetchPeakGrowth growth;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, plain.connection, &statement);
    SQLINTEGER id = 0;
    SQLCHAR name[31] = {};
    double price = 0;
    SQL_DATE_STRUCT day{};
    SQLLEN lengths[4] = {};
    SQLBindCol(statement, 1, SQL_C_SLONG, &id, 0, &lengths[0]);
    SQLBindCol(statement, 2, SQL_C_CHAR, name, sizeof name, &lengths[1]);
    SQLBindCol(statement, 3, SQL_C_DOUBLE, &price, 0, &lengths[2]);
    SQLBindCol(statement, 4, SQL_C_TYPE_DATE, &day, 0, &lengths[3]);
    dbFetchCheck(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kDbFetchSelect)), SQL_NTS),
                 SQL_HANDLE_STMT, statement, kDbFetchSelect);
    sum = 0;
    while (SQL_SUCCEEDED(SQLFetch(statement))) {
      sum += id;
      benchmark::DoNotOptimize(name);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    peak = growth.megabytes();
  }
  dbFetchReport(state, sum, peak);
}

// Runs a fetch benchmark on the table; a database failure skips it with
// its reason.
void dbFetchRun(benchmark::State& state, void (*loop)(benchmark::State&)) {
  if (!dbFetchTableReady(state)) return;
  try {
    loop(state);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void BM_DbFetchPlainOdbcLoop(benchmark::State& state) { dbFetchRun(state, dbFetchPlainOdbcLoop); }
BENCHMARK(BM_DbFetchPlainOdbcLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void dbFetchDriverLoop(benchmark::State& state) {
  std::map<std::string, std::string> parameters{{"dbDriver", "Odbc"},
                                                {"dbAlias", "fenu_pg_login"},
                                                {"dbUser", dbFetchEnvironment("FENU_TEST_DB_USER")},
                                                {"dbPassword", dbFetchEnvironment("FENU_TEST_DB_PASSWORD")}};
  const auto reporter = std::make_shared<kvu::MessageReporter>("DbFetchBench", 0, 0, 4, 0, nullptr, 0);
  const std::shared_ptr<FENU_DB_Interface::DbSessionHandle> session =
      FENU_DB_Interface::DbSessionHandle::open(parameters, reporter);
  if (session == nullptr) {
    state.SkipWithError("no dbxOdbc session");
    return;
  }
  int64_t sum = 0;
  double peak = 0;
  for (auto _ : state) {
    const DbFetchPeakGrowth growth;
    const std::shared_ptr<FENU_DB_Interface::DbQueryHandle> query =
        session->executeQuery(kvu::kvuStdString(std::string_view(kDbFetchSelect)), {});
    sum = 0;
    if (query->execute(1)) {
      while (const std::vector<const kvu::kvuStdString*>* row = query->fetch()) {
        sum += std::stoll((*row)[0]->str());
        benchmark::DoNotOptimize((*row)[1]->view());
      }
    }
    query->close();
    session->releaseQuery(query);
    peak = growth.megabytes();
  }
  dbFetchReport(state, sum, peak);
}
void BM_DbFetchDriverLoop(benchmark::State& state) { dbFetchRun(state, dbFetchDriverLoop); }
BENCHMARK(BM_DbFetchDriverLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
