#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

// PostgreSQL, a table of the test's own and the test's plain connection,
// which can end the driver's connections as an administrator would.
class Reliability : public ::testing::Test {
 protected:
  void SetUp() override {
    FENU_REQUIRE_TEST_DATABASES();
    plain_ = fenu_test::plainConnection(Backend::kPostgres);
    plain_->execute("SET lock_timeout = '10s'");
    table_ = fenu_test::testTableName();
    plain_->execute("CREATE TABLE " + table_ + " (id INTEGER)");
  }
  void TearDown() override {
    if (plain_ != nullptr) plain_->execute("DROP TABLE " + table_);
  }

  kvu::kvuStdString insert(int id) { return sql("INSERT INTO " + table_ + " VALUES (" + std::to_string(id) + ")"); }
  std::string ids() {
    std::string text;
    for (const std::string& id : plain_->column("SELECT id FROM " + table_ + " ORDER BY id")) text += id + " ";
    return text;
  }
  // Ends the backend of the connection that took the application name,
  // and waits until it is gone.
  void terminate(const std::string& applicationName) {
    const std::string where = " FROM pg_stat_activity WHERE application_name = '" + applicationName + "'";
    ASSERT_EQ(plain_->count("SELECT count(pg_terminate_backend(pid))" + where), 1);
    for (int i = 0; i < 200 && plain_->count("SELECT count(*)" + where) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::unique_ptr<fenu_test::PlainConnection> plain_;
  std::string table_;
};

TEST_F(Reliability, AKilledTransactionLosesOnlyItsOwnWork) {
  Parameters parameters = fenu_test::odbcParameters(Backend::kPostgres);
  const std::shared_ptr<DbSessionHandle> handle = DbSessionHandle::open(parameters, fenu_test::keepingReporter());
  ASSERT_NE(handle, nullptr);
  DbSession& session = fenu_test::driverSession(handle);

  const std::string victim = fenu_test::uniqueName("fenu_victim");
  Transaction* transaction = session.BeginTransaction(nullptr);
  transaction->ExecuteCommand(sql("SET application_name = '" + victim + "'"), nullptr);
  transaction->ExecuteCommand(insert(1), nullptr);
  transaction->Commit();
  transaction->ExecuteCommand(insert(2), nullptr);
  terminate(victim);

  // The driver names the server's reason on its cursor path; on the next
  // call the connection is known to be lost.
  const std::string lost =
      failureOf([&] { transaction->ExecuteCommand(sql("SELECT count(*) FROM " + table_), nullptr); });
  EXPECT_NE(lost.find("SQLSTATE=57P01"), std::string::npos) << lost;
  EXPECT_NE(lost.find("[err 3012:1]"), std::string::npos) << lost;
  EXPECT_NE(failureOf([&] { transaction->ExecuteCommand(insert(3), nullptr); }).find("[err 3012:1]"),
            std::string::npos);
  // The connection's driver would answer this commit with success.
  EXPECT_EQ(failureOf([&] { transaction->Commit(); }),
            "Database error:\n   The connection is lost: nothing was committed! [err 3012:1]");
  failureOf([&] { session.EndTransaction(transaction); });
  EXPECT_EQ(session.GetSessionInfo().find("<h4>Transaction connection</h4>"), std::string::npos) << "freed";

  // Killed while idle: its rollback is the first to hear of it and fails,
  // and ending it still frees it.
  Transaction* idle = session.BeginTransaction(nullptr);
  idle->ExecuteCommand(sql("SET application_name = '" + victim + "_idle'"), nullptr);
  idle->ExecuteCommand(insert(5), nullptr);
  terminate(victim + "_idle");
  const std::string rollback = failureOf([&] { session.EndTransaction(idle); });
  EXPECT_NE(rollback.find("SQLSTATE=57P01"), std::string::npos) << rollback;
  EXPECT_EQ(session.GetSessionInfo().find("<h4>Transaction connection</h4>"), std::string::npos) << "freed";
  EXPECT_EQ(ids(), "1 ");

  Transaction* next = session.BeginTransaction(nullptr);
  EXPECT_TRUE(next->ExecuteCommand(insert(4), nullptr));
  next->Commit();
  session.EndTransaction(next);
  EXPECT_EQ(ids(), "1 4 ");
}

TEST_F(Reliability, APooledSessionWhoseConnectionWasKilledIsReplaced) {
  const auto service = fenu_test::postgresService("DriverPool");

  std::shared_ptr<DbSessionHandle> first = service->acquireDbSession();
  ASSERT_NE(first, nullptr);
  const std::string victim = fenu_test::uniqueName("fenu_pooled");
  FENU_DB_Driver::Query* query = fenu_test::driverSession(first).ExecuteQuery(
      sql("SET application_name = '" + victim + "'"), nullptr);
  query->Execute();
  query->Close();
  fenu_test::driverSession(first).ReleaseQuery(query);
  terminate(victim);
  // A query finds the connection lost; the driver would answer a rollback
  // after it with success.
  // (Preparing describes the result, so the failure may come before Execute.)
  EXPECT_NE(failureOf([&] {
              const std::unique_ptr<FENU_DB_Driver::Query> lost(
                  fenu_test::driverSession(first).ExecuteQuery("SELECT 1", nullptr));
              lost->Execute();
            }),
            "");

  EXPECT_EQ(failureOf([&] { first->rollback(); }), "Database error:\n   The connection is lost! [err 3012:1]");
  const DbSessionHandle* killed = first.get();
  service->releaseDbSession(std::move(first));
  EXPECT_EQ(service->dbSessionPool().idleCount(), 0u) << "dropped, not pooled";

  const std::shared_ptr<DbSessionHandle> next = service->acquireDbSession();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next.get(), killed);
  Transaction* transaction = fenu_test::driverSession(next).BeginTransaction(nullptr);
  EXPECT_TRUE(transaction->ExecuteCommand(insert(1), nullptr));
  transaction->Commit();
  fenu_test::driverSession(next).EndTransaction(transaction);
  EXPECT_EQ(ids(), "1 ");
}

// Every road a password takes: refused and accepted sessions, a prompt,
// failures and the session's description; then neither the right nor a
// wrong password is in any log, reporter text, failure or page.
TEST_F(Reliability, APasswordIsShownNowhere) {
  const fenu_test::TestDatabases& databases = *fenu_test::testDatabases();
  const std::string wrong = "wrong-" + fenu_test::uniqueName("pw");
  const auto reporter = fenu_test::keepingReporter();
  std::string seen;

  Parameters refused = fenu_test::odbcParameters(Backend::kPostgres);
  refused["dbPassword"] = wrong;
  EXPECT_EQ(DbSessionHandle::open(refused, reporter), nullptr);
  EXPECT_NE(reporter->lastError().str().find("password"), std::string::npos)
      << "the driver's text names it: " << reporter->lastError().str();

  // Without a password the driver's refusal names it, and the prompt asks.
  static std::string answer;
  answer = databases.password;
  const auto previous = FENU_DB_Interface::setPasswordPrompt([](const char*) { return answer.c_str(); });
  Parameters prompted = fenu_test::odbcParameters(Backend::kPostgres);
  prompted["dbPassword"] = "";
  prompted["dbCanPromptForPassword"] = "YES";
  const std::shared_ptr<DbSessionHandle> handle = DbSessionHandle::open(prompted, reporter);
  FENU_DB_Interface::setPasswordPrompt(previous);
  ASSERT_NE(handle, nullptr) << reporter->getAllMessages().str();
  EXPECT_EQ(prompted["passwordFromPrompt"], databases.password);
  EXPECT_EQ(prompted["dbPassword"], "");

  DbSession& session = fenu_test::driverSession(handle);
  Transaction* transaction = session.BeginTransaction(nullptr);
  seen +=
      failureOf([&] { transaction->ExecuteCommand("INSERT INTO fenu_no_such_table VALUES (1)", nullptr); });
  seen += session.GetSessionInfo();
  session.EndTransaction(transaction);
  seen += reporter->getAllMessages().str();
  seen += session.reporter.getAllMessages().str();
  seen += fenu_test::logText();
  EXPECT_NE(seen.find("********"), std::string::npos);
  EXPECT_NE(seen.find("password authentication failed"), std::string::npos) << "the texts were looked at";
  EXPECT_EQ(seen.find(databases.password), std::string::npos);
  EXPECT_EQ(seen.find(wrong), std::string::npos);
}

}  // namespace
