/*
 * Checks how queries of the two CLI drivers parse placeholders, bind parameters, read rows and
 * describe types, on PostgreSQL and on SQLite. The parser is tested alone; the other tests run
 * once per pair of backend and driver. They work over two connections: the driver session under
 * test, and a plain one that creates and drops the table and looks at the result independently.
 * Rows written through the session are committed before anything reads them back.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/cli/CliQuery.h"
#include "drivers/tests/DriverTestSupport.h"
#include "fenucore/interpreter/DbDriverHandles.h"
#include "fenucore/util/DateTime.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_DB_Driver::DbColumnTypes;
using FENU_DB_Driver::DbParameter;
using FENU_DB_Driver::ParameterList;
using FENU_DB_Driver::Query;
using FENU_DB_Interface::DbSessionHandle;
using FENU_ODBC_DB_Interface::OdbcQuery;
using FENU_ODBC_DB_Interface::odbcQueryParamData;
using fenu_test::Backend;
using fenu_test::failureOf;
using fenu_test::sql;

// The names come out in marker order, one per marker, so "select :a + :a" gives two markers and
// {"a", "a"}. A colon with no name after it still becomes a marker, with an empty name. A double
// colon is a cast and is copied, and a quote left open shields the rest of the text.
TEST(ParseSqlText, PlaceholdersBecomeMarkersOutsideQuotes) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"select * from t where a = :a and b = :b_2", "select * from t where a = ? and b = ?", {"a", "b_2"}},
      {"select ':a', 'it''s :b', :c", "select ':a', 'it''s :b', ?", {"c"}},
      {"select :a + :a", "select ? + ?", {"a", "a"}},
      {"select : ,:", "select ? ,?", {"", ""}},
      {"select x::int, :y::text", "select x::int, ?::text", {"y"}},
      {"select 'open :a", "select 'open :a", {}},
  };
  for (const Case& c : cases) {
    std::string text;
    std::vector<std::string> names;
    FENU_ODBC_DB_Interface::parseSqlText(c.sql, text, names);
    EXPECT_EQ(text, c.text) << c.sql;
    EXPECT_EQ(names, c.names) << c.sql;
  }
}

DbParameter parameter(const std::string& name, DbParameter::Value value) { return DbParameter{name, std::move(value)}; }

kvu::DateTime dateTime(int year, int month, int day, unsigned hour, unsigned minute, unsigned second, unsigned ms) {
  return kvu::DateTime(kvu::DateTime::packDate(year, month, day, 0), kvu::DateTime::packTime(hour, minute, second, ms));
}

// Every row of an executed query, a NULL as "<NULL>".
std::vector<std::vector<std::string>> rowsOf(Query& query) {
  std::vector<std::vector<std::string>> rows;
  while (const FENU_DB_Driver::ResultRow* row = query.Fetch()) {
    std::vector<std::string> texts;
    // The null test comes first so that NULL and an empty text stay distinct in the expected rows.
    for (const kvu::kvuStdString* text : *row) texts.push_back(text->isNull() ? "<NULL>" : text->str());
    rows.push_back(std::move(texts));
  }
  return rows;
}

// One test database through one of the two CLI drivers.
struct Route {
  Backend backend;
  const char* driver;  // the dbDriver value
};

// The driver is part of the name because each backend occurs twice in kRoutes and gtest needs a
// distinct name for each parameter.
std::string routeName(const ::testing::TestParamInfo<Route>& info) {
  return std::string(fenu_test::backendName(info.param.backend)) + "_" + info.param.driver;
}

const Route kRoutes[] = {{Backend::kPostgres, "Odbc"},
                         {Backend::kSqlite, "Odbc"},
                         {Backend::kPostgres, "Db2v11"},
                         {Backend::kSqlite, "Db2v11"}};

// A session of a CLI driver on one test database, a table of the test's
// own, and transactions to fill it.
class CliQuery : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    FENU_REQUIRE_TEST_DATABASES();
    plain_ = fenu_test::plainConnection(GetParam().backend);
    // Bounds a wait for a table lock on PostgreSQL, so a CREATE or DROP held up by another session
    // ends in an error instead of hanging the run.
    if (postgres()) plain_->execute("SET lock_timeout = '10s'");
    table_ = fenu_test::testTableName();
    handle_ = open(GetParam().driver, "");
  }
  // A session through the driver; the alias "" keeps the backend's own.
  std::shared_ptr<DbSessionHandle> open(const char* driver, const char* alias) {
    fenu_test::Parameters parameters = fenu_test::odbcParameters(GetParam().backend);
    parameters["dbDriver"] = driver;
    if (*alias != '\0') parameters["dbAlias"] = alias;
    std::shared_ptr<DbSessionHandle> handle = DbSessionHandle::open(parameters, reporter_);
    // Not an ASSERT, which gtest allows only in functions returning void; a failed open is
    // recorded with the reporter's messages and the null handle goes back to the caller.
    EXPECT_NE(handle, nullptr) << reporter_->getAllMessages().str();
    return handle;
  }
  // Compared as a std::string, since comparing the two char pointers would compare addresses.
  bool odbc() const { return std::string(GetParam().driver) == "Odbc"; }
  void TearDown() override {
    // The test lets go of its session before the DROP, which on PostgreSQL waits for locks that
    // other sessions hold on the table.
    handle_.reset();
    // gtest calls TearDown even after SetUp ended early, so plain_ may still be null; created_ is
    // false for tests that need no table.
    if (plain_ != nullptr && created_) plain_->execute("DROP TABLE " + table_);
  }

  bool postgres() const { return GetParam().backend == Backend::kPostgres; }
  FENU_DB_Driver::DbSession& session() { return fenu_test::driverSession(handle_); }
  void create(const std::string& columns) {
    plain_->execute("CREATE TABLE " + table_ + " (" + columns + ")");
    // Set only after the CREATE has returned, so if it throws TearDown has nothing to drop.
    created_ = true;
  }
  // Runs the command with the parameters in a transaction of its own and
  // commits it.
  void command(const std::string& text, const ParameterList& params) {
    // Leaves only this helper when it fails; the calling test goes on.
    ASSERT_NE(handle_, nullptr);
    FENU_DB_Driver::Transaction* transaction = session().BeginTransaction(nullptr);
    transaction->ExecuteCommand(sql(text), &params);
    // Without the commit the plain connection, which counts the rows, would not see them.
    transaction->Commit();
    session().EndTransaction(transaction);
  }
  // The rows of a query on the session (or another).
  std::vector<std::vector<std::string>> select(const std::string& text, const ParameterList& params = {},
                                               FENU_DB_Driver::DbSession* on = nullptr) {
    // The caller owns the query that ExecuteQuery returns, and it has no rows until Execute runs
    // it.
    std::unique_ptr<Query> query((on != nullptr ? *on : session()).ExecuteQuery(sql(text), &params));
    EXPECT_TRUE(query->Execute());
    return rowsOf(*query);
  }
  Query& prepared(const std::string& text, const ParameterList& params = {}) {
    // The fixture keeps the query, so the returned reference holds only until the next call of
    // prepared. If ExecuteQuery throws, the former query stays in place.
    query_.reset(session().ExecuteQuery(sql(text), &params));
    return *query_;
  }

  std::shared_ptr<kvu::MessageReporter> reporter_ = fenu_test::keepingReporter();
  std::unique_ptr<fenu_test::PlainConnection> plain_;
  std::string table_;
  bool created_ = false;
  std::shared_ptr<DbSessionHandle> handle_;
  std::unique_ptr<Query> query_;
};

INSTANTIATE_TEST_SUITE_P(Databases, CliQuery, ::testing::ValuesIn(kRoutes), routeName);

TEST_P(CliQuery, ValuesAreBoundByNameAndReadBackAsTexts) {
  create(std::string("i BIGINT, f ") + (postgres() ? "DOUBLE PRECISION" : "DOUBLE") +
         ", s VARCHAR(200), d DATE, t TIME, ts TIMESTAMP, txt VARCHAR(40)");
  const kvu::DateTime when = dateTime(2024, 3, 7, 9, 5, 0, 250);
  // Pasted into the statement, this text would end the literal and drop the table. Bound as a
  // value it is plain data, which the unchanged read-back and the final row count confirm.
  const std::string hostile = "'); DROP TABLE " + table_ + "; --";
  // The same DateTime goes to four columns: d keeps its date, t its time, ts both, and txt gets it
  // as text.
  command("INSERT INTO " + table_ + " VALUES (:i, :f, :s, :d, :t, :ts, :txt)",
          {parameter("i", int64_t{-42}), parameter("f", 0.1), parameter("s", kvu::kvuStdString(hostile)),
           parameter("d", when), parameter("t", when), parameter("ts", when), parameter("txt", when)});
  // Three ways to a NULL are not needed here: s gets one from a null string, the columns left out
  // of the list get theirs by default.
  command("INSERT INTO " + table_ + " (i, s) VALUES (:i, :s)",
          {parameter("i", int64_t{7}), parameter("s", kvu::kvuStdString::nullString())});
  // Only the parameter named in the text counts; the others are not used.
  const auto rows = select("SELECT i, f, s, d, t, ts, txt FROM " + table_ + " WHERE i <= :limit ORDER BY i",
                           {parameter("unused", 1.5), parameter("limit", int64_t{7})});
  ASSERT_EQ(rows.size(), 2u);
  // A DateTime for a text column goes as its text.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"-42", "0.1", hostile, "3/7/2024", "9:5:0", "2024-3-7-9.5.0.250000",
                                               "2024-03-07 09:05:00.250"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"7", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>"}));
  EXPECT_EQ(plain_->count("SELECT count(*) FROM " + table_), 2);
}

TEST_P(CliQuery, ParametersMissingOrMiscountedAreRefused) {
  // The refusal comes from ExecuteQuery already; Execute is never reached.
  EXPECT_NE(failureOf([&] { prepared("SELECT :a"); }).find("Query parameter \"a\" is not supplied! [err 3001:2]"),
            std::string::npos);
  // A lone colon asks for a parameter with an empty name, which the entry for "a" does not
  // satisfy.
  EXPECT_NE(failureOf([&] { prepared("SELECT :", {parameter("a", int64_t{1})}); })
                .find("Query parameter \"\" is not supplied!"),
            std::string::npos);
  // A name used twice is bound twice from one entry.
  EXPECT_EQ(select("SELECT CAST(:a AS INTEGER) + CAST(:a AS INTEGER)", {parameter("a", int64_t{20})})[0][0], "40");
  // The literal ? adds a marker that has no name, so the statement has two markers and only one
  // value to bind.
  EXPECT_NE(failureOf([&] { prepared("SELECT ?, :a", {parameter("a", int64_t{1})}); })
                .find("Command parameter is not supplied! [err 3003]"),
            std::string::npos);
}

TEST_P(CliQuery, WideAndLongValuesArriveWhole) {
  // The widths 1999 and 2000 sit on either side of the limit at which the ODBC driver stops
  // binding a column and reads it as a long one.
  create(std::string("short VARCHAR(1999), wide VARCHAR(2000), accents VARCHAR(20), big ") +
         (postgres() ? "TEXT, bin BYTEA" : "TEXT, bin BLOB"));
  std::string accents;
  for (int i = 0; i < 20; ++i) accents += "\xC3\xA9";  // é, two bytes each
  std::string big(100 * 1024, 'x');
  // A different letter every 1000 bytes (index 3000 holds 'd') makes a lost, repeated or swapped
  // piece show up.
  for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>('a' + i / 1000 % 26);
  std::string bytes;
  // As 7 is odd, each run of 256 bytes holds every byte value once, zero included, so reading that
  // stops at a NUL would fail.
  for (int i = 0; i < 100 * 1024; ++i) bytes += static_cast<char>(i * 7 % 256);
  command("INSERT INTO " + table_ + " VALUES (:short, :wide, :accents, :big, :bin)",
          {parameter("short", kvu::kvuStdString(std::string(1999, 's'))),
           parameter("wide", kvu::kvuStdString(std::string(2000, 'w'))), parameter("accents", kvu::kvuStdString(accents)),
           parameter("big", kvu::kvuStdString(big)), parameter("bin", kvu::kvuStdString(bytes))});
  if (!postgres()) {
    // SQLite describes every parameter as text, so bytes go in as a literal.
    std::string hex;
    // Each byte gives its high digit, then its low one: 0xC3 becomes "c3". The unsigned type keeps
    // the index from going negative for bytes above 127.
    for (unsigned char c : bytes) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    // Has no WHERE, so it must run before the row of empty values is inserted.
    plain_->execute("UPDATE " + table_ + " SET bin = X'" + hex + "'");
  }
  // Empty values must come back as "", not as "<NULL>".
  command("INSERT INTO " + table_ + " VALUES ('', '', '', '', :bin)", {parameter("bin", kvu::kvuStdString(""))});
  // Long columns last: dbxDb2v11's interface reads none before a bound one.
  Query& query = prepared("SELECT short, accents, big, bin, wide FROM " + table_ + " ORDER BY length(big) DESC");
  if (postgres() && odbc()) {
    const auto& columns = static_cast<OdbcQuery&>(query).columns();
    EXPECT_EQ(columns[0].reading(), odbcQueryParamData::Reading::kBound);
    EXPECT_EQ(columns[4].reading(), odbcQueryParamData::Reading::kLong);
  }
  ASSERT_TRUE(query.Execute());
  const auto rows = rowsOf(query);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], std::string(1999, 's'));
  EXPECT_EQ(rows[0][1], accents);
  // Compared inside EXPECT_TRUE so that a failure prints the size instead of 100 KB of text.
  EXPECT_TRUE(rows[0][2] == big) << rows[0][2].size();
  EXPECT_TRUE(rows[0][3] == bytes) << rows[0][3].size();
  EXPECT_EQ(rows[0][4], std::string(2000, 'w'));
  EXPECT_EQ(rows[1], (std::vector<std::string>(5, "")));
}

TEST_P(CliQuery, AnOpenCursorIsNotExecutedAgainAndCloseRestartsIt) {
  create("id INTEGER");
  command("INSERT INTO " + table_ + " VALUES (1), (2), (3)", {});
  Query& query = prepared("SELECT id FROM " + table_ + " ORDER BY id");
  ASSERT_TRUE(query.Execute());
  ASSERT_NE(query.Fetch(), nullptr);
  // The refused Execute must also leave the cursor where it was: the next Fetch gives row 2, not
  // row 1.
  EXPECT_FALSE(query.Execute());
  EXPECT_EQ(query.Fetch()->at(0)->str(), "2");
  query.Close();
  ASSERT_TRUE(query.Execute());
  EXPECT_EQ(rowsOf(query), (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(query.Fetch(), nullptr);  // and stays at the end
}

TEST_P(CliQuery, TypesOfParametersAndColumnsAreDescribedWithoutRunning) {
  create("id INTEGER, name VARCHAR(20), price DOUBLE PRECISION, born DATE");
  DbColumnTypes parameters;
  DbColumnTypes columns;
  // :k occurs twice with the same type and gives one entry. The three columns named a must stay
  // apart, so the later ones become a_2 and a_3.
  ASSERT_TRUE(session().GetQueryType(
      sql("SELECT id, name, price, born, id AS a, name AS a, price AS a FROM " + table_ +
          " WHERE id = :k OR id > :k OR name = :n"),
      parameters, columns));
  std::map<std::string, std::string> types;
  for (const auto& [name, type] : parameters.types) types[name.str()] = type.typeText;
  if (postgres())
    EXPECT_EQ(types, (std::map<std::string, std::string>{{"k", "Integer"}, {"n", "String"}}));
  else  // SQLite describes every parameter as text
    EXPECT_EQ(types, (std::map<std::string, std::string>{{"k", "String"}, {"n", "String"}}));
  types.clear();
  for (const auto& [name, type] : columns.types) types[name.str()] = type.typeText;
  EXPECT_EQ(types, (std::map<std::string, std::string>{{"id", "Integer"},
                                                       {"name", "String"},
                                                       {"price", "Float"},
                                                       {"born", "DateTime"},
                                                       {"a", "Integer"},
                                                       {"a_2", "String"},
                                                       {"a_3", "Float"}}));

  DbColumnTypes taken;
  DbColumnTypes named;
  // The second a takes the name a_2, so the column really called a_2 finds it in use and becomes
  // a_2_2.
  ASSERT_TRUE(session().GetQueryType(sql("SELECT 1 AS a, 2 AS a, 3 AS a_2"), taken, named));
  std::vector<std::string> names;
  for (const auto& [name, type] : named.types) names.push_back(name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a_2", "a_2_2"}));

  DbColumnTypes none;
  DbColumnTypes noColumns;
  // A statement with neither parameters nor result columns still counts as described: the answer
  // is true and both lists are empty.
  EXPECT_TRUE(session().GetQueryType(sql("DELETE FROM " + table_), none, noColumns));
  EXPECT_TRUE(none.types.empty());
  EXPECT_TRUE(noColumns.types.empty());
}

TEST_P(CliQuery, ARejectedStatementIsNoTypeAndThrowsNothing) {
  DbColumnTypes parameters;
  DbColumnTypes columns;
  EXPECT_FALSE(session().GetQueryType(sql("select nosuch"), parameters, columns));
  const std::string messages = session().reporter.getAllMessages().str();
  EXPECT_NE(messages.find("-   [0] Return code -1"), std::string::npos) << messages;
  // PostgreSQL is recognised by its SQLSTATE for an undefined column, SQLite by the column name in
  // its message.
  EXPECT_NE(messages.find(postgres() ? "SQLSTATE=42703" : "nosuch"), std::string::npos) << messages;
}

TEST_P(CliQuery, AParameterInTwoTypeContextsIsRefused) {
  if (!postgres()) GTEST_SKIP() << "SQLite describes every parameter as text";
  create("id INTEGER, name VARCHAR(20)");
  DbColumnTypes parameters;
  DbColumnTypes columns;
  const std::string failure = failureOf([&] {
    // :x is compared with an INTEGER and with a VARCHAR, so its two markers are described with
    // different types. The failure is both thrown and left with the session's reporter.
    session().GetQueryType(sql("SELECT id FROM " + table_ + " WHERE id = :x OR name = :x"), parameters, columns);
  });
  EXPECT_NE(failure.find("Query parameter [x] used in different type contexts! [err 7002:1]"), std::string::npos)
      << failure;
  EXPECT_NE(session().reporter.getAllMessages().str().find("-   Query parameter [x]"), std::string::npos);
}

}  // namespace
