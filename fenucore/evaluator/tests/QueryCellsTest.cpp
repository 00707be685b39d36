// Query cells over the fake database: the rows of typed and untyped
// results, parameters, fetching on demand, and the query record that a
// result shares with the thread context that ran it.
#include "fenucore/evaluator/QueryCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/CodeCell.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvListCell;
using FENU_Evaluator::EvListCursor;
using FENU_Evaluator::EvQueryListElement;
using fenu_test::FakeDbPool;
using fenu_test::FakeQueryScript;
using fenu_test::newBoolCell;
using fenu_test::newIntCell;
using fenu_test::OwnedCell;
using Log = std::vector<std::string>;
using Row = std::vector<std::optional<std::string>>;

// Runs query cells against a scripted fake pool that logs its steps and counts fetches, so the
// tests see both the rows and the moment the database is touched. script stores a result under a
// statement text, queryCell builds the cell, and evaluateWith runs it in a frame of arguments. The
// resulting list fetches further rows as it is walked. The fixture keeps a program active during
// each test, because evaluateWith uses the current evaluation state.
constexpr const char* kUntyped = "List[Map[String][String]]";

// The type text decides the form of the rows: a list of maps gives untyped rows of strings, a list
// of records gives typed fields. The caller owns the returned cell.
EvCell* queryCell(const char* sql, std::vector<kvu::kvuStdString> names, const char* type) {
  const FENU_DataTypes::DataType resultType(FENU_DataTypes::ParseDataType(type));
  return FENU_Evaluator::newQueryCell(sql, names, resultType);
}


// The query's value in a frame of the given arguments (moved in).
EvCell* evaluateWith(EvCell& query, std::vector<EvCell*> arguments = {}) {
  auto& state = FENU_Evaluator::currentEvaluationState();
  for (EvCell* argument : arguments) {
    // The stack takes over the contents of the argument, so only the empty slot is freed next.
    // Releasing the cell as well would destroy what the stack now holds.
    state.pushMoved(*argument);
    FENU_Evaluator::freeThreadCell(argument);
  }
  // The frame covers the arguments just pushed, so it can only be opened after them.
  state.pushFrame(static_cast<uint32_t>(arguments.size()));
  // Pops the frame on every way out, including an exception such as the one for a refused
  // parameter. On a normal return it runs after the result has been built.
  struct Pop {
    ~Pop() { FENU_Evaluator::currentEvaluationState().popFrame(); }
  } pop;
  return query.evaluateToNew();
}

EvQueryListElement* firstRow(EvCell& list) {
  // An empty list has a null first element, which the cast passes on as null, so callers check
  // before using the result.
  return dynamic_cast<EvQueryListElement*>(static_cast<EvListCell&>(list).first());
}

std::string text(EvCell& cell) {
  kvu::kvuStdString out;
  cell.toText(out, false);
  return out.str();
}

// An untyped row's keys, in column order.
std::vector<std::string> keysOf(EvCell& row) {
  // The cast is unchecked and holds only for untyped rows; typed rows are read with fieldNames and
  // element.
  auto* keys = static_cast<FENU_Evaluator::EvQueryRowCell&>(row).data()->keys();
  std::vector<std::string> names;
  for (uint64_t i = 0; i < keys->count(); ++i) names.push_back(text(keys->element(i)));
  return names;
}

std::string field(EvCell& row, const char* key) {
  // The key is a local cell, not a pool cell, so its text is released by hand once the lookup is
  // done.
  FENU_Evaluator::EvStringCell name{std::string_view(key)};
  EvCell* value = static_cast<FENU_Evaluator::EvQueryRowCell&>(row).findValue(name);
  name.release();
  // The value is used without a null check, so the key must exist in the row.
  return static_cast<FENU_Evaluator::EvStringCell&>(*value).text();
}

// A typed row's field names by index.
std::vector<std::string> fieldNames(EvCell& row) {
  const auto& names = *static_cast<FENU_Evaluator::EvDynamicRecordCell_v2&>(row).recordNames();
  std::vector<std::string> byIndex(names.size());
  // Turns the table from name to index around. The checked access throws if an index lies outside
  // the number of names.
  for (const auto& [name, index] : names) byIndex.at(static_cast<std::size_t>(index)) = name.str();
  return byIndex;
}

EvCell& element(EvCell& row, std::size_t i) { return static_cast<FENU_Evaluator::EvDynamicRecordCell_v2&>(row).element(i); }

