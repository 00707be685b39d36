/*
 * Opens database sessions through DbSessionHandle against a test driver and judges each attempt by
 * the returned handle, the driver's call counters and the text added to the "drivers" log channel.
 * The fixture swaps the console's password prompt for a function that takes its answers from a
 * queue, so a test decides beforehand what would be typed. Counters and log carry on from one test
 * to the next, so tests take a reading first and compare against it. Later tests use an opened
 * session for queries, transactions and release, and the last two need no database session.
 */
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/interpreter/DbDriverHandles.h"
#include "fenucore/interpreter/DbDriverManager.h"
#include "fenucore/interpreter/tests/modules/TestDbDriver.h"
#include "fenucore/interpreter/tests/support/TestDbDriverCounts.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/Process.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace {

using FENU_DB_Interface::DbSessionHandle;
using Parameters = std::map<std::string, std::string>;
using kvu::kvuStdString;

// The console's part: answers taken in turn, prompts counted.
std::deque<std::string> answers;
// Has to outlive answerPrompt, which returns a pointer into it. The next prompt overwrites the
// text.
std::string answer;
int prompts = 0;
// Stands in for the console prompt. With the queue used up it answers with an empty password, so a
// test that gives too few answers fails on its counts instead of waiting for input.
const char* answerPrompt(const char* prompt) {
  EXPECT_STREQ(prompt, "Please enter DB password: ");
  ++prompts;
  answer = answers.empty() ? "" : answers.front();
  if (!answers.empty()) answers.pop_front();
  return answer.c_str();
}

// An empty file name counts as an empty log, so a reading taken before anything was logged has
// size 0 and the later difference is the whole text.
std::string driversLog() {
  const std::string file = fenu_test::channelFile("drivers");
  return file.empty() ? std::string() : fenu_test::readWholeFile(file);
}

// A reporter that writes nothing, as the driver's copy of the utility code
// would write through its own log.
std::shared_ptr<kvu::MessageReporter> quietReporter() {
  return std::make_shared<kvu::MessageReporter>("Test", 0, 0, 4, 0, nullptr, 0);
}

class DbDriver : public ::testing::Test {
 protected:
  // Installing a prompt returns the one it replaces, which TearDown puts back so that no later
  // test meets the queue.
  void SetUp() override { previous_ = FENU_DB_Interface::setPasswordPrompt(&answerPrompt); }
  void TearDown() override { FENU_DB_Interface::setPasswordPrompt(previous_); }

  FENU_DB_Interface::PasswordPrompt previous_ = nullptr;
};

// The starting point for cases that may prompt: the password is present but empty, and prompting
// is allowed. The cases change or add one entry through with().
const Parameters kPromptable = {
    {"dbDriver", "Test"}, {"dbAlias", "DB"}, {"dbPassword", ""}, {"dbCanPromptForPassword", "YES"}};

// Works on its own copy, so kPromptable stays as it is. The key is overwritten if present and
// added if not, as "testError" is.
Parameters with(Parameters parameters, const std::string& key, const std::string& value) {
  parameters[key] = value;
  return parameters;
}

