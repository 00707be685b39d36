// The DateTime library through the catalog: its registrations, the views
// of its results in every typed operation, and the clock under a zone that
// is no whole hour.
#include "fenucore/libraries/datetime/DateTimeFunctionLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;

// Checks the DateTime library on two levels: the table of functions it registers, and the values
// its call cells give once built through the catalog. The first test compares each registered
// name, type and help text with a table of rows. The later ones build calls with CoreContext, hand
// them to a Root for release, and read one result through the int, float, bool, text and date
// operations by way of expectViews. The clock test fixes the process time zone with ProcessZone,
// so that offsets can be compared with constants.
TEST(DateTimeLibrary, RegistersItsFunctionsWithTheirTypesAndHelp) {
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library(FENU_Libraries::DateTimeFunctionLibrary::create());
  EXPECT_STREQ(library->name(), "DateTime Library");
  struct Row {
    const char* name;
    const char* signature;
    const char* help;
  };
  const char* const i3 = "( Integer * Integer * Integer -> DateTime )";
  const Row rows[] = {
      {"toDateTime", "( String -> DateTime )", "Parses the string to date / time."},
      {"date", i3, "Constructs a date from year, month and day."},
      {"time", i3, "Constructs a time from hour, minute and second."},
      {"timeMs", "( Integer * Integer * Integer * Integer -> DateTime )",
       "Constructs a time from hour, minute, second, and millisecond."},
      {"datetime", "( Integer * Integer * Integer * Integer * Integer * Integer * Integer -> DateTime )",
       "Constructs a date/time from year, month, day, \nhour, minute, second, and millisecond."},
      {"currentTime", "( -> DateTime )", "Returns the current time."},
      {"currentDate", "( -> DateTime )", "Returns the current date."},
      {"currentDateTime", "( -> DateTime )", "Returns the current date and time."},
      {"daysToDate", "( Integer -> DateTime )", "Converts an integer number of days (since 1.1.1.) to a date."},
      {"daysToDateTime", "( Float -> DateTime )", "Converts a float number of days (since 1.1.1.) to a date/time."},
      {"getYear", "( DateTime -> Integer )", "Returns the year of the date."},
      {"getMonth", "( DateTime -> Integer )", "Returns the month of the date (1-12)."},
      {"getDay", "( DateTime -> Integer )", "Returns the day of the date (1-31)."},
      {"getHour", "( DateTime -> Integer )", "Returns the hours of the time (0-23)."},
      {"getMinute", "( DateTime -> Integer )", "Returns the minutes of the time (0-59)."},
      {"getSecond", "( DateTime -> Integer )", "Returns the seconds of the time (0-59)."},
      {"getMillisecond", "( DateTime -> Integer )", "Returns the milliseconds of the date (0-999)."},
      {"getDays", "( DateTime -> Integer )", "Returns the number of days since 1.1.1. (including)."},
      {"getDaysMs", "( DateTime -> Float )", "Returns the number of days since 1.1.1. 00:00 to the date/time."},
      {"getDate", "( DateTime -> DateTime )", "Returns the date part of the date/time value."},
      {"getTime", "( DateTime -> DateTime )", "Returns the time part of the date/time value."},
      {"addDays", "( DateTime * Float -> DateTime )", "Add a float number of days to the date/time."},
      {"subDays", "( DateTime * Float -> DateTime )", "Subtract a float number of days from the date/time."},
      {"subDateTime", "( DateTime * DateTime -> Float )",
       "Get the floating point number of days between given date/times."},
      {"getTimeZoneOffset", "( DateTime -> Integer )", "Returns the time zone offset in minutes."},
      {"setTimeZoneOffset", "( DateTime * Integer -> DateTime )", "Sets time zone offset in minutes."},
      {"isLeapYear", "( Integer -> Bool )", "Checks if the given year is leap."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The entries allow several overloads under one name. The assertion wants exactly one, which
    // also makes it valid to dereference range.first below.
    const auto range = library->functionEntries().equal_range(row.name);
    ASSERT_EQ(std::distance(range.first, range.second), 1);
    const FENU_DataTypes::DataType& type = *range.first->second.type;
    // Two undefined types would have equal texts, so the text comparison below proves something
    // only once the registered type is known to be defined.
    EXPECT_NE(type.Get(), FENU_Libraries::typeConstants().undefined.Get());
    EXPECT_EQ(type->GetText().str(), signature(row.signature)->GetText().str());
    const auto& help = library->helpTexts().at(row.name);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_STREQ(help[0].text, row.help);
  }
  // Each row matched exactly one entry and the row names differ, so equal sizes mean that the
  // library registers nothing beyond this table.
  EXPECT_EQ(library->functionEntries().size(), std::size(rows));
}

// A result as each typed operation hands it over.
struct Views {
  int64_t asInt;
  double asFloat;
  bool asBool;
  std::string asString;
  std::optional<kvu::DateTime> asDateTime;  // when it is not the result itself
};

// Reads the same cell once per typed operation, so a call cell has to give consistent answers when
// it is evaluated again and again.
void expectViews(EvCell& cell, const Views& expected) {
  EXPECT_EQ(cell.asInt(), expected.asInt);
  EXPECT_EQ(cell.asFloat(), expected.asFloat);
  EXPECT_EQ(cell.asBool(), expected.asBool);
  // The text starts out non-empty, so asString must replace the old content; appending to it would
  // show up as a mismatch.
  kvu::kvuStdString text("old");
  cell.asString(text);
  EXPECT_EQ(text.str(), expected.asString);
  if (expected.asDateTime) {
    EXPECT_EQ(cell.asDateTime(), *expected.asDateTime);
  }
}

TEST(DateTimeLibrary, DateTimeResultsAnswerEveryTypedOperation) {
  CoreContext context;
  struct Case {
    const char* what;
    EvCell* cell;
    // The int is the day number, and the float is that number less one plus the part of the day.
    // Noon of day 1 gives 1 and 0.5; 06:00 without a date gives 0 and -1 + 0.25 = -0.75. The bool
    // follows the day number, so a time alone is false. Day -5 lies six days before 0001-01-01,
    // hence 12-26 of the year before.
    Views views;
  };
  const char* seven = "( Int * Int * Int * Int * Int * Int * Int -> DateTime )";
  const char* three = "( Int * Int * Int -> DateTime )";
  Case cases[] = {
      {"noon of day 1",
       context.call("datetime", seven, {integer(1), integer(1), integer(1), integer(12), integer(0), integer(0),
                                        integer(0)}),
       {1, 0.5, true, "0001-01-01-12:00:00.000", {}}},
      {"no date", context.call("date", three, {integer(0), integer(0), integer(0)}), {0, -1.0, false, "00:00:00", {}}},
      {"day -5", context.call("daysToDate", "( Int -> DateTime )", {integer(-5)}), {-5, -6.0, true, "-001-12-26", {}}},
      {"a time alone", context.call("time", three, {integer(6), integer(0), integer(0)}),
       {0, -0.75, false, "06:00:00", {}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.cell, nullptr);
    Root root(c.cell);
    expectViews(*root, c.views);
    // Evaluated, it is a DateTime value of the same text.
    const kvu::DateTime value = root->asDateTime();
    // evaluateToNew yields a separate cell, which needs a Root of its own. Its class must be the
    // plain date/time value, no longer the call.
    Root made(root->evaluateToNew());
    EXPECT_EQ(made->classIdentity(), FENU_Evaluator::primitiveCellKinds().dateTime);
    EXPECT_EQ(made->asDateTime(), value);
    const std::size_t before = context.state().cellsInUse();
    root->evaluate();
    // evaluate leaves its result on the evaluation stack, exactly one cell more than before. This
    // is an assertion because topValue below relies on that cell.
    ASSERT_EQ(context.state().cellsInUse(), before + 1);
    kvu::kvuStdString text;
    context.state().topValue().toText(text, false);
    EXPECT_EQ(text.str(), c.views.asString);
    // Takes the result off again, so that the next case starts from the same stack depth.
    context.state().popAndRelease();
  }
}

TEST(DateTimeLibrary, IntAndFloatResultsKeepTheirOwnViews) {
  CoreContext context;
  // The time is 18:00 on day 3, whatever the variable is called: two full days and 18/24 of a
  // third, so getDaysMs gives 2.75.
  EvCell* noon = context.call("datetime", "( Int * Int * Int * Int * Int * Int * Int -> DateTime )",
                              {integer(1), integer(1), integer(3), integer(18), integer(0), integer(0), integer(0)});
  // The call moves the argument cell into itself, so this one Root releases both and noon must not
  // be used afterwards.
  Root daysMs(context.call("getDaysMs", "( DateTime -> Float )", {noon}));
  kvu::DateTime expectedDate;
  // Read as a date, the float 2.75 splits into day number 2 and 0.75 of a day, which is 18 hours.
  // The result is day 2, not the day 3 that went in, because getDaysMs counts from 0 and day
  // numbers count from 1.
  expectedDate.setDays(2);
  expectedDate.setTimeMs(18 * 3600000);
  expectViews(*daysMs, {2, 2.75, true, "2.75", expectedDate});
  Root days(context.call("getDays", "( DateTime -> Int )",
                         {context.call("date", "( Int * Int * Int -> DateTime )",
                                       {integer(2024), integer(5), integer(6)})}));
  kvu::DateTime sixthOfMay;
  sixthOfMay.setDate(2024, 5, 6);
  sixthOfMay.setTimeMs(0);
  // 2023 full years hold 2023 * 365 + 490 leap days = 738885 days, and 6 May is day 127 of 2024,
  // which gives 739012. The text view is the number, not a date.
  expectViews(*days, {739012, 739012.0, true, "739012", sixthOfMay});
}

// The zone of the process for the scope: TZ set and read again.
class ProcessZone {
 public:
  explicit ProcessZone(const char* zone) {
    // The old value is copied before setenv runs, since the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // The C library keeps the zone it has parsed; tzset makes it read the changed variable.
    tzset();
  }
  ~ProcessZone() {
    // A variable that was not set before is removed again rather than set to an empty text, which
    // the C library may treat differently.
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // A copy would restore the variable a second time, at the end of another scope.
  ProcessZone(const ProcessZone&) = delete;
  ProcessZone& operator=(const ProcessZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(DateTimeLibrary, TheClockCarriesTheZoneOffsetExceptForTheDate) {
  CoreContext context;
  // In a POSIX zone text the sign counts westwards, so -5:30 is a zone east of UTC: 5 * 60 + 30 =
  // 330 minutes.
  ProcessZone zone("XST-5:30");
  // The current date is expected with offset 0 even in this zone, while the two results that hold
  // a time of day carry 330.
  for (const auto& [name, offset] : {std::pair{"currentDateTime", 330}, {"currentTime", 330}, {"currentDate", 0}}) {
    SCOPED_TRACE(name);
    Root call(context.call("getTimeZoneOffset", "( DateTime -> Int )",
                           {context.call(name, "( -> DateTime )", {})}));
    EXPECT_EQ(call->asInt(), offset);
  }
  EXPECT_TRUE(context.catalog().isRequestDependent("currentDate"));
}

}  // namespace