class QueryCells : public testing::Test {
 protected:
  void SetUp() override {
    service->setDbPool(pool);
    // Makes a program without a session. Activating it on the next line makes it current for the
    // test's own thread only, so threads started by a test need a program of their own.
    service->makeProgramContext(program, nullptr, FENU_Evaluator::ProgramConfiguration());
    program->activate();
  }
  void TearDown() override { program->deactivate(); }

  void script(const std::string& sql, std::vector<std::string> columns, std::vector<Row> rows,
              std::vector<std::string> types = {}) {
    FakeQueryScript s;
    s.columns = std::move(columns);
    s.rows = std::move(rows);
    // Left empty for untyped queries, whose values all stay strings.
    s.typeTexts = std::move(types);
    pool->script(sql, std::move(s));
  }
  Log logWithout(const char* entry) {
    Log log = pool->log();
    log.erase(std::remove(log.begin(), log.end(), entry), log.end());
    return log;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the program before the
  // service, and of the service before the pool.
  std::shared_ptr<FakeDbPool> pool = std::make_shared<FakeDbPool>();
  std::shared_ptr<fenu_test::TestService> service =
      std::make_shared<fenu_test::TestService>(new FENU_Evaluator::ServiceConfiguration("QrySvc"));
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> program;
};

TEST_F(QueryCells, NoRowsGiveTheEmptyListAndTheQueryGoesBackAtOnce) {
  script("SELECT none", {"a"}, {});
  OwnedCell query(queryCell("SELECT none", {}, kUntyped));
  OwnedCell rows(evaluateWith(*query));
  EXPECT_EQ(static_cast<EvListCell&>(*rows).first(), nullptr);
  // The list is still held here, yet the query has already been closed and released, because there
  // was no row to wait for.
  EXPECT_EQ(pool->log(), (Log{"acquire", "query session SELECT none", "execute", "close", "release-query"}));
  // A statement without columns reports no result: empty too.
  pool->clearLog();
  OwnedCell other(queryCell("SELECT nothing", {}, kUntyped));
  OwnedCell none(evaluateWith(*other));
  EXPECT_EQ(static_cast<EvListCell&>(*none).first(), nullptr);
  // No "acquire" this time: the session taken by the first query is still in use by this thread
  // context.
  EXPECT_EQ(pool->log(), (Log{"query session SELECT nothing", "execute", "close", "release-query"}));
}

TEST_F(QueryCells, UntypedRowsMapColumnsToTextsWithACounter) {
  script("SELECT ab", {"a", "b"}, {{"1", "x"}, {std::nullopt, "y"}});
  OwnedCell query(queryCell("SELECT ab", {}, kUntyped));
  OwnedCell rows(evaluateWith(*query));
  EvQueryListElement* first = firstRow(*rows);
  ASSERT_NE(first, nullptr);
  EvCell& row1 = *first->valueCell();
  // The counter is not part of the statement. It is added after the real columns and numbers the
  // rows from 1.
  EXPECT_EQ(keysOf(row1), (std::vector<std::string>{"a", "b", "counter"}));
  EXPECT_EQ(field(row1, "a"), "1");
  EXPECT_EQ(field(row1, "counter"), "1");
  EvCell& row2 = *first->next()->valueCell();
  EXPECT_EQ(field(row2, "a"), "NULL");  // a database NULL reads as its marker's first word
  EXPECT_EQ(field(row2, "b"), "y");
  EXPECT_EQ(field(row2, "counter"), "2");
  EXPECT_EQ(first->length(), 2u);
  EXPECT_EQ(first->next()->next(), nullptr);
  EXPECT_EQ(text(*rows), "[[<a,1>, <b,x>, <counter,1>], [<a,NULL>, <b,y>, <counter,2>]]");
}

TEST_F(QueryCells, TypedRowsAreRecordsWithDistinctFieldNames) {
  // Two columns share a name and a third is already called counter. The second "a" becomes a_2,
  // and the added row number has to move aside to counter_1.
  script("SELECT aa", {"a", "a", "counter"}, {{"7", "T", "x"}, {"8", "1", std::nullopt}},
         {"Int", "Bool", "String"});
  OwnedCell query(queryCell("SELECT aa", {}, "List[Record[a:Int, a_2:Bool, counter:String, counter_1:Int]]"));
  OwnedCell rows(evaluateWith(*query));
  EvQueryListElement* first = firstRow(*rows);
  ASSERT_NE(first, nullptr);
  EvCell& row1 = *first->valueCell();
  EXPECT_EQ(fieldNames(row1), (std::vector<std::string>{"a", "a_2", "counter", "counter_1"}));
  // The database delivers texts, and the column types turn them into values, so "7" becomes the
  // integer 7.
  EXPECT_EQ(element(row1, 0).asInt(), 7);
  EXPECT_TRUE(element(row1, 1).asBool());  // "T" reads true
  EXPECT_EQ(element(row1, 3).asInt(), 1);
  EvCell& row2 = *first->next()->valueCell();
  EXPECT_FALSE(element(row2, 1).asBool());  // "1" reads false
  kvu::kvuStdString value;
  element(row2, 2).asString(value);
  EXPECT_TRUE(value.isNull());  // a typed String keeps the NULL marker
  EXPECT_EQ(element(row2, 3).asInt(), 2);
  // Every row shares one names table.
  EXPECT_EQ(static_cast<FENU_Evaluator::EvDynamicRecordCell_v2&>(row1).recordNames(),
            static_cast<FENU_Evaluator::EvDynamicRecordCell_v2&>(row2).recordNames());
}

TEST_F(QueryCells, ColumnTypesOutsideThePrimesGiveCodeCellsAndNumbersThatDoNotReadZero) {
  // Each column tests another rule: a date with a time, a type text that cannot be parsed, and two
  // numbers whose texts are not numeric.
  script("SELECT odd", {"when", "blob", "n", "f"}, {{"2024-05-06 07:08:09", "it's", "many", "x"}},
         {"DateTime", "not a type", "Int", "Float"});
  OwnedCell query(queryCell("SELECT odd", {}, "List[Record[when:DateTime, blob:String, n:Int, f:Float]]"));
  OwnedCell rows(evaluateWith(*query));
  EvCell& row = *firstRow(*rows)->valueCell();
  EXPECT_EQ(element(row, 0).asDateTime().toPacked(), kvu::DateTime::fromString("2024-05-06 07:08:09").toPacked());
  // The column's own type text decides here, not the String in the query's result type. The cast
  // proves that the element really is a code cell.
  auto* code = dynamic_cast<FENU_Evaluator::EvCodeCell*>(&element(row, 1));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->text().str(), "it's");
  EXPECT_EQ(element(row, 2).asInt(), 0);
  EXPECT_EQ(element(row, 3).asFloat(), 0.0);
}