TEST_F(DbDriver, OpenSessionFollowsThePromptRule) {
  const std::string failed = "[ERROR] Database session creation failed! [DRIVER=Test, DB=DB]";
  struct Case {
    const char* title;
    Parameters parameters;
    std::vector<std::string> answers;
    bool opens;
    // Counts the first try with the given password as well as one try per prompt: three wrong
    // answers make 1 + 3 = 4, and a right second answer makes 1 + 2 = 3. Cases that fail before a
    // driver is found stay at 0.
    int creates;      // CreateSession calls
    int prompted;
    std::string line;  // the line logged on "drivers"
  };
  // In "three wrong answers" the fourth answer would be right, which shows that asking stops after
  // three. The unknown driver appears twice because a repeated failure must be logged again, not
  // only the first time.
  const Case cases[] = {
      {"no driver", {{"dbAlias", "DB"}}, {}, false, 0, 0, "[ERROR] Database driver not specified!"},
      {"no alias", {{"dbDriver", "Test"}}, {}, false, 0, 0, "[ERROR] Database alias not specified!"},
      {"unknown driver", {{"dbDriver", "Nope"}, {"dbAlias", "DB"}}, {}, false, 0, 0,
       "[ERROR] Database driver module not found! [DRIVER=Nope]"},
      {"unknown driver, logged again", {{"dbDriver", "Nope"}, {"dbAlias", "DB"}}, {}, false, 0, 0,
       "[ERROR] Database driver module not found! [DRIVER=Nope]"},
      {"three wrong answers", kPromptable, {"a", "b", "c", kTestDbPassword}, false, 4, 3, failed},
      {"prompting needs a capital Y", with(kPromptable, "dbCanPromptForPassword", "yes"), {}, false, 1, 0, failed},
      {"a password was given", with(kPromptable, "dbPassword", "wrong"), {}, false, 1, 0, failed},
      {"an error that is not about the password", with(kPromptable, "testError", "Network is down"), {}, false, 1, 0,
       failed},
      {"the right password at once", with(kPromptable, "dbPassword", kTestDbPassword), {}, true, 1, 0,
       "[INFO] Database session created! [DRIVER=Test, DB=DB]"},
      {"the second answer is right", kPromptable, {"nope", kTestDbPassword}, true, 3, 2,
       "[INFO] Database session created! [DRIVER=Test, DB=DB]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Replaces whatever the previous case left in the queue, such as the fourth answer that was
    // not asked for.
    answers.assign(c.answers.begin(), c.answers.end());
    prompts = 0;
    Parameters parameters = c.parameters;
    const int createdBefore = fenu_test::testDbDriverCounts().createSession;
    const std::string logBefore = driversLog();

    // The parameters are a copy made for this case, because opening can add an entry to them. The
    // fresh reporter keeps one case's error from reaching the next.
    const std::shared_ptr<DbSessionHandle> session = DbSessionHandle::open(parameters, quietReporter());

    EXPECT_EQ(session != nullptr, c.opens);
    EXPECT_EQ(fenu_test::testDbDriverCounts().createSession - createdBefore, c.creates);
    EXPECT_EQ(prompts, c.prompted);
    // The log is only appended to, so cutting off its earlier length leaves what this attempt
    // wrote.
    const std::string added = driversLog().substr(logBefore.size());
    EXPECT_NE(added.find(c.line), std::string::npos) << added;
    // The first and the last match are at the same place only if there is at most one. The check
    // above has found the expected line, which contains this text, so together they prove exactly
    // one.
    EXPECT_EQ(added.find("] Database "), added.rfind("] Database ")) << "one line";
    EXPECT_EQ(added.find(kTestDbPassword), std::string::npos);
    // The caller's password stays as given; a prompted one that worked is
    // kept apart.
    EXPECT_EQ(parameters.count("dbPassword"), c.parameters.count("dbPassword"));
    if (c.parameters.count("dbPassword") != 0) {
      EXPECT_EQ(parameters["dbPassword"], c.parameters.at("dbPassword"));
    }
    if (c.opens && c.prompted > 0) {
      EXPECT_EQ(parameters["passwordFromPrompt"], kTestDbPassword);
    } else {
      EXPECT_EQ(parameters.count("passwordFromPrompt"), 0u);
    }
  }
  EXPECT_EQ(fenu_test::readWholeFile(fenu_test::channelFile("Default")).find(kTestDbPassword), std::string::npos);
}

// The attempt fails with a network error while the reporter already holds an older message about a
// password. Prompting has to follow from the error of this attempt, not from anything the reporter
// has collected.
TEST_F(DbDriver, AnOldPasswordErrorDoesNotPrompt) {
  Parameters parameters = with(kPromptable, "testError", "Network is down");
  const auto reporter = quietReporter();
  reporter->reportError("password expired");  // from some earlier call
  prompts = 0;
  EXPECT_EQ(DbSessionHandle::open(parameters, reporter), nullptr);
  EXPECT_EQ(prompts, 0);
}

// The right password is given at once, so no prompt takes part and the queue's state does not
// matter.
std::shared_ptr<DbSessionHandle> openTestSession() {
  Parameters parameters = with(kPromptable, "dbPassword", kTestDbPassword);
  return DbSessionHandle::open(parameters, quietReporter());
}

TEST_F(DbDriver, HandlesForwardToTheDriver) {
  std::shared_ptr<DbSessionHandle> session = openTestSession();
  ASSERT_NE(session, nullptr);

  auto query = session->executeQuery("SELECT name, price FROM items", {});
  EXPECT_TRUE(query->execute(0));
  // A second execute on an open query returns false instead of throwing or starting again.
  EXPECT_FALSE(query->execute(0));  // already open
  EXPECT_EQ(query->columns(), (std::vector<std::string>{"name", "price"}));
  std::vector<std::string> texts;
  // A null row ends the loop. The texts are copied out row by row, so two rows of two columns
  // become four strings in reading order.
  while (const auto* row = query->fetch())
    for (const kvuStdString* text : *row) texts.push_back(text->str());
  EXPECT_EQ(texts, (std::vector<std::string>{"apple", "1.5", "pear", "2"}));
  EXPECT_EQ(query->column(1).typeText, "Float");
  query->close();
  session->releaseQuery(query);
  EXPECT_THROW(query->execute(0), kvu::Exception);  // given back
  EXPECT_THROW(session->executeQuery("SELECT * FROM nothing", {}), kvu::Exception);

  FENU_DB_Driver::DbColumnTypes parameterTypes, columnTypes;
  EXPECT_TRUE(session->getQueryType("SELECT name, price FROM items WHERE id = :id", parameterTypes, columnTypes));
  EXPECT_EQ(parameterTypes.types.at("id").typeText, "Integer");
  EXPECT_EQ(columnTypes.types.at("price").typeText, "Float");
  // An unknown statement gives false here, with the reason left in the session's reporter, whereas
  // executeQuery above throws.
  EXPECT_FALSE(session->getQueryType("DROP TABLE items", parameterTypes, columnTypes));
  EXPECT_EQ(session->messageReporter()->lastError().str(), "Unknown statement: DROP TABLE items");

  // A copy of the counters, so later driver calls do not change the values compared with.
  const TestDbDriverCounters before = fenu_test::testDbDriverCounts();
  auto outer = session->beginTransaction({{"id", int64_t{1}}});
  auto inner = session->beginSubTransaction(outer, {});
  EXPECT_TRUE(inner->executeCommand("UPDATE items SET price = 3"));
  EXPECT_TRUE(inner->commit());  // only the outermost commits
  EXPECT_EQ(fenu_test::testDbDriverCounts().commit, before.commit);
  auto inTransaction = inner->executeQuery("SELECT name, price FROM items", {});
  EXPECT_TRUE(inTransaction->execute(0));
  inTransaction->close();
  session->releaseQuery(inTransaction);
  // The inner transaction is ended before the outer one it was begun in. Its commit returned true
  // without reaching the driver, so the outer commit accounts for the single one counted below.
  session->endTransaction(inner);
  EXPECT_TRUE(outer->commit());
  session->endTransaction(outer);
  EXPECT_THROW(outer->commit(), kvu::Exception);  // ended
  EXPECT_EQ(fenu_test::testDbDriverCounts().commit, before.commit + 1);
  EXPECT_EQ(fenu_test::testDbDriverCounts().commands, before.commands + 1);

  session->rollback();
  EXPECT_EQ(fenu_test::testDbDriverCounts().rollback, before.rollback + 1);
}

// Dropping one of two owners must leave the driver's release count alone, and dropping the second
// must raise it by exactly one.
TEST_F(DbDriver, TheLastOwnerReleasesTheSessionOnce) {
  std::shared_ptr<DbSessionHandle> session = openTestSession();
  ASSERT_NE(session, nullptr);
  const int released = fenu_test::testDbDriverCounts().release;
  std::shared_ptr<DbSessionHandle> second = session;
  session.reset();
  EXPECT_EQ(fenu_test::testDbDriverCounts().release, released);
  second.reset();
  EXPECT_EQ(fenu_test::testDbDriverCounts().release, released + 1);
}

// A handle can be made around a null session. The error comes when a query is asked for, as an
// exception with a fixed text.
TEST(DbSessionHandle, ExecuteQueryWithoutASession) {
  FENU_DB_Interface::DriverSessionHandle empty(nullptr);
  try {
    empty.executeQuery("SELECT 1", {});
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& error) {
    EXPECT_STREQ(error.what(), "Database session not initialized! Can not execute query.");
  }
}

// The file name is "dbx", the driver name and ".so", with a backslash in the name turned into a
// slash.
TEST(DbDriverManager, DriverFileNames) {
  const FENU_DB_Interface::DbDriverManager& manager = FENU_DB_Interface::DbDriverManager::instance();
  EXPECT_EQ(manager.moduleFileName("None"), "dbxNone.so");
  EXPECT_EQ(manager.moduleFileName("a\\b"), "dbxa/b.so");
}

}  // namespace
