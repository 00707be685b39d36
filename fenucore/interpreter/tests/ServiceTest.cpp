// The service base: its libraries, its session pool over the test driver
// (reuse with rollback, the remembered password, no prompt without a
// console), the drop of a session whose rollback fails, and the thread
// and program contexts of the service runtime.
#include "fenucore/interpreter/Service.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/interpreter/DbDriverManager.h"
#include "fenucore/interpreter/ServiceContexts.h"
#include "fenucore/interpreter/tests/modules/TestDbDriver.h"
#include "fenucore/interpreter/tests/support/TestDbDriverCounts.h"
#include "fenucore/interpreter/tests/support/TestRuntimeService.h"
#include "fenucore/util/Console.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/Process.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace {

using FENU_DB_Interface::DbSessionHandle;
using FENU_Evaluator::ServiceConfiguration;
using fenu_test::RuntimeTestService;

int passwordPrompts = 0;
const char* rightPassword(const char*) {
  ++passwordPrompts;
  return kTestDbPassword;
}

// A service on the test driver; user names the database user, password
// (when given) is configured.
std::shared_ptr<RuntimeTestService> databaseService(const std::string& user, const std::string& password) {
  ServiceConfiguration::DbParams db{{"dbDriver", "Test"}, {"dbAlias", "DB"}, {"dbUser", kvu::kvuStdString(user)}};
  if (!password.empty()) db["dbPassword"] = kvu::kvuStdString(password);
  return RuntimeTestService::create(new ServiceConfiguration("PoolTest", ".", ".", "./lib", "./lib", {},
                                                            FENU_Evaluator::ProgramConfiguration(), db));
}

class ServicePool : public ::testing::Test {
 protected:
  void SetUp() override {
    previousPrompt_ = FENU_DB_Interface::setPasswordPrompt(&rightPassword);
    consoleWas_ = kvu::consolePromptAllowed.load();
    passwordPrompts = 0;
  }
  void TearDown() override {
    FENU_DB_Interface::setPasswordPrompt(previousPrompt_);
    kvu::consolePromptAllowed = consoleWas_;
  }

  FENU_DB_Interface::PasswordPrompt previousPrompt_ = nullptr;
  bool consoleWas_ = false;
};

