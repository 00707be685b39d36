/*
 * Pins the bit layout and the calendar of DateTime, a value of two 32-bit words: the date word
 * holds a zone byte, year, month and day, the time word a time-present bit and the time of day.
 * The tests go from packing single fields to day numbers and back, then to text, clock ticks and
 * the current time. Later expectations are mostly built with packDate and packTime, so the literal
 * hex words in the first tests anchor the rest. Tests that depend on local time run under
 * FixedZone, which changes the TZ variable of the whole process.
 */
#include "fenucore/util/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ctime>
#include <string>

namespace {

using kvu::DateTime;

// Shows a word in hex, so that a failed comparison prints the packed fields; 0x, eight digits and
// the closing NUL take 11 of the 16 bytes.
std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// A date at UTC offset 0 with a time word of 0, which means no time. Months 13 to 15 pass through
// unchanged, as the month field has 4 bits.
DateTime date(int y, int m, int d) { return DateTime(DateTime::packDate(y, m, d, 0), 0); }

// Sets a fixed zone for one test and restores the previous one.
class FixedZone {
 public:
  explicit FixedZone(const char* tz) {
    // The pointer from getenv may not survive setenv, so the old value is copied first; had_ tells
    // an unset variable from an empty one.
    if (const char* old = std::getenv("TZ")) {
      had_ = true;
      old_ = old;
    }
    setenv("TZ", tz, 1);
    // A changed TZ takes effect through tzset; localtime_r need not look at the variable itself.
    tzset();
  }
  ~FixedZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(DateTime, PackDate) {
  struct Case {
    int y, m, d, offset;
    uint32_t word;
  };
  // Bits 0 to 4 hold the day, 5 to 8 the month, 9 and up the year, 24 to 31 the zone byte. Years
  // above 0 are stored plus 5000, years below 0 plus 5001, year 0 as 0. So 0x36E06F is day 15,
  // month 3 and 7024 for 2024, and 0x26BA6F has 4957 for -44. In a date that has some other part,
  // a month or day of 0 becomes 1: {1, 0, 0} ends in 0x21.
  const Case cases[] = {
      {2024, 3, 15, 0, 0x3C36E06F},   {2024, 3, 15, 60, 0x4036E06F}, {-44, 3, 15, 0, 0x3C26BA6F},
      {0, 0, 0, 0, 0x3C000000},       {0, 5, 0, 0, 0x3C0000A1},     {1, 0, 0, 0, 0x3C271221},
      {2024, 0x13, 0x21, 0, 0x3C36E061},  // month and day masked into their bits
      {0x10000 + 2024, 3, 15, 0, 0x3C36E06F},  // the year is taken as 16 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex(DateTime::packDate(c.y, c.m, c.d, c.offset)), hex(c.word)) << c.y << "-" << c.m << "-" << c.d;

  // The word is 0x3C000000: a zone byte alone does not make a date.
  const DateTime noDate(DateTime::packDate(0, 0, 0, 0), 0);
  EXPECT_FALSE(noDate.hasDate());
  EXPECT_TRUE(date(0, 5, 0).hasDate());
  EXPECT_EQ(date(0, 5, 0).year(), 0);
  EXPECT_EQ(date(-44, 3, 15).year(), -44);
  // The ends of the year range: 11383 is stored as 16383 and -5000 as 1, which keeps it apart from
  // the 0 of a missing year.
  EXPECT_EQ(date(11383, 12, 31).year(), 11383);
  EXPECT_EQ(date(-5000, 1, 1).year(), -5000);
}

TEST(DateTime, ZoneByte) {
  // The byte is (offset + 900) / 15, cut toward zero and kept to 8 bits: 330 gives 1230 / 15 = 82
  // and -14 gives 886 / 15 = 59. So -901 still gives 0, while -915 gives -1, which wraps to 255.
  const std::pair<int, unsigned> cases[] = {{0, 60},   {60, 64},   {-300, 40}, {330, 82}, {-900, 0},
                                            {-901, 0}, {-915, 255}, {2924, 254}, {2925, 255}, {14, 60},
                                            {-14, 59}};
  for (const auto& [offset, zone] : cases) {
    const DateTime t(DateTime::packDate(2024, 1, 1, offset), 0);
    EXPECT_EQ(t.zoneByte(), zone) << offset;
  }
  // 82 * 15 - 900 = 330; the zone is kept even when there is no date.
  EXPECT_EQ(DateTime(DateTime::packDate(0, 0, 0, 330), 0).zoneOffsetMinutes(), 330);
}

TEST(DateTime, PackTimeAndTimeOfDay) {
  // From the top: bit 31 says that a time is present, then hour 10 from bit 22, minute 20 from bit
  // 16, second 30 from bit 10 and 250 in the low 10 bits. Bit 31 keeps midnight, 0x80000000, apart
  // from no time, 0.
  EXPECT_EQ(hex(DateTime::packTime(10, 20, 30, 250)), "0x829478FA");
  EXPECT_EQ(hex(DateTime::packTime(0, 0, 0, 0)), "0x80000000");
  // 33 & 31 = 1, 65 & 63 = 1, 64 & 63 = 0 and 1025 & 1023 = 1: a field that is too large is cut
  // and does not spill into its neighbour.
  EXPECT_EQ(hex(DateTime::packTime(33, 65, 64, 1025)), hex(DateTime::packTime(1, 1, 0, 1)));  // masked

  DateTime t = date(2024, 3, 15);
  t.setTimeMs(((23 * 60 + 59) * 60 + 58) * 1000 + 999);
  EXPECT_EQ(t.hour(), 23u);
  EXPECT_EQ(t.minute(), 59u);
  EXPECT_EQ(t.second(), 58u);
  EXPECT_EQ(t.millisecond(), 999u);
  EXPECT_EQ(t.dateWord, DateTime::packDate(2024, 3, 15, 0));  // the date stays
  t.setTimeMs(86400000u + 1000);  // hours are taken modulo 24
  EXPECT_EQ(t.timeWord, DateTime::packTime(0, 0, 1, 0));

  const DateTime v(0x3C36E06F, 0x829478FA);
  EXPECT_EQ(DateTime::fromPacked(v.toPacked()), v);
  // With the time word in the high half, packed numbers do not sort by date.
  EXPECT_EQ(v.toPacked() & 0xFFFFFFFF, 0x3C36E06Fu);  // the date word is the low half
}

// There is no year 0 between -1 and 1, so the leap rule for a negative year works on year + 1: -1
// acts as 0, -5 as -4 and -401 as -400, all leap, while -101 acts as -100, which is not.
TEST(DateTime, LeapYears) {
  const std::pair<int, bool> cases[] = {{2024, true}, {2023, false}, {1900, false}, {2000, true}, {0, true},
                                        {-1, true},   {-2, false},   {-5, true},    {-101, false}, {-401, true}};
  for (const auto& [year, leap] : cases) EXPECT_EQ(DateTime::isLeapYear(year), leap) << year;
}

TEST(DateTime, GetDays) {
  struct Case {
    int y, m, d;
    int32_t days;
  };
  // Day 1 is 1 January of year 1 and day 0 the day before it. Year -1 is leap, so it starts at 1 -
  // 366 = -365. For 29 February of -5, the years -4 to -1 have 1461 days and 306 more days follow
  // it in its own year: -1461 - 306 = -1767.
  const Case cases[] = {
      {1, 1, 1, 1},          {1, 12, 31, 365},     {1970, 1, 1, 719163}, {2024, 3, 15, 738960},
      {-1, 12, 31, 0},       {-1, 1, 1, -365},     {-5, 2, 29, -1767},   {4, 12, 31, 1461},
      {5, 1, 1, 1462},       {400, 12, 31, 146097}, {-5000, 1, 1, DateTime::kFirstDay},
      {11383, 12, 31, DateTime::kLastDay},
      {2001, 2, 31, 730547},  // 31 February counts as 3 March
      {0, 1, 1, -364},        // a date without a year: a leap year before year 1
  };
  for (const Case& c : cases) EXPECT_EQ(date(c.y, c.m, c.d).getDays(), c.days) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_EQ(date(2001, 3, 3).getDays(), 730547);
  // A value without a date counts as day 0, which is also the number of 31 December of year -1;
  // hasDate tells the two apart.
  EXPECT_EQ(DateTime().getDays(), 0);
  EXPECT_EQ(DateTime(DateTime::packDate(0, 0, 0, 120), DateTime::packTime(1, 2, 3, 4)).getDays(), 0);
}

TEST(DateTime, GetDaysOfOutOfRangeMonths) {
  // Month fields 13 to 15 count on into the next year: month 12 + k is month
  // k of the following year.
  EXPECT_EQ(date(2023, 13, 1).getDays(), date(2024, 1, 1).getDays());
  EXPECT_EQ(date(2023, 14, 1).getDays(), date(2024, 2, 1).getDays());
  EXPECT_EQ(date(2023, 15, 1).getDays(), date(2024, 3, 1).getDays());  // after 29 February 2024
  EXPECT_EQ(date(2023, 14, 29).getDays(), date(2024, 2, 29).getDays());
  // The year passed over is the leap one here: 1 January 2024 plus 366 and 31 days.
  EXPECT_EQ(date(2024, 14, 1).getDays(), date(2025, 2, 1).getDays());
  // Year -1 runs on into year 1, and the day field still adds to the shifted month.
  EXPECT_EQ(date(-1, 15, 2).getDays(), date(1, 3, 1).getDays() + 1);
}

TEST(DateTime, SetDays) {
  struct Case {
    int32_t days;
    int y, m, d;
  };
  const Case cases[] = {{0, -1, 12, 31},   {1, 1, 1, 1},           {1461, 4, 12, 31}, {1462, 5, 1, 1},
                        {146097, 400, 12, 31}, {-365, -1, 1, 1},  {-366, -2, 12, 31}, {-1767, -5, 2, 29},
                        {738960, 2024, 3, 15}, {DateTime::kFirstDay, -5000, 1, 1},
                        {DateTime::kLastDay, 11383, 12, 31}};
  for (const Case& c : cases) {
    // The date word starts at 0, so the zone byte 60 expected below has to come from setDays.
    DateTime t(0, DateTime::packTime(1, 2, 3, 4));
    t.setDays(c.days);
    EXPECT_EQ(hex(t.dateWord), hex(DateTime::packDate(c.y, c.m, c.d, 0))) << c.days;
    EXPECT_EQ(t.timeWord, DateTime::packTime(1, 2, 3, 4));  // the time stays
  }
}

// Walks nearly 6 million days. One value is reused, so bits left over from the day before would
// show. Counting goes on after five messages, which keeps the log short.
TEST(DateTime, SetDaysInvertsGetDaysOverTheWholeRange) {
  DateTime t;
  int32_t failures = 0;
  for (int32_t n = DateTime::kFirstDay; n <= DateTime::kLastDay; ++n) {
    t.setDays(n);
    if (t.getDays() != n && ++failures <= 5) ADD_FAILURE() << "day " << n << " gives " << t.getDays();
  }
  EXPECT_EQ(failures, 0);
}

TEST(DateTime, SetDaysOutsideTheRangeIsDefined) {
  // Masked bits with no meaning, but no crash, loop or undefined behaviour.
  for (const int32_t n : {INT32_MIN, INT32_MAX, DateTime::kFirstDay - 1, DateTime::kLastDay + 1}) {
    DateTime t;
    t.setDays(n);
    // The fields may hold anything but all zeros, which would read as having no date.
    EXPECT_TRUE(t.hasDate()) << n;
  }
}

TEST(DateTime, FromDayNumber) {
  struct Case {
    double x;
    int y, m, d;
    unsigned h, min, s, ms;
  };
  // x counts days from midnight of 1 January of year 1, so it lies one below the day number:
  // 738959.75 is day 738960 at 0.75 * 24 = 18:00. The day is rounded down, so -0.25 is day 0 with
  // 0.75 of a day left. Powers of two keep the two rounding rows exact in a double.
  const Case cases[] = {
      {0.0, 1, 1, 1, 0, 0, 0, 0},
      {0.5, 1, 1, 1, 12, 0, 0, 0},
      {-0.25, -1, 12, 31, 18, 0, 0, 0},
      {738959.75, 2024, 3, 15, 18, 0, 0, 0},
      {0.5 + 1.0 / (1 << 27), 1, 1, 1, 12, 0, 0, 1},  // 0.64 ms rounds up
      {0.5 + 1.0 / (1 << 28), 1, 1, 1, 12, 0, 0, 0},  // 0.32 ms rounds down
      {0.999999995, 1, 1, 1, 0, 0, 0, 0},  // rounds to a whole day: midnight of the same date
  };
  for (const Case& c : cases) {
    const DateTime t = DateTime::fromDayNumber(c.x);
    // The date is settled before the time is rounded: 0.999999995 is 86399999.57 ms, which rounds
    // to 86400000 and wraps to 00:00 without reaching 2 January.
    EXPECT_EQ(hex(t.dateWord), hex(DateTime::packDate(c.y, c.m, c.d, 0))) << c.x;
    EXPECT_EQ(hex(t.timeWord), hex(DateTime::packTime(c.h, c.min, c.s, c.ms))) << c.x;
  }
  // Not a number and infinities give defined (meaningless) bits.
  for (const double x : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e300})
    EXPECT_EQ(DateTime::fromDayNumber(x).timeWord, DateTime::kTimePresent) << x;
}

TEST(DateTime, ToString) {
  DateTime withTime = date(5, 1, 2);
  withTime.timeWord = DateTime::packTime(3, 4, 5, 6);
  DateTime negative = date(-44, 3, 15);
  // Packing midnight sets the present bit, so it is printed; a time word of 0 would leave the date
  // alone.
  negative.timeWord = DateTime::packTime(0, 0, 0, 0);
  // Without a date, the text stops at the seconds. With both parts, a '-' joins them and the
  // milliseconds follow. The year is padded to four characters including its sign, so -44 becomes
  // -044. The zone is not printed.
  const std::pair<DateTime, const char*> cases[] = {
      {DateTime(), "00:00:00"},
      {date(2024, 3, 15), "2024-03-15"},
      {withTime, "0005-01-02-03:04:05.006"},
      {negative, "-044-03-15-00:00:00.000"},
      {DateTime(DateTime::packDate(0, 0, 0, 120), DateTime::packTime(10, 30, 15, 250)), "10:30:15"},
      {date(11383, 12, 31), "11383-12-31"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value.toString(), text);
}

TEST(DateTime, FromString) {
  const uint32_t march15 = DateTime::packDate(2024, 3, 15, 0);
  struct Case {
    const char* text;
    uint32_t dateWord, timeWord;
  };
  // The count of numbers and their separators choose the reading. Two numbers are a time with ':',
  // month and day with '/', day and month with '.', the last two in year 1. Three are a full date
  // or a time, four a time with a fraction, five to seven a date and a time. The fraction is
  // decimal: .5 is 500 ms, .05 is 50, and .1239 is cut to 123.
  const Case cases[] = {
      {"2024-03-15", march15, 0},
      {"15.03.2024", march15, 0},
      {"03/15/2024", march15, 0},
      {"10:30", 0, DateTime::packTime(10, 30, 0, 0)},
      {"10:30:15", 0, DateTime::packTime(10, 30, 15, 0)},
      {"12/25", DateTime::packDate(1, 12, 25, 0), 0},
      {"25.12", DateTime::packDate(1, 12, 25, 0), 0},
      {"0/0", DateTime::packDate(1, 1, 1, 0), 0},
      {"10:30:15.5", 0, DateTime::packTime(10, 30, 15, 500)},
      {"10:30:15.05", 0, DateTime::packTime(10, 30, 15, 50)},
      {"10:30:15.123", 0, DateTime::packTime(10, 30, 15, 123)},
      {"10:30:15.1239", 0, DateTime::packTime(10, 30, 15, 123)},
      {"2024-03-15-10:30", march15, DateTime::packTime(10, 30, 0, 0)},
      {"2024-03-15-10:30:15", march15, DateTime::packTime(10, 30, 15, 0)},
      {"2024-03-15-10:30:15.250", march15, DateTime::packTime(10, 30, 15, 250)},
      // White space between the date and the time separates them.
      {"2024-03-15 10:30", march15, DateTime::packTime(10, 30, 0, 0)},
      {" 2024-03-15\t10:30:15.25 ", march15, DateTime::packTime(10, 30, 15, 250)},
      {"2024 03 15", march15, 0},
      {"2024 - 03 - 15", march15, 0},
      // No time-zone suffix is read: letters are separators.
      {"2024-03-15T10:30:00Z", march15, DateTime::packTime(10, 30, 0, 0)},
      {"2024-03-15T10:30:00+01:00", 0, 0},  // eight numbers
      {"10:30+02", 0, DateTime::packTime(10, 30, 2, 0)},
      {"-044-03-15-00:00:00.000", DateTime::packDate(-44, 3, 15, 0), DateTime::packTime(0, 0, 0, 0)},
      {"a-b", 0, 0},
      {"", 0, 0},
      {"2024", 0, 0},
      {"2024-3", 0, 0},  // two numbers with '-'
      {"1-2-3-4-5-6-7-8", 0, 0},
      {"1-2-3-4-5-6-7-8-9-10", 0, 0},
      {"2024-03-15-", march15, 0},
      {"2147483648:10", 0, 0},  // a number that does not fit 32 bits ends reading
      {"10:2147483648", 0, 0},
      {"-2147483648:10", 0, DateTime::packTime(0u, 10, 0, 0)},
  };
  // In the last row the hour still fits 32 bits, and its low 5 bits are zero, so masking makes it
  // hour 0.
  for (const Case& c : cases) {
    const DateTime t = DateTime::fromString(c.text);
    // A rejected text gives 0, not the 0x3C000000 that packDate makes of an empty date.
    EXPECT_EQ(hex(t.dateWord), hex(c.dateWord)) << '"' << c.text << '"';
    EXPECT_EQ(hex(t.timeWord), hex(c.timeWord)) << '"' << c.text << '"';
  }
}

TEST(DateTime, TextRoundTrip) {
  // A date with a time reads back as the same words, except that the zone
  // byte becomes 60.
  for (const int32_t n : {DateTime::kFirstDay, -1767, 0, 1, 738960, DateTime::kLastDay}) {
    // 7 ms has to be written as .007, since .7 would read back as 700.
    DateTime t(0, DateTime::packTime(23, 59, 58, 7));
    t.setDays(n);
    // Zone byte 82 (330 minutes) goes in after setDays, which writes its own, to show that the
    // text loses it.
    t.dateWord = (t.dateWord & DateTime::kDateBits) | 82u << 24;
    const DateTime back = DateTime::fromString(t.toString());
    EXPECT_EQ(back.dateWord, (t.dateWord & DateTime::kDateBits) | 60u << 24) << t.toString();
    EXPECT_EQ(back.timeWord, t.timeWord) << t.toString();
  }
}

TEST(DateTime, FromTicksInAFixedZone) {
  constexpr int64_t kTicksPerSecond = 10000000;
  const int64_t march15Noon = int64_t{1710504000} * kTicksPerSecond;  // 2024-03-15 12:00:00 UTC
  const int64_t july1Noon = int64_t{1719835200} * kTicksPerSecond;    // 2024-07-01 12:00:00 UTC
  struct Case {
    const char* tz;
    int64_t ticks;
    uint32_t dateWord, timeWord;
  };
  // The words hold local time and the offset in force at that moment. POSIX zone texts count west
  // as positive, so CET-1 is 60 minutes ahead of UTC and EST5 is 300 behind. 2505 * 10000 ticks of
  // 100 ns are 2.505 s, while 9999 ticks fall short of 1 ms and are dropped. -5000000 ticks are
  // half a second before 1970, hence 23:59:59.500 on the day before.
  const Case cases[] = {
      {"UTC0", march15Noon + 2505 * 10000, DateTime::packDate(2024, 3, 15, 0), DateTime::packTime(12, 0, 2, 505)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", march15Noon, DateTime::packDate(2024, 3, 15, 60),
       DateTime::packTime(13, 0, 0, 0)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", july1Noon, DateTime::packDate(2024, 7, 1, 120),
       DateTime::packTime(14, 0, 0, 0)},
      {"EST5EDT,M3.2.0,M11.1.0", int64_t{1704067200} * kTicksPerSecond + 9999,  // 2024-01-01 00:00 UTC
       DateTime::packDate(2023, 12, 31, -300), DateTime::packTime(19, 0, 0, 0)},
      {"IST-5:30", march15Noon, DateTime::packDate(2024, 3, 15, 330), DateTime::packTime(17, 30, 0, 0)},
      {"UTC0", 0, DateTime::packDate(1970, 1, 1, 0), DateTime::packTime(0, 0, 0, 0)},
      {"UTC0", -5000000, DateTime::packDate(1969, 12, 31, 0), DateTime::packTime(23, 59, 59, 500)},
  };
  for (const Case& c : cases) {
    FixedZone zone(c.tz);
    const DateTime t = DateTime::fromTicks(c.ticks);
    EXPECT_EQ(hex(t.dateWord), hex(c.dateWord)) << c.tz << " " << c.ticks;
    EXPECT_EQ(hex(t.timeWord), hex(c.timeWord)) << c.tz << " " << c.ticks;
  }
}

TEST(DateTime, CurrentDateAndTime) {
  FixedZone zone("IST-5:30");
  const std::time_t before = std::time(nullptr);
  const DateTime now = DateTime::now();
  const DateTime today = DateTime::currentDate();
  const DateTime time = DateTime::currentTime();
  if (std::time(nullptr) / 86400 != before / 86400) GTEST_SKIP() << "the date changed during the test";

  EXPECT_EQ(now.zoneOffsetMinutes(), 330);
  EXPECT_TRUE(now.hasTime());
  // The zone bytes differ, 82 in now and 60 in today, so the date bits are compared alone.
  EXPECT_EQ(today.dateWord & DateTime::kDateBits, now.dateWord & DateTime::kDateBits);
  EXPECT_EQ(today.zoneByte(), DateTime::kZoneByteUtc);
  EXPECT_EQ(today.timeWord, 0u);
  // The date word still carries the zone, though its date fields are empty.
  EXPECT_FALSE(time.hasDate());
  EXPECT_EQ(time.zoneOffsetMinutes(), 330);
  EXPECT_EQ(time.millisecond(), 0u);
  EXPECT_TRUE(time.hasTime());
  // now() counts from the system clock: its day is today's day number.
  const int32_t expectedDays = 719163 + static_cast<int32_t>((before + 330 * 60) / 86400);
  EXPECT_EQ(now.getDays(), expectedDays);
}

}  // namespace
