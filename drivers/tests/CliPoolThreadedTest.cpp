// Threads that share one service's session pool on PostgreSQL, as a
// server's workers do: every query borrows a session, reads its rows and
// gives the session back.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/tests/DriverTestSupport.h"

namespace {

using FENU_DB_Interface::DbQueryHandle;
using FENU_DB_Interface::DbSessionHandle;
using FENU_DB_Interface::QueryParameter;

// The rows of one parametrised query, as "a:b " per row; "" when the
// query gives no session or no result.
std::string poolThreadedRows(FENU_Evaluator::ServiceInterface& service, int64_t n,
                             std::set<const DbSessionHandle*>& seen, std::mutex& seenMutex) {
  std::shared_ptr<DbSessionHandle> session = service.acquireDbSession();
  if (session == nullptr) return "";
  {
    const std::lock_guard<std::mutex> lock(seenMutex);
    seen.insert(session.get());
  }
  std::string rows;
  const std::shared_ptr<DbQueryHandle> query = session->executeQuery(
      fenu_test::sql("SELECT CAST(:n AS BIGINT) + g, CAST(:text AS VARCHAR(20)) FROM generate_series(0, 2) AS g"),
      {QueryParameter{"n", n}, QueryParameter{"text", kvu::kvuStdString(std::to_string(-n))}});
  if (query->execute(1)) {
    while (const std::vector<const kvu::kvuStdString*>* row = query->fetch())
      rows += std::string((*row)[0]->view()) + ":" + std::string((*row)[1]->view()) + " ";
  }
  query->close();
  session->releaseQuery(query);
  service.releaseDbSession(std::move(session));
  return rows;
}

TEST(CliPool, ThreadedQueriesShareAtMostOneSessionPerThread) {
  FENU_REQUIRE_TEST_DATABASES();
  // Eight threads on a few cores borrow and give back sessions thousands of
  // times, in every order; ten times as many queries took minutes under the
  // sanitizers and reach no other interleaving.
  constexpr int kThreads = 8;
  constexpr int kQueries = 1000;
  const auto service = fenu_test::postgresService("ThreadedPool");
  std::set<const DbSessionHandle*> seen;
  std::mutex seenMutex;
  std::atomic<int> errors{0};
  std::mutex failureMutex;
  std::string firstFailure;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kQueries; ++i) {
        const int64_t n = int64_t{t} * kQueries + i;
        const std::string minus = std::to_string(-n);
        const std::string expected = std::to_string(n) + ":" + minus + " " + std::to_string(n + 1) + ":" + minus +
                                     " " + std::to_string(n + 2) + ":" + minus + " ";
        std::string got;
        try {
          got = poolThreadedRows(*service, n, seen, seenMutex);
        } catch (const std::exception& error) {
          got = error.what();
        }
        if (got != expected) {
          const std::lock_guard<std::mutex> lock(failureMutex);
          if (errors++ == 0) firstFailure = "query " + std::to_string(n) + " gave '" + got + "'";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(errors.load(), 0) << firstFailure;
  EXPECT_LE(seen.size(), std::size_t{kThreads});
  EXPECT_EQ(service->dbSessionPool().idleCount(), seen.size()) << "every session came back to the pool";
}

}  // namespace
