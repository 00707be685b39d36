// dynSqlQuery and dynSqlCommand against the fake database: the status
// record of each outcome, and commands only inside a transaction.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/MapCells.h"

#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/tests/SessionProgram.h"
#include "fenucore/util/Exception.h"

namespace {

using namespace fenu_test;
using FENU_Libraries::TakenCell;

// Runs the two dynamic SQL functions against scripted answers of the fake database pool. For
// queries, the helper evaluates the call to a record and copies its fields into a plain Status, so
// the tests can compare ordinary strings and maps. A query that fails is reported inside the
// record, with a code, a text and one row describing the error, whereas a command outside a
// transaction throws. The function type here must name the record's fields as the helper reads
// them.
const char* kQueryType = "( String -> Record[ok:Bool,errCode:Integer,errText:String,result:List[Map[String][String]]] )";

// The status record of a query, read field by field.
struct Status {
  bool ok;
  int64_t code;
  std::string text;
  std::vector<std::map<std::string, std::string>> rows;
};

// Each field is pushed on the evaluation stack, read from the top and popped before the next one
// is pushed, so topValue is the field just asked for.
Status query(const SessionProgram& program, const char* sql) {
  const Root cell(program.call("dynSqlQuery", kQueryType, {text(sql)}));
  const TakenCell record(cell->evaluateToNew());
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  Status status;
  record->pushRecordElement("ok");
  status.ok = state.topValue().asBool();
  state.popAndRelease();
  record->pushRecordElement("errCode");
  status.code = state.topValue().asInt();
  state.popAndRelease();
  record->pushRecordElement("errText");
  status.text = FENU_Libraries::argumentText(state.topValue()).str();
  state.popAndRelease();
  record->pushRecordElement("result");
  // The pointer refers to the cell on top of the stack, so that cell stays there until all rows
  // are copied.
  auto* list = dynamic_cast<FENU_Evaluator::EvListCell*>(&state.topValue());
  // A fatal assertion is not possible in a function that returns a value. The length of 0 chosen
  // below for a null list keeps the loop from touching it.
  EXPECT_NE(list, nullptr);
  const uint64_t length = list != nullptr ? list->length() : 0;
  for (uint64_t i = 0; i < length; ++i) {
    // elementAt takes its index as a cell, so one is made for each row and released at the end of
    // the round.
    const Root index(integer(static_cast<int64_t>(i)));
    auto* row = dynamic_cast<FENU_Evaluator::EvMapCell*>(list->elementAt(*index));
    EXPECT_NE(row, nullptr);
    if (row == nullptr) break;
    // Keys and values are parallel sequences, joined by position j. The sorted map makes later
    // comparisons independent of the order of the columns.
    std::map<std::string, std::string> entries;
    for (uint64_t j = 0; j < row->data()->size(); ++j)
      entries[FENU_Libraries::argumentText(row->data()->keys()->element(j)).str()] = FENU_Libraries::argumentText(row->data()->values()->element(j)).str();
    status.rows.push_back(entries);
  }
  state.popAndRelease();
  return status;
}

TEST(DynamicSql, QueriesReportEveryOutcomeInTheRecord) {
  SessionProgram program;
  program.pool->script("SELECT none", {{"a"}, {"String"}, {}});
  // The script lists column names, column types and rows; nullopt stands for a null in column b of
  // the second row.
  program.pool->script("SELECT two", {{"a", "b"}, {"String", "Int"}, {{"x", "1"}, {"y", std::nullopt}}});
  FakeQueryScript rejected;
  rejected.preparation = FakeQueryScript::Preparation::kThrowsKvuException;
  rejected.errorCode = 77;
  rejected.errorText = "no such table";
  program.pool->script("SELECT bad", rejected);
  FakeQueryScript odd;
  // The preparation throws a plain int, which carries neither code nor text. This is the case
  // behind the generic answer with code -1 below.
  odd.preparation = FakeQueryScript::Preparation::kThrowsInt;
  program.pool->script("SELECT odd", odd);

  const Status none = query(program, "SELECT none");
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.text, "");
  EXPECT_TRUE(none.rows.empty());

  const Status two = query(program, "SELECT two");
  EXPECT_TRUE(two.ok);
  ASSERT_EQ(two.rows.size(), 2u);
  // All values arrive as text, the Int column too. Each row map also has a counter entry that is
  // not among the scripted columns; it is 1 for the first row.
  EXPECT_EQ(two.rows[0], (std::map<std::string, std::string>{{"a", "x"}, {"b", "1"}, {"counter", "1"}}));

  const Status bad = query(program, "SELECT bad");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.code, 77);
  // rfind with position 0 matches only at the start, so the message may go on after the scripted
  // text.
  EXPECT_EQ(bad.text.rfind("no such table", 0), 0u) << bad.text;
  ASSERT_EQ(bad.rows.size(), 1u);
  // The error row must repeat the whole message of errText, so it is compared with the text
  // received and not with the scripted one.
  EXPECT_EQ(bad.rows[0], (std::map<std::string, std::string>{
                             {"ErrorCode", "77"}, {"ErrorMessage", bad.text}, {"counter", "1"}}));

  const Status unknown = query(program, "SELECT odd");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.code, -1);
  EXPECT_EQ(unknown.text, "Unknown error during query preparation!");
  ASSERT_EQ(unknown.rows.size(), 1u);
  EXPECT_EQ(unknown.rows[0].at("ErrorCode"), "-1");
}

TEST(DynamicSql, NoDatabaseSessionIsError2014) {
  SessionProgram program;
  // The pool refuses to give a session, so the query fails before any script matters; none is set
  // for this SQL.
  program.pool->setRefusing(true);
  const Status status = query(program, "SELECT 1");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.code, 2014);
  EXPECT_EQ(status.text, "Evaluation Context's Database Interface is not initialized! [err 2014]");
  ASSERT_EQ(status.rows.size(), 1u);
  EXPECT_EQ(status.rows[0].at("ErrorCode"), "2014");
}

TEST(DynamicSql, CommandsRunInTheInnermostTransaction) {
  SessionProgram program;
  // The empty text is tried as well, to show that the missing transaction is reported even when
  // there is no command to run.
  for (const char* sql : {"", "UPDATE t"}) {
    const Root command(program.call("dynSqlCommand", "( String -> Bool )", {text(sql)}));
    try {
      command->asBool();
      ADD_FAILURE() << "'" << sql << "' ran outside a transaction";
    } catch (const kvu::Exception& error) {
      EXPECT_STREQ(error.what(), "Can not execute sopDynSqlCommand function without appropriate transaction!");
    }
  }
  program.transactions().beginTransaction({});
  // A second, nested transaction is what lets the log below tell the innermost one (#2) from the
  // outer one.
  program.transactions().beginTransaction({});
  program.pool->setCommandResult("UPDATE t", false);
  // Drops what was logged so far, so the comparison below sees only the commands.
  program.pool->clearLog();
  const Root command(program.call("dynSqlCommand", "( String -> Bool )", {text("UPDATE t")}));
  EXPECT_FALSE(command->asBool());
  program.pool->setCommandResult("UPDATE t", true);
  // The same cell is evaluated again and runs the command again: the result follows the changed
  // answer, and the log holds two entries.
  EXPECT_TRUE(command->asBool());
  EXPECT_EQ(program.pool->log(), (std::vector<std::string>{"command #2 UPDATE t", "command #2 UPDATE t"}));
  // One rollback for each transaction begun above, the inner one first.
  program.transactions().rollback();
  program.transactions().rollback();
}

}  // namespace