TEST_F(QueryCells, ParametersComeFromTheFrameAndABoolIsRefused) {
  script("SELECT p", {"a"}, {{"1"}});
  OwnedCell query(queryCell("SELECT p", {"id", "flag"}, kUntyped));
  // Arguments match the names by position, so id gets 5 and flag gets 6. The name "flag" puts no
  // demand on the type.
  OwnedCell rows(evaluateWith(*query, {newIntCell(5), newIntCell(6)}));
  EXPECT_NE(firstRow(*rows), nullptr);
  // Cleared so that the check at the end sees only the refused evaluation.
  pool->clearLog();
  try {
    // Held in an owner so that the value would still be released if the Bool were wrongly
    // accepted.
    OwnedCell refused(evaluateWith(*query, {newIntCell(5), newBoolCell(true)}));
    FAIL() << "a Bool parameter was accepted";
  } catch (const kvu::Exception& error) {
    EXPECT_EQ(error.code, 2011);
    EXPECT_EQ(error.subCode, 1);
  }
  EXPECT_EQ(pool->log(), Log{});  // nothing ran
}

TEST_F(QueryCells, EachEvaluationRunsTheStatementAgain) {
  script("SELECT twice", {"a"}, {{"1"}});
  OwnedCell query(queryCell("SELECT twice", {}, kUntyped));
  OwnedCell first(evaluateWith(*query));
  OwnedCell second(evaluateWith(*query));
  const Log log = pool->log();
  // Two entries show that the cell does not keep the first result, even while that result is still
  // held.
  EXPECT_EQ(std::count(log.begin(), log.end(), "query session SELECT twice"), 2);
}

TEST_F(QueryCells, TheSourceTextNumbersParametersLongestNameFirst) {
  // Numbers follow the order of the names, so id is 1 and idx is 2, but replacement starts with
  // the longer name. Replacing ":id" first would turn ":idx" into ":_a1x".
  OwnedCell query(queryCell("SELECT * FROM t WHERE :idx = :id OR :id > 0", {"id", "idx"}, kUntyped));
  kvu::kvuStdString sql;
  static_cast<FENU_Evaluator::EvQueryCell&>(*query).data()->sourceSqlText(sql);
  EXPECT_EQ(sql.str(), "SELECT * FROM t WHERE :_a2 = :_a1 OR :_a1 > 0");
}

