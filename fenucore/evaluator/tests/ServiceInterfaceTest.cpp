// Services: construction from a configuration, session lookup, the forms of
// session ids and interaction keys, expiry and the session limit.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/util/Environment.h"

namespace {

using FENU_Evaluator::ServiceConfiguration;
using FENU_Evaluator::SessionInterface;
using fenu_test::TestService;
using kvu::kvuStdString;
using std::chrono::minutes;

// An empty text passes too, so the length has to be checked separately.
bool isLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Service, WithoutConfigurationItIsTheDefaultService) {
  auto service = std::make_shared<TestService>();
  EXPECT_EQ(service->reporter().name().str(), "fenu_service");
  EXPECT_EQ(service->configuration().name.str(), "DefaultSvc");
  // The variables are reached only inside the callback, while the lock is held.
  service->serviceVariables().withLock([](VariableSet& variables) {
    EXPECT_TRUE(variables.values().empty());
    EXPECT_FALSE(variables.modified());
  });
  EXPECT_EQ(service->evaluatorQueue().jobMode, 1);
  EXPECT_EQ(service->evaluatorQueue().maximumThreads(),
            kvu::JobProcessingQueue::defaultMaximum(kvu::JobProcessingQueue::usableCores()));
}

TEST(Service, ParamsBecomeServiceVariablesAndEnvparamsTheEnvironment) {
  // The service is given this very object, as the address comparison below shows, and the test
  // does not delete it.
  auto* configuration = new ServiceConfiguration("Shop");
  configuration->applicationSettings["currency"] = "EUR";
  configuration->applicationSettings["vat"] = "20";
  // The environment belongs to the whole process and the value stays set after the test, so the
  // name must not be one that another test relies on.
  configuration->environmentSettings["FENU_SERVICE_TEST_A"] = "1";
  auto service = std::make_shared<TestService>(configuration, FENU_Evaluator::EvaluatorOptions(), 2);
  EXPECT_EQ(service->reporter().name().str(), "Svc_Shop");
  EXPECT_EQ(&service->configuration(), configuration);
  EXPECT_EQ(service->evaluatorQueue().maximumThreads(), 2u);
  service->serviceVariables().withLock([](VariableSet& variables) {
    kvuStdString value;
    EXPECT_TRUE(variables.lookup("vat", value));
    EXPECT_EQ(value.str(), "20");
    // Two variables, not three: the environment setting is not among them. Filling them from the
    // configuration counts as a modification.
    EXPECT_EQ(variables.values().size(), 2u);
    EXPECT_TRUE(variables.modified());
  });
  EXPECT_EQ(kvu::getEnv("FENU_SERVICE_TEST_A"), "1");
}

TEST(Sessions, UnknownEmptyAndRepeatedIds) {
  auto service = std::make_shared<TestService>();
  // An unknown id is no error: the caller gets a new session with an id of its own, which is the
  // one to use from then on.
  const auto first = service->getSession("no-such-id");
  ASSERT_NE(first, nullptr);
  const kvuStdString id = first->sessionId();
  EXPECT_NE(id.str(), "no-such-id");  // the asked id is not used again
  EXPECT_EQ(service->getSession(id), first);
  EXPECT_EQ(first->sessionId(), id);  // made once
  EXPECT_EQ(first->service(), service.get());

  const auto second = service->getSession("");
  EXPECT_NE(second, first);
  EXPECT_NE(second->sessionId(), id);
  EXPECT_NE(service->getSession(""), second);  // an empty id always gives a new session
  EXPECT_EQ(service->getSession(second->sessionId()), second);
}

TEST(Sessions, IdAndKeyForms) {
  auto service = std::make_shared<TestService>();
  const auto session = service->getSession("");
  const std::string id = session->sessionId().str();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_TRUE(isLowerHex(id)) << id;

  const std::string key = session->interactionKey().str();
  // With a 32-character id the key has 42 characters: the id, a dot, eight characters from 0-9 and
  // a-z, and a closing 8.
  ASSERT_EQ(key.size(), id.size() + 10) << key;
  EXPECT_EQ(key.substr(0, id.size() + 1), id + ".");
  EXPECT_EQ(key.substr(id.size() + 1, 8).find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"),
            std::string::npos)
      << key;
  EXPECT_EQ(key.back(), '8');
  EXPECT_EQ(session->interactionKey().str(), key);  // kept until asked

  // Asking uses up the interaction key, so the next one differs although it begins with the same
  // session id.
  EXPECT_EQ(session->ask("anything?"), nullptr);  // the plain session's hook answers null
  const std::string next = session->interactionKey().str();
  EXPECT_NE(next, key);
  EXPECT_EQ(next.substr(0, id.size() + 1), id + ".");
  EXPECT_EQ(session->sessionId().str(), id);
}

