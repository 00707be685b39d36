/*
 * Checks how the DB2 driver's source picks a way to read each column and that long values arrive
 * whole. The fixture fills a table with three rows, one of long values, one of NULLs and one of
 * empty strings, and the tests read it through a session built directly, without a handle. The
 * counters of the call-level interface beneath tell how many locators were made and how many are
 * still held. The rows are then compared with those that dbxOdbc reads from the same table.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/cli/CliQuery.h"
#include "drivers/cli/CliSession.h"
#include "drivers/db2cli/Db2CliStore.h"
#include "drivers/tests/DriverTestSupport.h"
#include "fenucore/interpreter/DbDriverHandles.h"

namespace {

using FENU_CLI_DB_Interface::OdbcQuery;
using FENU_CLI_DB_Interface::odbcQueryParamData;
using fenu_test::Backend;
using fenu_test::sql;
using Reading = odbcQueryParamData::Reading;

// Every row, a NULL as "<NULL>"; with each row the locator store is empty
// again.
std::vector<std::vector<std::string>> rowsOf(FENU_DB_Driver::Query& query, bool checkStore) {
  std::vector<std::vector<std::string>> rows;
  // A failed expectation does not stop the reading. Each row's texts are copied into strings
  // before the next Fetch, and a NULL stays distinct from an empty string.
  EXPECT_TRUE(query.Execute());
  while (const FENU_DB_Driver::ResultRow* row = query.Fetch()) {
    if (checkStore) {
      // Checked while the row is in use: its locators must already be freed when Fetch hands it
      // over.
      EXPECT_EQ(cli::heldLocators(), 0u) << "freed with each row";
    }
    std::vector<std::string> texts;
    for (const kvu::kvuStdString* text : *row) texts.push_back(text->isNull() ? "<NULL>" : text->str());
    rows.push_back(std::move(texts));
  }
  return rows;
}

// dbxDb2v11's source, linked here, over our DB2 call-level interface: it
// reads character values over 32800 bytes through locators (PostgreSQL's
// texts reach them through fenu_pg_long), the rest as dbxOdbc does.
class Db2Locators : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    FENU_REQUIRE_TEST_DATABASES();
    plain_ = fenu_test::plainConnection(GetParam());
    table_ = fenu_test::testTableName();
    // The declared lengths matter as well as the contents: v with 32800 is expected to go through
    // a locator, w with 32000 is not.
    plain_->execute("CREATE TABLE " + table_ + " (id INTEGER, v VARCHAR(32800), t TEXT, w VARCHAR(32000))");
    plain_->execute("INSERT INTO " + table_ + " VALUES (1, " + text('v', 32800) + ", " + text('t', 40000) + ", " +
                    text('w', 32000) + "), (2, NULL, NULL, NULL), (3, '', '', '')");
    parameters_ = fenu_test::odbcParameters(GetParam());
    if (postgres()) parameters_["dbAlias"] = "fenu_pg_long";
  }
  void TearDown() override {
    if (plain_ != nullptr) plain_->execute("DROP TABLE " + table_);
  }
  bool postgres() const { return GetParam() == Backend::kPostgres; }
  // SQL for n times c.
  std::string text(char c, int n) const {
    const std::string letter(1, c);
    // The second form does without repeat: hex writes two zeros per byte of the blob, and replace
    // turns them into the letter. For 32800 that is 16400 bytes and 32800 characters. n must be
    // even, since 5 would give only 4.
    return postgres() ? "repeat('" + letter + "', " + std::to_string(n) + ")"
                      : "replace(hex(zeroblob(" + std::to_string(n / 2) + ")), '0', '" + letter + "')";
  }

  std::unique_ptr<fenu_test::PlainConnection> plain_;
  std::string table_;
  fenu_test::Parameters parameters_;
};

INSTANTIATE_TEST_SUITE_P(Databases, Db2Locators, ::testing::Values(Backend::kPostgres, Backend::kSqlite),
                         [](const auto& info) { return std::string(fenu_test::backendName(info.param)); });

TEST_P(Db2Locators, LocatorsReadWhatTheOdbcDriverReads) {
  FENU_CLI_DB_Interface::OdbcSession db2(parameters_, nullptr);
  const std::string select = "SELECT id, v, t, w FROM " + table_ + " ORDER BY id";
  // Declared after the session, so the query is destroyed before the connection it runs on.
  std::unique_ptr<OdbcQuery> query(static_cast<OdbcQuery*>(db2.ExecuteQuery(sql(select), nullptr)));
  std::vector<Reading> readings;
  // The way of reading is settled before Execute, from the description of the columns.
  for (const odbcQueryParamData& column : query->columns()) readings.push_back(column.reading());
  EXPECT_EQ(readings, (std::vector<Reading>{Reading::kBound, Reading::kLocator, Reading::kLocator, Reading::kLong}));

  // madeLocators is a running total, so only the difference belongs to this query. An empty string
  // takes a locator and a NULL takes none: two columns in two rows make 4.
  const std::size_t made = cli::madeLocators();
  const auto rows = rowsOf(*query, true);
  EXPECT_EQ(cli::madeLocators() - made, 4u) << "v and t of the rows 1 and 3";
  ASSERT_EQ(rows.size(), 3u);
  // Compared with == inside EXPECT_TRUE, so a failure does not print the row's 104800 characters.
  EXPECT_TRUE(rows[0] == (std::vector<std::string>{"1", std::string(32800, 'v'), std::string(40000, 't'),
                                                   std::string(32000, 'w')}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "<NULL>", "<NULL>", "<NULL>"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "", "", ""}));

  // The same through dbxOdbc, byte for byte.
  const std::shared_ptr<kvu::MessageReporter> reporter = fenu_test::keepingReporter();
  // A copy, since opening a session can write to the parameters it is given.
  fenu_test::Parameters odbcParameters = parameters_;
  const std::shared_ptr<FENU_DB_Interface::DbSessionHandle> odbc =
      FENU_DB_Interface::DbSessionHandle::open(odbcParameters, reporter);
  ASSERT_NE(odbc, nullptr);
  std::unique_ptr<FENU_DB_Driver::Query> plain(fenu_test::driverSession(odbc).ExecuteQuery(sql(select), nullptr));
  EXPECT_TRUE(rowsOf(*plain, false) == rows);
}

// The same column w is selected twice: before the bound id it yields the placeholder, after it the
// full value. So position decides, and long columns have to follow the bound ones.
TEST_P(Db2Locators, ALongColumnBeforeABoundOneGivesThePlaceholder) {
  FENU_CLI_DB_Interface::OdbcSession db2(parameters_, nullptr);
  std::unique_ptr<FENU_DB_Driver::Query> query(
      db2.ExecuteQuery(sql("SELECT w, id, w AS again FROM " + table_ + " WHERE id = 1"), nullptr));
  EXPECT_EQ(rowsOf(*query, true),
            (std::vector<std::vector<std::string>>{
                {"*** PUT THIS COLUMN AT THE END OF THE SELECT LIST ***", "1", std::string(32000, 'w')}}));
}

}  // namespace