TEST_F(QueryCells, RowsAreFetchedOnlyAsFarAsTheListIsWalked) {
  std::vector<Row> many;
  for (int i = 0; i < 2500; ++i) many.push_back({std::to_string(i)});
  script("SELECT many", {"a"}, many);
  OwnedCell query(queryCell("SELECT many", {}, kUntyped));
  OwnedCell rows(evaluateWith(*query));
  EvQueryListElement* first = firstRow(*rows);
  // Evaluation fetches one row, which is enough to know whether the list is empty.
  EXPECT_EQ(pool->fetches(), 1u);
  // The first row is already there, so the answer is 1 even with a limit of 0.
  EXPECT_EQ(first->lengthUpTo(0), 1u);  // nothing more fetched
  EXPECT_EQ(pool->fetches(), 1u);
  EXPECT_EQ(first->lengthUpTo(10), 10u);
  // Nine more rows were fetched to reach the limit of ten, and none beyond it.
  EXPECT_EQ(pool->fetches(), 10u);
  // Counted from the second row, ten elements reach row 11, so one more row is fetched.
  EXPECT_EQ(first->next()->lengthUpTo(10), 10u);  // from its own row
  EXPECT_EQ(first->length(), 2500u);
  EXPECT_EQ(pool->fetches(), 2501u);  // every row once, and the end
  EXPECT_EQ(first->next()->length(), 2499u);
  // Once the end is known, lengths come from the rows already held. The second row counts 2499
  // without another fetch.
  EXPECT_EQ(pool->fetches(), 2501u);
  EXPECT_FALSE(first->isEmpty());
  const Log log = pool->log();
  // Reaching the end closed the query, and the later calls did not close it again.
  EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 1);
}

TEST_F(QueryCells, ARowListOutlivingItsThreadContextNeverReachesThePooledSession) {
  script("SELECT three", {"a"}, {{"1"}, {"2"}, {"3"}});
  OwnedCell query(queryCell("SELECT three", {}, kUntyped));
  OwnedCell rows;
  // A separate thread with its own program runs the query. That program and its thread context end
  // with the lambda, while the list lives on in the test.
  std::thread([&] {
    std::shared_ptr<FENU_Evaluator::ProgramContextInterface> run;
    service->makeProgramContext(run, nullptr, FENU_Evaluator::ProgramConfiguration());
    run->activate();
    rows.reset(evaluateWith(*query));  // row 1 fetched, the rest not yet
    run->deactivate();
  }).join();
  // The context ended: it closed the query before its session went back.
  Log log = pool->log();
  ASSERT_GE(log.size(), 3u);
  // The order matters: giving the session back before the close would let another user of the pool
  // get it with a query still open.
  EXPECT_EQ(Log(log.end() - 3, log.end()), (Log{"close", "release-query", "give-back"}));
  EvQueryListElement* first = firstRow(*rows);
  EXPECT_EQ(field(*first->valueCell(), "a"), "1");  // fetched rows stay
  try {
    // Row 2 was never fetched, so the list has to ask the query, which is closed by now and
    // answers with error 2010.
    first->next();
    FAIL() << "a closed query fetched";
  } catch (const kvu::Exception& error) {
    EXPECT_EQ(error.code, 2010);
  }
  pool->clearLog();
  rows.reset();  // dropped here, on another thread than the one that ran it
  // The query had already gone back with its context, so dropping the list must not close or
  // release it a second time.
  EXPECT_EQ(pool->log(), Log{});
}

TEST_F(QueryCells, ThreadedTwoThreadsWalkOneResult) {
  std::vector<Row> many;
  for (int i = 0; i < 300; ++i) many.push_back({std::to_string(i), "v"});
  script("SELECT shared", {"a", "b"}, many);
  OwnedCell query(queryCell("SELECT shared", {}, kUntyped));
  OwnedCell rows(evaluateWith(*query));
  std::vector<int> seen(2, 0);
  std::vector<std::thread> walkers;
  for (int t = 0; t < 2; ++t)
    walkers.emplace_back([&, t] {
      std::shared_ptr<FENU_Evaluator::ProgramContextInterface> run;
      service->makeProgramContext(run, nullptr, FENU_Evaluator::ProgramConfiguration());
      // The active context belongs to one thread, so each walker makes and activates its own
      // program before it touches the list.
      run->activate();
      int i = 0;
      for (EvListCursor c = EvListCursor::begin(firstRow(*rows)); !c.atEnd(); c.next(), ++i)
        if (field(*c.value(), "a") == std::to_string(i)) ++seen[t];
      run->deactivate();
    });
  for (std::thread& walker : walkers) walker.join();
  EXPECT_EQ(seen, (std::vector<int>{300, 300}));
  // 300 rows and one fetch that finds the end. Two separate walks would have needed more, so both
  // threads share the rows that either one fetches.
  EXPECT_EQ(pool->fetches(), 301u);
}

}  // namespace