TEST(Sessions, TenThousandDistinctIds) {
  std::set<std::string> ids;
  // Each session is a temporary that needs no service to make its id. The set merges equal ids, so
  // a single repeat would leave fewer than 10000.
  for (int i = 0; i < 10000; ++i) ids.insert(fenu_test::TestSession(nullptr).sessionId().str());
  EXPECT_EQ(ids.size(), 10000u);
}

TEST(SessionsThreaded, LookupsFromSixteenThreads) {
  auto service = std::make_shared<TestService>();
  const auto shared = service->getSession("");
  const kvuStdString sharedId = shared->sessionId();
  constexpr int kThreads = 16;
  constexpr int kRounds = 50;
  // Each thread writes only to its own element, and both vectors have their full size before the
  // threads start, so no lock is needed.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<int> sameShared(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const auto fresh = service->getSession("");
        made[t].push_back(fresh->sessionId().str());
        fresh->interactionKey();
        // The shared session must be found while other threads are adding sessions to the same
        // map.
        if (service->getSession(sharedId) == shared) ++sameShared[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(sameShared[t], kRounds);
    all.insert(made[t].begin(), made[t].end());
  }
  EXPECT_EQ(all.size(), std::size_t{kThreads * kRounds});
  // 16 threads times 50 rounds make 800 sessions, and the shared one makes 801. The default limit
  // must be at least that high, or some would have been dropped.
  EXPECT_EQ(service->sessionCount(), std::size_t{kThreads * kRounds + 1});
}

// Sessions leave the map from all threads at once while the others look
// theirs up; the map's keys are the leaving sessions' own ids, which end
// with the last holder.
TEST(SessionsThreaded, TurnoverPastTheLimit) {
  auto service = std::make_shared<TestService>();
  constexpr std::size_t kLimit = 8;
  service->setSessionLimits(minutes(30), kLimit);
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // The session pointer is a temporary, so after this statement the map may be the only
        // holder, and another thread's new session may push it out.
        const kvuStdString id = service->getSession("")->sessionId();
        // If the session has already been pushed out, this gives a new one with another id. That
        // is why equality is not checked and the removal below uses the id of the session actually
        // returned.
        const auto again = service->getSession(id);
        // Removing in every other round mixes explicit removal with removal by the limit. The
        // local pointer keeps the session alive until the round ends.
        if (i % 2 == 0) service->removeSession(again->sessionId());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Removals may leave fewer sessions than the limit, so only the upper bound is certain.
  EXPECT_LE(service->sessionCount(), kLimit);
  const auto last = service->getSession("");
  EXPECT_EQ(service->getSession(last->sessionId()), last);
}

TEST(Sessions, AnExpiredSessionIsReplaced) {
  auto service = std::make_shared<TestService>();
  // The clock is set and advanced by hand, so expiry is tested without waiting.
  service->setClock(TestService::Clock::time_point(std::chrono::hours(1000)));
  const auto session = service->getSession("");
  const kvuStdString id = session->sessionId();
  // The two steps of 29 minutes add up to 58, past the idle time, so the second lookup succeeds
  // only because the first renewed the session. The following 31 minutes without a use are too
  // long.
  service->advanceClock(minutes(29));
  EXPECT_EQ(service->getSession(id), session);  // a use renews the session
  service->advanceClock(minutes(29));
  EXPECT_EQ(service->getSession(id), session);
  service->advanceClock(minutes(31));
  const auto replaced = service->getSession(id);
  EXPECT_NE(replaced, session);
  EXPECT_NE(replaced->sessionId(), id);
  // The expired session has left the map, so only its replacement is counted.
  EXPECT_EQ(service->sessionCount(), 1u);
}

TEST(Sessions, TheSweepDropsExpiredSessions) {
  auto service = std::make_shared<TestService>();
  service->setClock(TestService::Clock::time_point(std::chrono::hours(1000)));
  service->getSession("");
  service->getSession("");
  service->advanceClock(minutes(31));
  service->getSession("");  // made after the others expired: they are swept
  EXPECT_EQ(service->sessionCount(), 1u);
}