TEST(Service, RegistersTheBuiltInLibrariesInTheirOrder) {
  std::shared_ptr<RuntimeTestService> service = RuntimeTestService::create();
  std::vector<std::string> names;
  for (const auto& library : service->libraries().libraries()) names.emplace_back(library->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Test Operators", "Test Extras"}));
  EXPECT_NE(service->libraries().catalog().findDeclaredType("testExtra"), nullptr);
  EXPECT_EQ(service->programLoader(), &service->loader());
}

// Two acquisitions after one release: the first gets the released session,
// rolled back; the second opens a new one.
TEST_F(ServicePool, SessionsAreReusedAfterTheirRollback) {
  std::shared_ptr<RuntimeTestService> service = databaseService("pooler", kTestDbPassword);
  std::shared_ptr<DbSessionHandle> first = service->acquireDbSession();
  ASSERT_NE(first, nullptr);
  const TestDbDriverCounters before = fenu_test::testDbDriverCounts();
  service->releaseDbSession(first);
  EXPECT_EQ(fenu_test::testDbDriverCounts().rollback, before.rollback + 1);
  EXPECT_EQ(service->dbSessionPool().idleCount(), 1u);

  EXPECT_EQ(service->acquireDbSession(), first);
  std::shared_ptr<DbSessionHandle> second = service->acquireDbSession();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(fenu_test::testDbDriverCounts().createSession, before.createSession + 1);

  // The pool's end releases its idle sessions; held ones stay open.
  service->releaseDbSession(std::move(second));
  const int released = fenu_test::testDbDriverCounts().release;
  service.reset();
  EXPECT_EQ(fenu_test::testDbDriverCounts().release, released + 1);
  first.reset();
  EXPECT_EQ(fenu_test::testDbDriverCounts().release, released + 2);
}

TEST_F(ServicePool, APromptedPasswordIsRememberedForTheSameDatabaseUser) {
  kvu::consolePromptAllowed = true;
  std::shared_ptr<RuntimeTestService> service = databaseService("prompted", "");
  ASSERT_NE(service->acquireDbSession(), nullptr);  // dropped, not given back
  EXPECT_EQ(passwordPrompts, 1);
  ASSERT_NE(service->acquireDbSession(), nullptr);
  EXPECT_EQ(passwordPrompts, 1) << "the remembered password is passed, no second prompt";

  // Another service of the same driver, alias and user uses it too; another
  // user is asked (passwords are kept by these values, not by the
  // configuration object).
  service.reset();
  ASSERT_NE(databaseService("prompted", "")->acquireDbSession(), nullptr);
  EXPECT_EQ(passwordPrompts, 1);
  ASSERT_NE(databaseService("someone else", "")->acquireDbSession(), nullptr);
  EXPECT_EQ(passwordPrompts, 2);
}

TEST_F(ServicePool, WithoutConsoleInputNoPromptHappens) {
  kvu::consolePromptAllowed = false;
  std::shared_ptr<RuntimeTestService> service = databaseService("no console", "");
  const int created = fenu_test::testDbDriverCounts().createSession;
  EXPECT_EQ(service->acquireDbSession(), nullptr);
  EXPECT_EQ(passwordPrompts, 0);
  EXPECT_EQ(fenu_test::testDbDriverCounts().createSession, created + 1);
}

// A session that cannot undo its work is not pooled; giving it back never
// throws, since it happens in destructors.
TEST_F(ServicePool, ASessionWhoseRollbackThrowsIsDroppedAndLogged) {
  class FailingSession final : public DbSessionHandle {
   public:
    std::shared_ptr<FENU_DB_Interface::DbQueryHandle> executeQuery(const kvu::kvuStdString&,
                                                                   const FENU_DB_Interface::QueryParameterList&) override {
      return nullptr;
    }
    void releaseQuery(const std::shared_ptr<FENU_DB_Interface::DbQueryHandle>&) override {}
    std::shared_ptr<FENU_DB_Interface::DbTransactionHandle> beginTransaction(
        const FENU_DB_Interface::QueryParameterList&) override {
      return nullptr;
    }
    std::shared_ptr<FENU_DB_Interface::DbTransactionHandle> beginSubTransaction(
        const std::shared_ptr<FENU_DB_Interface::DbTransactionHandle>&,
        const FENU_DB_Interface::QueryParameterList&) override {
      return nullptr;
    }
    void endTransaction(const std::shared_ptr<FENU_DB_Interface::DbTransactionHandle>&) override {}
    void rollback() override { throw std::runtime_error("connection lost"); }
  };
  std::shared_ptr<RuntimeTestService> service = databaseService("failing", kTestDbPassword);
  auto session = std::make_shared<FailingSession>();
  std::weak_ptr<DbSessionHandle> watched = session;
  const uint64_t mark = service->reporter().recordCount();
  EXPECT_NO_THROW(service->releaseDbSession(std::move(session)));
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(service->dbSessionPool().idleCount(), 0u);
  EXPECT_EQ(service->reporter().getMessagesFrom(mark).str(),
            "Database session dropped, its rollback failed: connection lost");
}

// A thread context borrows its session from the pool and gives it back,
// rolled back, when it ends.
TEST_F(ServicePool, AThreadContextGivesItsSessionBack) {
  std::shared_ptr<RuntimeTestService> service = databaseService("threads", kTestDbPassword);
  fenu_test::ActiveRuntimeProgram active(service);
  std::shared_ptr<FENU_Evaluator::ThreadContextInterface> context = active.program->getThreadContext();
  // Every thread context of the service runtime is one of these.
  auto* runtime = static_cast<FENU_Service::ThreadContext*>(context.get());
  EXPECT_TRUE(runtime->fileErrorList.messages.empty());
  EXPECT_FALSE(runtime->fileErrorList.lastOperationFailed);
  EXPECT_EQ(runtime->programContext(), active.program);
  ASSERT_NE(runtime->transactionContext().getDbSession(), nullptr);
  EXPECT_EQ(service->dbSessionPool().idleCount(), 0u);
  const int rollbacks = fenu_test::testDbDriverCounts().rollback;
  active.program->deactivate();
  context.reset();
  EXPECT_EQ(service->dbSessionPool().idleCount(), 1u);
  EXPECT_EQ(fenu_test::testDbDriverCounts().rollback, rollbacks + 1);
  active.program->activate();  // for the fixture's deactivate
}

TEST(ServiceContexts, AProgramContextNotOwnedBySharedPointersMakesNoThreadContext) {
  std::shared_ptr<RuntimeTestService> service = RuntimeTestService::create();
  fenu_test::RuntimeTestProgramContext context(service, nullptr, FENU_Evaluator::ProgramConfiguration());
  EXPECT_THROW(context.createThreadContext(), std::bad_weak_ptr);
}

TEST(ServiceContexts, AProgramContextWritesItsEndLine) {
  std::shared_ptr<RuntimeTestService> service = RuntimeTestService::create();
  const std::string log = fenu_test::channelFile("Default");
  std::string ended;
  std::size_t before = 0;
  {
    std::shared_ptr<FENU_Evaluator::ProgramContextInterface> context;
    service->makeProgramContext(context, nullptr, FENU_Evaluator::ProgramConfiguration());
    const std::string identity = kvu::toHexString(context.get()).str();
    EXPECT_FALSE(fenu_test::linesContaining(log, "ProgramInterface::C. : #" + identity).empty());
    ended = "ProgramInterface::D. : #" + identity;
    before = fenu_test::linesContaining(log, ended).size();  // an earlier context may have had the address
  }
  EXPECT_EQ(fenu_test::linesContaining(log, ended).size(), before + 1);
}

}  // namespace
