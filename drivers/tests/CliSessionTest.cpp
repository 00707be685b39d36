/*
 * Runs the driver's sessions against PostgreSQL and SQLite and checks transactions, queries,
 * failure texts and the session's description. The driver works on its own connections, while a
 * separate plain connection makes the table, counts its rows and drops it, so a test sees just
 * what was really committed. Each parameterised test gets a fresh table and session from the
 * fixture, which lets go of the session before dropping the table. The connecting test does
 * without the fixture and asks the driver module itself for sessions, with a new reporter per
 * case.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/tests/DriverTestSupport.h"
#include "fenucore/interpreter/DbDriverHandles.h"
#include "fenucore/interpreter/DbDriverManager.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_DB_Driver::DbSession;
using FENU_DB_Driver::Transaction;
using FENU_DB_Interface::DbSessionHandle;
using fenu_test::Backend;
using fenu_test::failureOf;
using fenu_test::Parameters;
using fenu_test::sql;

// The lines of text that begin with prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  // Each turn handles one line and steps past its newline. A last line without one ends at
  // text.size(), so at lands beyond the text and the loop stops: for "a\nb" at goes 0, 2, 4. Empty
  // text gives no lines.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // compare cuts its range at the end of text, so a remainder shorter than prefix is unequal,
    // not an error.
    if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A dbxOdbc session on one test database, with a table of the test's own
// that the test's plain connection made.
class CliSession : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    FENU_REQUIRE_TEST_DATABASES();
    plain_ = fenu_test::plainConnection(GetParam());
    table_ = fenu_test::testTableName();
    // A test that fails half-way may leave a lock behind: the clean-up
    // gives up instead of waiting for ever.
    if (postgres()) plain_->execute("SET lock_timeout = '10s'");
    plain_->execute("CREATE TABLE " + table_ + " (id INTEGER, name VARCHAR(20))");
    Parameters parameters = fenu_test::odbcParameters(GetParam());
    handle_ = DbSessionHandle::open(parameters, reporter_);
    // This failure is fatal: the test body does not run with a null handle, but TearDown still
    // does.
    ASSERT_NE(handle_, nullptr) << reporter_->getAllMessages().str();
  }
  void TearDown() override {
    // The session goes first: on PostgreSQL a transaction still open on the table would make DROP
    // TABLE wait for its lock.
    handle_.reset();
    // plain_ is still null when SetUp ended before connecting; then there is no table to drop
    // either.
    if (plain_ != nullptr) plain_->execute("DROP TABLE " + table_);
  }

  DbSession& session() { return fenu_test::driverSession(handle_); }
  bool postgres() const { return GetParam() == Backend::kPostgres; }
  kvu::kvuStdString insert(int id) {
    return sql("INSERT INTO " + table_ + " VALUES (" + std::to_string(id) + ", 'row')");
  }
  // Counts over the plain connection, so rows that a driver transaction has inserted but not
  // committed are not in the number.
  int64_t rows() { return plain_->count("SELECT count(*) FROM " + table_); }

  std::shared_ptr<kvu::MessageReporter> reporter_ = fenu_test::keepingReporter();
  std::unique_ptr<fenu_test::PlainConnection> plain_;
  std::string table_;
  std::shared_ptr<DbSessionHandle> handle_;
};

// Every TEST_P below runs once per database, and the backend's name becomes part of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Databases, CliSession, ::testing::Values(Backend::kPostgres, Backend::kSqlite),
                         [](const auto& info) { return std::string(fenu_test::backendName(info.param)); });

// Sends the same INSERT down both roads: as a session query the database itself refuses it, as a
// transaction's command it works. The count of exactly 1 at the end also shows that the refused
// one left no row.
TEST_P(CliSession, QueriesAreReadOnlyAndTransactionsWrite) {
  FENU_DB_Driver::Query* query = session().ExecuteQuery(insert(1), nullptr);
  const std::string refused = failureOf([&] { query->Execute(); });
  session().ReleaseQuery(query);
  // 25006 is PostgreSQL's state for a write in a read-only transaction; SQLite is recognised by
  // its message text instead.
  EXPECT_NE(refused.find(postgres() ? "SQLSTATE=25006" : "readonly database"), std::string::npos) << refused;
  EXPECT_NE(refused.find("[err 3012:1]"), std::string::npos) << refused;
  session().Rollback();

  Transaction* transaction = session().BeginTransaction(nullptr);
  // Beginning alone does not make a transaction active; the first command does, and Commit makes
  // it inactive again.
  EXPECT_FALSE(transaction->IsActive());
  EXPECT_TRUE(transaction->ExecuteCommand(insert(1), nullptr));
  EXPECT_TRUE(transaction->IsActive());
  EXPECT_EQ(rows(), 0) << "not committed yet";
  EXPECT_TRUE(transaction->Commit());
  EXPECT_FALSE(transaction->IsActive());
  EXPECT_EQ(rows(), 1);
  session().EndTransaction(transaction);
  EXPECT_EQ(rows(), 1);
}

TEST_P(CliSession, WorkNotCommittedIsLeftNowhere) {
  // Three ways to abandon work follow, each with its own id: an explicit Rollback, EndTransaction
  // without Commit, and deleting the object. The single count at the end covers the last two and
  // the insert made after the rollback.
  Transaction* rolledBack = session().BeginTransaction(nullptr);
  rolledBack->ExecuteCommand(insert(1), nullptr);
  EXPECT_TRUE(rolledBack->Rollback());
  EXPECT_FALSE(rolledBack->IsActive());
  EXPECT_EQ(rows(), 0);
  rolledBack->ExecuteCommand(insert(2), nullptr);  // the transaction goes on
  EXPECT_TRUE(rolledBack->IsActive());
  session().EndTransaction(rolledBack);

  Transaction* ended = session().BeginTransaction(nullptr);
  ended->ExecuteCommand(insert(3), nullptr);
  session().EndTransaction(ended);

  Transaction* deleted = session().BeginTransaction(nullptr);
  deleted->ExecuteCommand(insert(4), nullptr);
  // Deleted without EndTransaction: the destructor alone has to drop the work and take the
  // connection out of the session's description, which is checked below.
  delete deleted;

  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(session().GetSessionInfo().find("<h4>Transaction connection</h4>"), std::string::npos)
      << "every transaction's connection is gone";
}

// The host may give a transaction's query back after the transaction
// ended: the query was cut off with the connection and is only released.
TEST_P(CliSession, AQueryOutlivingItsTransactionIsCutOff) {
  Transaction* transaction = session().BeginTransaction(nullptr);
  FENU_DB_Driver::Query* query = transaction->ExecuteQuery("SELECT 1", nullptr);
  EXPECT_TRUE(query->Execute());
  session().EndTransaction(transaction);
  // The whole text is compared; it holds no SQLSTATE, unlike the failures that the database
  // reports.
  EXPECT_EQ(failureOf([&] { query->Execute(); }), "Database error:\n   The query's connection is closed! [err 3012:1]");
  query->Close();
  session().ReleaseQuery(query);
}

// Nests three levels and shows that they share one state: a command on the innermost makes all of
// them active, and only the outer Commit makes the row visible to the plain connection.
TEST_P(CliSession, OnlyTheOutermostTransactionCommits) {
  const FENU_DB_Driver::ParameterList values{{"id", int64_t{1}}};
  Transaction* outer = session().BeginTransaction(&values);
  Transaction* middle = session().BeginSubTransaction(outer, nullptr);
  Transaction* inner = session().BeginSubTransaction(middle, nullptr);
  for (Transaction* level : {outer, middle, inner}) EXPECT_FALSE(level->IsActive());

  EXPECT_TRUE(inner->ExecuteCommand(insert(1), nullptr));
  for (Transaction* level : {outer, middle, inner}) EXPECT_TRUE(level->IsActive()) << "the outermost's state";
  inner->Commit();
  middle->Commit();
  // Has no effect on a nested level: outer stays active, and the row inserted through inner is
  // still there to be committed below.
  inner->Rollback();
  EXPECT_TRUE(outer->IsActive());
  // Nested transactions are ended from the inside out, before the outer one they belong to.
  session().EndTransaction(inner);
  session().EndTransaction(middle);
  EXPECT_TRUE(outer->IsActive()) << "ending a nested one does not touch its parent";
  EXPECT_EQ(rows(), 0);

  outer->Commit();
  EXPECT_FALSE(outer->IsActive());
  EXPECT_EQ(rows(), 1);
  session().EndTransaction(outer);
}

TEST_P(CliSession, AFailedCommandShowsWhatTheDatabaseSaid) {
  Transaction* transaction = session().BeginTransaction(nullptr);
  const std::string failure =
      failureOf([&] { transaction->ExecuteCommand("INSERT INTO fenu_no_such_table VALUES (1)", nullptr); });
  const std::string start = "Database error:\n   [0] Return code -1 [SQL_ERROR]\n[1] SQLSTATE=";
  // Compares only the beginning, because the state and the message after "SQLSTATE=" differ
  // between the databases.
  EXPECT_EQ(failure.compare(0, start.size(), start), 0) << failure;
  // 42P01 is PostgreSQL's state for an undefined table; HY000 is the general error, which is what
  // SQLite's side gives here.
  EXPECT_NE(failure.find(postgres() ? "SQLSTATE=42P01 SQLCODE=" : "SQLSTATE=HY000 SQLCODE="), std::string::npos)
      << failure;
  EXPECT_TRUE(transaction->IsActive()) << "left for the host to roll back";
  // PostgreSQL refuses further commands in a failed transaction until it is rolled back, so the
  // insert below depends on this.
  transaction->Rollback();
  EXPECT_TRUE(transaction->ExecuteCommand(insert(1), nullptr)) << "usable after its rollback";
  transaction->Commit();
  session().EndTransaction(transaction);
  EXPECT_EQ(rows(), 1);
}

TEST_P(CliSession, TheSessionInfoShowsEachConnectionAndItsStatements) {
  Transaction* first = session().BeginTransaction(nullptr);
  Transaction* second = session().BeginTransaction(nullptr);
  std::string info = session().GetSessionInfo();
  const std::size_t queryConnection = info.find("<h4>Query connection</h4>\n");
  ASSERT_NE(queryConnection, std::string::npos) << info;
  // The search starts at the query connection's heading, so both transaction connections must be
  // listed after it.
  EXPECT_EQ(linesStartingWith(info.substr(queryConnection), "<h4>Transaction connection</h4>").size(), 2u) << info;
  const std::vector<std::string> handles = linesStartingWith(info, "Connection handle: ");
  // A set drops duplicates: 3 means that the query connection and the two transactions each have a
  // handle of their own.
  EXPECT_EQ(std::set<std::string>(handles.begin(), handles.end()).size(), 3u) << info;
  EXPECT_EQ(handles[0].size(), std::string("Connection handle: <br>").size() + 16) << "16 hexadecimal digits";

  if (postgres()) {
    // The database sees two connections besides the session's.
    const std::string name = fenu_test::uniqueName("fenu_two");
    first->ExecuteCommand(sql("SET application_name = '" + name + "_1'"), nullptr);
    second->ExecuteCommand(sql("SET application_name = '" + name + "_2'"), nullptr);
    // The suffixes _1 and _2 keep the shared beginning that LIKE looks for, and counting distinct
    // process ids proves two separate server connections.
    EXPECT_EQ(plain_->count("SELECT count(DISTINCT pid) FROM pg_stat_activity WHERE application_name LIKE '" + name +
                            "%'"),
              2);
  }
  session().EndTransaction(second);
  EXPECT_EQ(linesStartingWith(session().GetSessionInfo(), "<h4>Transaction connection</h4>").size(), 1u);
  session().EndTransaction(first);

  // Ten statements at once: the peak is counted in hexadecimal.
  std::vector<FENU_DB_Driver::Query*> queries;
  for (int i = 0; i < 10; ++i) queries.push_back(session().ExecuteQuery("SELECT 1", nullptr));
  for (FENU_DB_Driver::Query* query : queries) EXPECT_TRUE(query->Execute());
  // A second Execute on an open cursor returns false and does not throw; after Close the same
  // query runs again, as shown below.
  EXPECT_FALSE(queries[0]->Execute()) << "its cursor is open";
  info = session().GetSessionInfo();
  EXPECT_NE(info.find("Peek statement count: a<br>\n"), std::string::npos) << info;
  EXPECT_EQ(linesStartingWith(info, "Statement ").size(), 10u);
  // Ten lines with one numbered a fit a count from 1 in hexadecimal; counted from 0 the last would
  // be 9.
  EXPECT_EQ(linesStartingWith(info, "Statement a: ").size(), 1u);
  EXPECT_NE(info.find("Peek cursor count: a<br>\n"), std::string::npos) << info;
  EXPECT_EQ(linesStartingWith(info, "Open cursor ").size(), 10u);
  for (FENU_DB_Driver::Query* query : queries) query->Close();
  EXPECT_TRUE(queries[0]->Execute()) << "closed, it runs again";
  queries[0]->Close();
  for (FENU_DB_Driver::Query* query : queries) session().ReleaseQuery(query);
  info = session().GetSessionInfo();
  EXPECT_TRUE(linesStartingWith(info, "Statement ").empty()) << info;
  EXPECT_TRUE(linesStartingWith(info, "Open cursor ").empty()) << info;
  // Releasing the queries empties the lists above but does not lower the peak, which remains at a,
  // that is 10.
  EXPECT_NE(info.find("Peek statement count: a<br>\n"), std::string::npos) << "a peak stays";
}

// Connecting, by the session parameters given to the driver.
TEST(CliConnect, TheParametersDecideHowToConnect) {
  FENU_REQUIRE_TEST_DATABASES();
  const fenu_test::TestDatabases& databases = *fenu_test::testDatabases();
  FENU_DB_Driver::DbDriver* driver = FENU_DB_Interface::DbDriverManager::instance().driverModule("Odbc");
  ASSERT_NE(driver, nullptr);
  const std::string refused = "Error in creating database session:\n";
  struct Case {
    const char* title;
    Parameters parameters;
    bool opens;
    std::string reason;  // what the reporter says after "Error in creating ..."
  };
  // A missing key and an empty value differ: without "dbPassword" the session is refused, with
  // "dbPassword" set to "" it may open. The active data source opens even with a wrong user and
  // password, yet still needs the "dbUser" key to be there.
  const Case cases[] = {
      {"no user, even for the active data source", {{"dbAlias", "*active*"}, {"dbPassword", ""}}, false,
       "User name is not available! [err 3007:3]"},
      {"no alias", {{"dbUser", ""}, {"dbPassword", ""}}, false, "Database alias is not available! [err 3006:3]"},
      {"no password", {{"dbAlias", "fenu_pg"}, {"dbUser", ""}}, false, "Password is not available! [err 3008:3]"},
      {"an empty user and password are none: the data source's own apply",
       {{"dbAlias", "fenu_pg"}, {"dbUser", ""}, {"dbPassword", ""}}, true, ""},
      {"the active data source is reached without user and password",
       {{"dbAlias", "*active*"}, {"dbUser", "nobody"}, {"dbPassword", "wrong"}}, true, ""},
      {"the user and password given", {{"dbAlias", "fenu_pg_login"}, {"dbUser", databases.user},
                                       {"dbPassword", databases.password}}, true, ""},
      {"an unknown data source", {{"dbAlias", "fenu_no_such_dsn"}, {"dbUser", ""}, {"dbPassword", ""}}, false,
       "Database error:\n   [0] Return code -1 [SQL_ERROR]\n[1] SQLSTATE="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Parameters parameters = c.parameters;
    parameters["dbDriver"] = "Odbc";
    const auto reporter = fenu_test::keepingReporter();
    DbSession* session = driver->CreateSession(parameters, reporter);
    // Not fatal, so the remaining cases still run after a wrong result; that is why session is
    // checked for null before Release.
    EXPECT_EQ(session != nullptr, c.opens) << reporter->getAllMessages().str();
    const std::string messages = reporter->getAllMessages().str();
    if (c.opens) {
      EXPECT_EQ(messages, "");
      // No handle owns a session made directly by the driver, so the test releases it itself.
      if (session != nullptr) session->Release();
    } else {
      // Two errors: the first line, then the reason, which the host reads.
      EXPECT_EQ(messages.compare(0, refused.size(), refused), 0) << messages;
      // What follows the first line must equal the last error exactly, so no third message can
      // slip in between.
      EXPECT_EQ(messages.substr(refused.size()), reporter->lastError().str());
      EXPECT_EQ(reporter->lastError().str().compare(0, c.reason.size(), c.reason), 0) << messages;
    }
  }
}

}  // namespace
