#pragma once

#include <cstdint>
#include <string>

namespace kvu {

// The language's date-and-time value: two packed 32-bit words, either of
// which may be absent, so one type carries a date, a time, or both.
//
// Date word: day (bits 0-4), month (5-8), year field (9-22: year + 5000 for
// years 1 to 11383, year + 5001 for years -5000 to -1, 0 for no year), zone
// byte (24-31: (offset minutes + 900) / 15). It holds a date when bits 0-23
// are not all 0.
// Time word: milliseconds (0-9), seconds (10-15), minutes (16-21), hours
// (22-26) and bit 31, set whenever a time is present, so midnight differs
// from "no time" (0).
//
// Day numbers count days in the proleptic Gregorian calendar with day 1 =
// 1 January of year 1; there is no year 0 and year -1 has the leap rule of
// the astronomical year 0.
class DateTime {
 public:
  static constexpr uint32_t kTimePresent = 0x80000000u;
  static constexpr uint32_t kDateBits = 0x00FFFFFFu;
  static constexpr uint8_t kZoneByteUtc = 60;
  static constexpr int32_t kFirstDay = -1826212;  // 1 January -5000
  static constexpr int32_t kLastDay = 4157555;    // 31 December 11383

  uint32_t dateWord = 0;
  uint32_t timeWord = 0;

  constexpr DateTime() = default;
  constexpr DateTime(uint32_t date, uint32_t time) : dateWord(date), timeWord(time) {}

  // As one 64-bit value (a cell's payload): the date word is the low half.
  constexpr uint64_t toPacked() const { return uint64_t{timeWord} << 32 | dateWord; }
  static constexpr DateTime fromPacked(uint64_t v) {
    return DateTime(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
  }

  // Year, month and day are taken as 16-bit values and masked into their
  // bits; a zero month or day becomes 1 unless all three are 0 (then the word
  // holds only the zone byte).
  static uint32_t packDate(int year, int month, int day, int offsetMinutes);
  static uint32_t packTime(unsigned hour, unsigned minute, unsigned second, unsigned ms);
  static bool isLeapYear(int32_t year);

  void setDate(int year, int month, int day) { dateWord = packDate(year, month, day, 0); }
  // The date of a day number, zone byte 60; the time word stays.
  void setDays(int32_t dayNumber);
  // The time of day from milliseconds since midnight (hours modulo 24).
  void setTimeMs(uint32_t ms);
  // 0 when the word holds no date.
  int32_t getDays() const;

  bool hasDate() const { return (dateWord & kDateBits) != 0; }
  bool hasTime() const { return timeWord != 0; }
  int year() const;  // 0 when the word has no year
  unsigned month() const { return dateWord >> 5 & 0xF; }
  unsigned day() const { return dateWord & 0x1F; }
  uint8_t zoneByte() const { return static_cast<uint8_t>(dateWord >> 24); }
  int zoneOffsetMinutes() const { return zoneByte() * 15 - 900; }
  unsigned hour() const { return timeWord >> 22 & 0x1F; }
  unsigned minute() const { return timeWord >> 16 & 0x3F; }
  unsigned second() const { return timeWord >> 10 & 0x3F; }
  unsigned millisecond() const { return timeWord & 0x3FF; }
  // Milliseconds after midnight of the time fields, as they stand (0
  // without a time).
  uint32_t timeOfDayMs() const { return ((hour() * 60 + minute()) * 60 + second()) * 1000 + millisecond(); }
  // The day count: the day number - 1 plus the time of day as a fraction,
  // so 0.0 is midnight of 1 January of year 1 and 0.5 its noon (a value
  // without a date counts as day number 0).
  double dayCount() const { return static_cast<double>(getDays()) - 1.0 + timeOfDayMs() / 86400000.0; }

  // Day 0.0 is 1 January of year 1 at midnight; the fraction is the time of
  // day, rounded half up to milliseconds (a fraction that rounds to a whole
  // day gives midnight of the same date).
  static DateTime fromDayNumber(double x);
  // The local date and time of an instant given in 100 ns ticks since
  // 1970-01-01 00:00:00 UTC, with the local zone's offset at that instant.
  static DateTime fromTicks(int64_t ticks);
  static DateTime now();
  // Today's local date, zone byte 60, no time.
  static DateTime currentDate();
  // The local time now (whole seconds) with the current zone byte, no date.
  static DateTime currentTime();

  // "2024-03-15-10:30:15.250", "2024-03-15" or "10:30:15"; the zone is
  // never shown.
  std::string toString() const;
  // Reads numbers and one-character separators: year-month-day, day.month,
  // month/day, hour:minute and the combinations; white space between the
  // date and the time separates them. Anything it cannot read gives the zero
  // DateTime.
  static DateTime fromString(const std::string& text);

  friend constexpr bool operator==(const DateTime&, const DateTime&) = default;
};

static_assert(sizeof(DateTime) == 8);

}  // namespace kvu
