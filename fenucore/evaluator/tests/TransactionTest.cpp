// The transaction context and the transaction and SQL command cells, run
// over the fake database: every scenario is checked against the calls the
// database saw.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/TransactionCells.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace {

using FENU_DB_Interface::QueryParameterList;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::ProgramContextInterface;
using FENU_Evaluator::ServiceConfiguration;
using FENU_Evaluator::SessionInterface;
using FENU_Evaluator::ThreadContextInterface;
using FENU_Evaluator::TransactionContext;
using fenu_test::FakeDbPool;
using fenu_test::newBoolCell;
using fenu_test::newIntCell;
using fenu_test::newStringCell;
using fenu_test::OwnedCell;
using fenu_test::TestService;
using kvu::kvuStdString;
using Log = std::vector<std::string>;

// A body whose Bool is what its function answers; the function belongs to
// the test, so release gives up nothing.
class BodyCell : public EvCell {
 public:
  // The payload is a bare pointer to the function, which must outlive the cell. The tests declare
  // the function before the transaction cell's owner, so it is destroyed after it.
  explicit BodyCell(std::function<bool()>* run) { setPayloadPointer(run); }
  bool asBool() override { return (*payloadPointer<std::function<bool()>>())(); }
};

EvCell* newBody(std::function<bool()>* run) { return new (FENU_Evaluator::allocateThreadCell()) BodyCell(run); }

// Looks the context up on every call because it belongs to the calling thread and ends when the
// program context is deactivated; don't keep the reference across that.
TransactionContext& transactions() { return ThreadContextInterface::active()->transactionContext(); }

// The session's variable, "" when it has none.
std::string sessionVariable(SessionInterface& session, const char* name) {
  kvuStdString value;
  session.variables().withLock([&](VariableSet& variables) { variables.lookup(name, value); });
  return value.str();
}

// Writes to the innermost open transaction's pending variables. A failed ASSERT_NE returns from
// the lambda only, so the calling test goes on.
void setTransactionVariable(const char* name, const char* value) {
  transactions().withTransactionVariables([&](VariableSet* variables) {
    ASSERT_NE(variables, nullptr);
    variables->set(name, value);
    // Sets the modified mark explicitly; the nested commit test checks that it reaches the
    // session's set.
    variables->setModified(true);
  });
}

// A service with a fake database, a session and a program context of that
// session, active on the test's thread.
class Transactions : public testing::Test {
 protected:
  // The program context is built from the session, and activating it comes last: the thread's
  // evaluation state, cell allocation and transactions() depend on an active context.
  void SetUp() override {
    service->setDbPool(pool);
    session = service->getSession("");
    service->makeProgramContext(program, session, FENU_Evaluator::ProgramConfiguration());
    program->activate();
  }
  // Expects an active program, so a test that deactivates it has to activate it again before it
  // ends.
  void TearDown() override { program->deactivate(); }

  // Evaluates cell as a Bool in a frame of the given arguments (moved in).
  bool runWith(EvCell& cell, std::vector<EvCell*> arguments) {
    auto& state = FENU_Evaluator::currentEvaluationState();
    for (EvCell* argument : arguments) {
      state.pushMoved(*argument);
      // The content has moved to the state, so only the emptied storage is freed here; releasing
      // the cell as well would give up its payload twice.
      FENU_Evaluator::freeThreadCell(argument);
    }
    // The frame covers exactly the cells just pushed, and an empty list makes a frame of no
    // arguments.
    state.pushFrame(static_cast<uint32_t>(arguments.size()));
    // Pops the frame in a destructor because the body may throw; otherwise the arguments would
    // stay on the state for the following run.
    struct Pop {
      ~Pop() { FENU_Evaluator::currentEvaluationState().popFrame(); }
    } pop;
    return cell.asBool();
  }