// An idle time shorter than the sweep's minute is swept as often.
TEST(Sessions, AShortIdleTimeIsSweptAsOften) {
  auto service = std::make_shared<TestService>();
  service->setClock(TestService::Clock::time_point(std::chrono::hours(1000)));
  // The limit of 10000 is far out of reach, so only expiry can remove the first session. With a
  // sweep just once a minute it would still be there after 6 seconds and the count would be 2.
  service->setSessionLimits(std::chrono::seconds(5), 10000);
  service->getSession("");
  service->advanceClock(std::chrono::seconds(6));
  service->getSession("");
  EXPECT_EQ(service->sessionCount(), 1u);
}

TEST(Sessions, PastTheLimitTheLeastRecentlyUsedGoesAndStillWorksForItsHolder) {
  auto service = std::make_shared<TestService>();
  service->setClock(TestService::Clock::time_point(std::chrono::hours(1000)));
  service->setSessionLimits(minutes(30), 3);
  const auto a = service->getSession("");
  // Advancing the clock between uses gives each session a different time of last use; with equal
  // times the least recently used one would not be defined.
  service->advanceClock(std::chrono::seconds(1));
  const auto b = service->getSession("");
  service->advanceClock(std::chrono::seconds(1));
  const auto c = service->getSession("");
  service->advanceClock(std::chrono::seconds(1));
  // The last uses are now a at 3 seconds, b at 1 and c at 2. When d arrives at 4 and the limit is
  // 3, b is the oldest and goes.
  EXPECT_EQ(service->getSession(a->sessionId()), a);  // a is now the most recent
  service->advanceClock(std::chrono::seconds(1));
  const auto d = service->getSession("");
  EXPECT_EQ(service->sessionCount(), 3u);
  // These lookups find existing sessions and make no new one, so they push nothing out. Looking up
  // b has to wait until the end because it makes a new session.
  EXPECT_EQ(service->getSession(a->sessionId()), a);
  EXPECT_EQ(service->getSession(c->sessionId()), c);
  EXPECT_EQ(service->getSession(d->sessionId()), d);

  // b left the map; its holder goes on using it.
  const kvuStdString bId = b->sessionId();
  // The variables belong to the session object, which the local pointer keeps alive, so they still
  // work after the map has let go of it.
  b->variables().withLock([](VariableSet& variables) { variables.set("cart", "3 items"); });
  kvuStdString cart;
  b->variables().withLock([&](VariableSet& variables) { variables.lookup("cart", cart); });
  EXPECT_EQ(cart.str(), "3 items");
  EXPECT_EQ(b->sessionId(), bId);
  EXPECT_NE(service->getSession(bId), b);
}

// A lowered limit takes effect at the next new session, the new one kept;
// a limit of none keeps nothing.
TEST(Sessions, ALoweredLimitTakesEffectAtTheNextNewSession) {
  auto service = std::make_shared<TestService>();
  service->setClock(TestService::Clock::time_point(std::chrono::hours(1000)));
  service->setSessionLimits(minutes(30), 3);
  std::vector<std::shared_ptr<SessionInterface>> made;
  for (int i = 0; i < 3; ++i) {
    made.push_back(service->getSession(""));
    service->advanceClock(std::chrono::seconds(1));
  }
  // Three sessions are in the map at this point, two more than the new limit allows.
  service->setSessionLimits(minutes(30), 1);
  // A null id is treated like an empty one and gives a new session.
  const auto kept = service->getSession(kvuStdString::nullString());
  EXPECT_EQ(service->sessionCount(), 1u);
  // This must come before the loop below: each lookup there makes a new session, which pushes the
  // kept one out under a limit of 1.
  EXPECT_EQ(service->getSession(kept->sessionId()), kept);
  for (const auto& gone : made) EXPECT_NE(service->getSession(gone->sessionId()), gone);

  service->setSessionLimits(minutes(30), 0);
  // With a limit of 0 the caller still gets a usable session, but the map does not keep it, so
  // asking for its id gives a different one.
  const auto unkept = service->getSession("");
  EXPECT_EQ(service->sessionCount(), 0u);
  EXPECT_NE(service->getSession(unkept->sessionId()), unkept);
}

}  // namespace