  // Members are destroyed in reverse order, so the program context goes first and this pool
  // reference last.
  std::shared_ptr<FakeDbPool> pool = std::make_shared<FakeDbPool>();
  // The name given here is the one the log test looks for in front of the message.
  std::shared_ptr<TestService> service = std::make_shared<TestService>(new ServiceConfiguration("TxSvc"));
  std::shared_ptr<SessionInterface> session;
  std::shared_ptr<ProgramContextInterface> program;
};


TEST_F(Transactions, ScenariosAgainstTheDatabaseLog) {
  enum class Outcome { kTrue, kFalse, kThrows };
  struct Scenario {
    const char* name;
    Outcome body;
    Log expected;
  };
  // Only the first scenario acquires, because the context keeps its database session between
  // transactions. The numbers run on from 1 to 3 for the same reason that the fixture is shared by
  // the whole table.
  const Scenario scenarios[] = {
      {"true commits", Outcome::kTrue,
       {"acquire", "begin #1 id=5 who='ann'", "command #1 UPDATE t", "commit #1", "end #1"}},
      {"false rolls back", Outcome::kFalse,
       {"begin #2 id=5 who='ann'", "command #2 UPDATE t", "rollback #2", "end #2"}},
      {"a failing body rolls back", Outcome::kThrows,
       {"begin #3 id=5 who='ann'", "command #3 UPDATE t", "rollback #3", "end #3"}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // Clears the recorded calls but not the numbering, so the second scenario still begins with
    // #2.
    pool->clearLog();
    OwnedCell command(FENU_Evaluator::newSQLCommandCell("UPDATE t"));
    // The variable is set before the outcome is decided, so the rollback and the throw also have a
    // pending value that must not reach the session.
    std::function<bool()> body = [&] {
      EXPECT_TRUE(command->asBool());
      setTransactionVariable("seen", scenario.name);
      if (scenario.body == Outcome::kThrows) throw std::runtime_error("body failed");
      return scenario.body == Outcome::kTrue;
    };
    // The names pair by position with the arguments in the frame: id gets 5 and who gets 'ann'.
    OwnedCell transaction(FENU_Evaluator::newTransactionCell({"id", "who"}, newBody(&body)));
    if (scenario.body == Outcome::kThrows) {
      // The body's own exception type must come out, after the rollback and end that the log check
      // below expects.
      EXPECT_THROW(runWith(*transaction, {newIntCell(5), newStringCell("ann")}), std::runtime_error);
    } else {
      EXPECT_EQ(runWith(*transaction, {newIntCell(5), newStringCell("ann")}), scenario.body == Outcome::kTrue);
    }
    EXPECT_EQ(pool->log(), scenario.expected);
    EXPECT_EQ(transactions().depth(), 0u);
    // Only the commit reaches the session's variables.
    EXPECT_EQ(sessionVariable(*session, "seen"), "true commits");
  }
}

TEST_F(Transactions, NestedCommitsReachTheSessionOnlyWithTheOuterCommit) {
  OwnedCell outerCommand(FENU_Evaluator::newSQLCommandCell("INSERT a"));
  OwnedCell innerCommand(FENU_Evaluator::newSQLCommandCell("INSERT b"));
  // Runs while both transactions are open, at depth 2. The command goes to the inner one, and the
  // variable becomes pending there.
  std::function<bool()> innerBody = [&] {
    innerCommand->asBool();
    transactions().executeQuery("SELECT 1", {});  // a query goes to the outermost transaction
    setTransactionVariable("x", "1");
    return true;
  };
  OwnedCell inner(FENU_Evaluator::newTransactionCell({}, newBody(&innerBody)));
  std::function<bool()> outerBody = [&] {
    outerCommand->asBool();
    EXPECT_TRUE(inner->asBool());
    // The inner transaction has ended, so only the outer one is open.
    EXPECT_EQ(transactions().depth(), 1u);
    EXPECT_EQ(sessionVariable(*session, "x"), "");  // still pending after the inner commit
    kvuStdString pending;
    // The inner commit handed its variable to the outer transaction, whose pending set now answers
    // the lookup.
    transactions().withTransactionVariables([&](VariableSet* variables) { variables->lookup("x", pending); });
    EXPECT_EQ(pending.str(), "1");
    return true;
  };
  OwnedCell outer(FENU_Evaluator::newTransactionCell({}, newBody(&outerBody)));
  EXPECT_TRUE(runWith(*outer, {}));
  // The second transaction is opened as a sub-transaction of #1 and ends before it. The query is
  // logged under #1 although #2 was the innermost when it was issued.
  EXPECT_EQ(pool->log(), (Log{"acquire", "begin #1", "command #1 INSERT a", "sub #2 of #1", "command #2 INSERT b",
                              "query #1 SELECT 1", "commit #2", "end #2", "commit #1", "end #1"}));
  EXPECT_EQ(sessionVariable(*session, "x"), "1");
  // The modified mark travels with the variables through both commits.
  session->variables().withLock([](VariableSet& variables) { EXPECT_TRUE(variables.modified()); });
}

TEST_F(Transactions, ParameterKindsAndABoolParameter) {
  std::function<bool()> body = [] { return true; };
  OwnedCell transaction(FENU_Evaluator::newTransactionCell({"n", "f", "at"}, newBody(&body)));
  const kvu::DateTime at = kvu::DateTime::fromString("2026-12-14");
  EXPECT_TRUE(runWith(*transaction,
                      {newIntCell(-3), new (FENU_Evaluator::allocateThreadCell()) FENU_Evaluator::EvFloatCell(2.5),
                       new (FENU_Evaluator::allocateThreadCell()) FENU_Evaluator::EvDateTimeCell(at)}));
  // Entry 0 is "acquire", so the begin is entry 1. Each kind has its own form in the log: -3 as an
  // integer, 2.5 with six decimals and the date by its packed value.
  EXPECT_EQ(pool->log()[1], "begin #1 n=-3 f=2.500000 at=dt" + std::to_string(at.toPacked()));

  pool->clearLog();
  OwnedCell withBool(FENU_Evaluator::newTransactionCell({"flag"}, newBody(&body)));
  try {
    // The parameter kinds are checked before the transaction starts, so the error leaves nothing
    // to roll back, and the body never runs.
    runWith(*withBool, {newBoolCell(true)});
    ADD_FAILURE() << "a Bool parameter was accepted";
  } catch (const kvu::Exception& error) {
    EXPECT_EQ(error.code, 2011);
    EXPECT_EQ(error.subCode, 2);
    EXPECT_EQ(error.text.str(), "Not supported query parameter type!");
  }
  EXPECT_TRUE(pool->log().empty());  // no transaction was begun
}

TEST_F(Transactions, ACommitTheDatabaseRefusesIsAnError) {
  // The body answers true, so the commit path is taken and the refusal comes from the database
  // rather than from the body.
  pool->setCommitRefused(true);
  std::function<bool()> body = [] {
    setTransactionVariable("paid", "yes");
    return true;
  };
  OwnedCell transaction(FENU_Evaluator::newTransactionCell({}, newBody(&body)));
  EXPECT_THROW(runWith(*transaction, {}), kvu::Exception);
  // After a refused commit the transaction is ended without a rollback call.
  EXPECT_EQ(pool->log(), (Log{"acquire", "begin #1", "commit #1", "end #1"}));
  // The pending variable is dropped: it reaches the session only when the database has accepted
  // the commit.
  EXPECT_EQ(sessionVariable(*session, "paid"), "");
  EXPECT_EQ(transactions().depth(), 0u);
}

TEST_F(Transactions, CommandCellsOutsideATransactionAndAsValues) {
  OwnedCell command(FENU_Evaluator::newSQLCommandCell("DELETE FROM t"));
  // Without a transaction the command doesn't throw; it answers false, leaves its reason with the
  // message reporter and makes no database call.
  EXPECT_FALSE(command->asBool());
  EXPECT_EQ(FENU_Evaluator::currentMessageReporter()->lastError().str(),
            "Can not execute EvSQLCommandCell without appropriate transaction!");
  EXPECT_TRUE(pool->log().empty());

  struct Typed {
    std::function<void()> call;
    int subCode;
  };
  kvuStdString text;
  // The three conversions share one error code, and the sub-code tells which was asked for.
  const Typed typed[] = {{[&] { command->asInt(); }, 1}, {[&] { command->asFloat(); }, 2},
                         {[&] { command->asString(text); }, 3}};
  for (const Typed& t : typed) {
    try {
      t.call();
      ADD_FAILURE() << "sub-code " << t.subCode << " not thrown";
    } catch (const FENU_Evaluator::EvException& error) {
      EXPECT_EQ(error.code, 2013);
      EXPECT_EQ(error.subCode, t.subCode);
    }
  }

  // A copy owns its own text (ASan checks both releases).
  alignas(EvCell) unsigned char copy[sizeof(EvCell)];
  command->copyTo(*reinterpret_cast<EvCell*>(copy));
  EvCell* copied = std::launder(reinterpret_cast<EvCell*>(copy));
  // The payloads differ because each cell points to its own text; equal payloads would be released
  // twice.
  EXPECT_NE(copied->payload(), command->payload());
  // The copy lives in raw bytes that no destructor cleans up, so it is released by hand.
  copied->release();

  kvuStdString numbered;
  static_cast<FENU_Evaluator::EvTransactionCommandCell*>(FENU_Evaluator::newSQLCommandCell(
                                                             "UPDATE t SET idx = :idx WHERE id = :id AND :id > 0"))
      ->numberedCommandText(numbered, {"id", "idx"});
  // The number is the name's position in the given list, counted from 1, not its place in the
  // text: id is _a1 and idx is _a2, though idx appears first. A repeated name keeps its number,
  // and ":idx" isn't mistaken for ":id" followed by an x.
  EXPECT_EQ(numbered.str(), "UPDATE t SET idx = :_a2 WHERE id = :_a1 AND :_a1 > 0");
}

TEST_F(Transactions, TransactionCellValues) {
  std::function<bool()> yes = [] { return true; };
  std::function<bool()> no = [] { return false; };
  OwnedCell committing(FENU_Evaluator::newTransactionCell({}, newBody(&yes)));
  OwnedCell rolling(FENU_Evaluator::newTransactionCell({}, newBody(&no)));
  kvuStdString text;
  committing->asString(text);
  EXPECT_EQ(text.str(), "true");
  // Reuses the string that holds "true", so it also shows that asString replaces the text rather
  // than adding to it.
  rolling->asString(text);
  EXPECT_EQ(text.str(), "false");
  EXPECT_EQ(committing->asInt(), 1);
  EXPECT_EQ(rolling->asFloat(), 0.0);
  EvCell* value = committing->evaluateToNew();
  // The new cell holds a finished value, so reading it runs nothing. That makes five runs:
  // asString twice, asInt, asFloat and evaluateToNew. Each logs a begin, a commit or rollback and
  // an end, and with the single acquire this gives 16 entries.
  EXPECT_TRUE(value->asBool());
  EvCell::releaseAndFree(value);
  // Each evaluation ran the whole transaction again.
  EXPECT_EQ(pool->log().size(), 1u + 5 * 3);

  // Copies share the data (ASan checks that it ends once).
  auto& cell = static_cast<FENU_Evaluator::EvTransactionCell&>(*committing);
  alignas(EvCell) unsigned char copy[sizeof(EvCell)];
  cell.copyTo(*reinterpret_cast<EvCell*>(copy));
  // Copying adds a reference instead of cloning, unlike the command cell, and the release below
  // takes it away again.
  EXPECT_EQ(cell.data()->referenceCount(), 2);
  std::launder(reinterpret_cast<EvCell*>(copy))->release();
  EXPECT_EQ(cell.data()->referenceCount(), 1);
}

TEST_F(Transactions, QueriesWithStatus) {
  using Preparation = fenu_test::FakeQueryScript::Preparation;
  // The script gives the column names, their types and the rows; std::nullopt stands for a NULL
  // value.
  pool->script("SELECT name, age FROM people",
               {{"name", "age"}, {"String", "Int"}, {{"ann", "41"}, {std::nullopt, "7"}}, Preparation::kSucceeds});
  fenu_test::FakeQueryScript refused;
  refused.preparation = Preparation::kThrowsKvuException;
  refused.errorCode = 55;
  pool->script("SELECT refused", refused);
  // The error code 55 stays set for the remaining scripts, yet their cases expect -1: only a kvu
  // exception passes its own code on.
  refused.preparation = Preparation::kThrowsStandardError;
  pool->script("SELECT standard", refused);
  refused.preparation = Preparation::kThrowsInt;
  pool->script("SELECT other", refused);

  struct Case {
    const char* sql;
    int32_t status;
    const char* error;
  };
  // Success gives status 0 and an empty text. A standard exception keeps its message, while a
  // thrown int has none and gets the general text.
  const Case cases[] = {{"SELECT name, age FROM people", 0, ""},
                        {"SELECT refused", 55, "prepare failed"},
                        {"SELECT standard", -1, "prepare failed"},
                        {"SELECT other", -1, "Unknown error during query preparation!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Status and error start with stale values, so a path that forgot to write either of them
    // would fail the comparison.
    int32_t status = 99;
    kvuStdString error("old text");
    auto query = transactions().executeQueryWithStatus(c.sql, {}, status, error);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(error.str(), c.error);
    // The caller gets a query exactly when the status is 0.
    EXPECT_EQ(query != nullptr, c.status == 0);
  }
  int32_t status = 99;
  kvuStdString null = kvuStdString::nullString();
  EXPECT_NE(transactions().executeQueryWithStatus("SELECT 1", {}, status, null), nullptr);
  EXPECT_TRUE(null.isNull());  // the NULL marker is left alone

  // The scripted result as a query cell reads it.
  auto query = transactions().executeQuery("SELECT name, age FROM people", {});
  ASSERT_TRUE(query->execute(0));
  EXPECT_EQ(query->columns(), (std::vector<std::string>{"name", "age"}));
  EXPECT_EQ(query->column(1).typeText, "Int");
  auto* row = query->fetch();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ((*row)[0]->str(), "ann");
  row = query->fetch();
  ASSERT_NE(row, nullptr);
  // A NULL column is read as a null string, which is different from an empty one.
  EXPECT_TRUE((*row)[0]->isNull());
  // A null row marks the end of the result, after the two scripted rows.
  EXPECT_EQ(query->fetch(), nullptr);
  query->close();
  fenu_test::FakeQueryScript failing;
  failing.executeFails = true;
  pool->script("SELECT failing", failing);
  EXPECT_THROW(transactions().executeQuery("SELECT failing", {})->execute(0), kvu::Exception);
}

TEST_F(Transactions, WithoutADatabaseSessionErrorFourteenIsLoggedAndThrown) {
  const std::string directory = fenu_test::testLogDirectory();
  // No database session can be had from the pool, so the transaction fails before its body is run.
  pool->setRefusing(true);
  std::function<bool()> body = [] { return true; };
  OwnedCell transaction(FENU_Evaluator::newTransactionCell({}, newBody(&body)));
  try {
    runWith(*transaction, {});
    ADD_FAILURE() << "no error without a session";
  } catch (const kvu::Exception& error) {
    EXPECT_EQ(error.code, 2014);
    EXPECT_EQ(error.text.str(), "Evaluation Context's Database Interface is not initialized!");
  }
  // The error is written to the Default channel as well as thrown, with the service's name in
  // front of the text.
  EXPECT_FALSE(
      fenu_test::linesContaining(fenu_test::channelFile("Default", directory),
                                 "(TxSvc) Evaluation Context's Database Interface is not initialized!")
          .empty());
  // A query outside a transaction needs a database session too, so it fails in the same way.
  EXPECT_THROW(transactions().executeQuery("SELECT 1", {}), kvu::Exception);
}

TEST_F(Transactions, DestructionEndsOpenTransactionsBeforeTheSessionGoesBack) {
  // Transactions are begun directly, without a cell that would end them, so both are still open
  // when the context goes away.
  transactions().beginTransaction({});
  transactions().beginTransaction({});
  setTransactionVariable("never", "committed");
  program->deactivate();  // the thread context dies with two transactions open
  // The order matters: the sub-transaction is rolled back before the one it belongs to, and the
  // database session is given back only when none is open.
  EXPECT_EQ(pool->log(), (Log{"acquire", "begin #1", "sub #2 of #1", "rollback #2", "end #2", "rollback #1",
                              "end #1", "give-back"}));
  EXPECT_EQ(sessionVariable(*session, "never"), "");
  program->activate();  // for TearDown
}

TEST_F(Transactions, ReleasingTheSessionEndsTransactionsFirst) {
  transactions().beginTransaction({});
  // Releasing the session ends open transactions by rolling them back, and the context itself
  // stays usable with no session and depth 0.
  transactions().releaseDbSession();
  EXPECT_EQ(pool->log(), (Log{"acquire", "begin #1", "rollback #1", "end #1", "give-back"}));
  EXPECT_FALSE(transactions().holdsSession());
  EXPECT_EQ(transactions().depth(), 0u);
}

// All threads share one session and so one set of variables, while each writer has its own program
// context and database session. The reader takes the same lock as the commits.
TEST(TransactionsThreaded, EightThreadsOfOneSessionCommitWhileOneReads) {
  auto pool = std::make_shared<FakeDbPool>();
  auto service = std::make_shared<TestService>();
  service->setDbPool(pool);
  const auto session = service->getSession("");
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    // The loop ends only through done, which is set after all writers are joined, so reads overlap
    // the commits.
    while (!done.load()) {
      session->variables().withLock([](VariableSet& variables) {
        kvuStdString value;
        variables.lookup("t0_0", value);
        (void)variables.values().size();
      });
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is captured by value because the loop changes it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    writers.emplace_back([&, t] {
      std::shared_ptr<ProgramContextInterface> program;
      service->makeProgramContext(program, session, FENU_Evaluator::ProgramConfiguration());
      // Activation works on the calling thread, so each writer has to do it, and the matching
      // deactivation, itself.
      program->activate();
      for (int i = 0; i < kRounds; ++i) {
        transactions().beginTransaction({});
        // Names such as t3_7 are unique across threads and rounds, so no commit can hide the loss
        // of another by overwriting it.
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        setTransactionVariable(name.c_str(), "v");
        transactions().commit();
      }
      program->deactivate();
    });
  }
  for (auto& writer : writers) writer.join();
  // Must follow the writers' joins and precede the reader's: the reader would otherwise never
  // stop.
  done = true;
  reader.join();
  // Eight threads with 40 rounds each must leave 320 variables; fewer would mean that a commit was
  // lost.
  session->variables().withLock(
      [](VariableSet& variables) { EXPECT_EQ(variables.values().size(), std::size_t{kThreads * kRounds}); });
  // Each thread keeps one database session through its 40 transactions and gives it back on
  // deactivation, hence 8 and not 320.
  EXPECT_EQ(pool->sessionsGivenBack(), std::size_t{kThreads});
}

}  // namespace
