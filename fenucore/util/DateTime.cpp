#include "fenucore/util/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kvu {

namespace {

// Days before each month of a common year. Months 14 and 15 exist only as
// masked bits of an out-of-range month; they count on into the next year as
// 13 does (month 12 + k stands for month k of the following year, whose
// leap day dayNumber adds before month 15).
constexpr int32_t kDaysBeforeMonth[16] = {0,   0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365, 396, 424};
constexpr int32_t kMonthLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leapYear(int64_t y) {
  if (y < 0) y = -y - 1;
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int64_t previousYear(int64_t y) { return y == 1 ? -1 : y - 1; }
int64_t nextYear(int64_t y) { return y == -1 ? 1 : y + 1; }

// The day number of a date of the word's calendar: year 0 stands for a date
// without a year and counts as a leap year whose 1 January is day -364. The
// divisions truncate toward zero; for negative years the formula is the
// astronomical count of year y + 1.
int64_t dayNumber(int64_t y, unsigned month, unsigned day) {
  int64_t n;
  bool leap;
  if (y >= 0) {
    n = 365 * (y - 1) + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400;
    leap = leapYear(y);
  } else {
    n = 365 * y + (y + 1) / 400 + (-y - 1) / 100 - (3 - y) / 4;
    leap = leapYear(-y - 1);
  }
  n += kDaysBeforeMonth[month] + day;
  if (leap && month > 2) ++n;
  if (month == 15 && leapYear(nextYear(y))) ++n;
  return n;
}

// Double to 32-bit integer as the processor converts: NaN and values out of
// range give the smallest value, never undefined behaviour.
int32_t truncateToInt32(double x) {
  if (!(x >= -2147483648.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text of a value is read as numbers and one-character separators.
class NumberReader {
 public:
  explicit NumberReader(const std::string& text) : text_(text) {}

  // A signed 32-bit decimal number, blanks before it skipped. The width
  // counts from where reading started, blanks and sign included.
  bool readNumber(int32_t& value, int& width) {
    std::size_t p = pos_;
    while (p < text_.size() && isBlank(text_[p])) ++p;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    if (p >= text_.size() || !isDigit(text_[p])) return false;
    int64_t magnitude = 0;
    for (; p < text_.size() && isDigit(text_[p]); ++p) {
      magnitude = magnitude * 10 + (text_[p] - '0');
      if (magnitude > int64_t{INT32_MAX} + 1) return false;
    }
    const int64_t v = negative ? -magnitude : magnitude;
    if (v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    width = static_cast<int>(p - pos_);
    pos_ = p;
    return true;
  }

  // One separator character, blanks before it skipped. Blanks followed
  // directly by a digit are themselves the separator, so that a date and a
  // time written with a space between them stay apart.
  bool readSeparator(char& separator) {
    std::size_t p = pos_;
    while (p < text_.size() && isBlank(text_[p])) ++p;
    if (p >= text_.size()) return false;
    if (p > pos_ && isDigit(text_[p])) {
      separator = ' ';
      pos_ = p;
    } else {
      separator = text_[p];
      pos_ = p + 1;
    }
    return true;
  }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

// Milliseconds of a fraction written with w characters: 5 is 500, 05 is 50,
// 1239 is 123.
unsigned fractionMs(int32_t f, int w) {
  int64_t ms = f;
  for (; w < 3; ++w) ms *= 10;
  for (; w > 3 && ms != 0; --w) ms /= 10;
  return static_cast<unsigned>(ms);
}

}  // namespace

uint32_t DateTime::packDate(int year, int month, int day, int offsetMinutes) {
  const int16_t y = static_cast<int16_t>(year);
  int16_t m = static_cast<int16_t>(month);
  int16_t d = static_cast<int16_t>(day);
  const uint32_t zone = static_cast<uint8_t>((offsetMinutes + 900) / 15);
  if (y == 0 && m == 0 && d == 0) return zone << 24;
  if (m == 0) m = 1;
  if (d == 0) d = 1;
  const int yearField = y > 0 ? y + 5000 : y < 0 ? y + 5001 : 0;
  return (static_cast<uint32_t>(d) & 0x1F) | (static_cast<uint32_t>(m) & 0xF) << 5 |
         (static_cast<uint32_t>(yearField) & 0x3FFF) << 9 | zone << 24;
}

uint32_t DateTime::packTime(unsigned hour, unsigned minute, unsigned second, unsigned ms) {
  return (ms & 0x3FF) | (second & 0x3F) << 10 | (minute & 0x3F) << 16 | (hour & 0x1F) << 22 |
         kTimePresent;
}

bool DateTime::isLeapYear(int32_t year) { return leapYear(year); }

int DateTime::year() const {
  const int field = static_cast<int>(dateWord >> 9 & 0x3FFF);
  if (field > 5000) return field - 5000;
  if (field > 0) return field - 5001;
  return 0;
}

int32_t DateTime::getDays() const {
  if (!hasDate()) return 0;
  return static_cast<int32_t>(dayNumber(year(), month(), day()));
}

void DateTime::setDays(int32_t n) {
  // Estimate the year from the mean Gregorian year, then correct it against
  // the exact start of the year, so that the result is the inverse of
  // getDays for every day number.
  int64_t y = static_cast<int64_t>(std::floor((n - 1.0) / 365.2425)) + 1;
  if (y <= 0) y -= 1;  // the astronomical year 0 is year -1
  while (dayNumber(y, 1, 1) > n) y = previousYear(y);
  while (dayNumber(nextYear(y), 1, 1) <= n) y = nextYear(y);

  int64_t d = n - dayNumber(y, 1, 1) + 1;
  const bool leap = leapYear(y);
  int month = 1;
  for (; month < 12; ++month) {
    const int length = kMonthLength[month] + (month == 2 && leap ? 1 : 0);
    if (d <= length) break;
    d -= length;
  }
  dateWord = packDate(static_cast<int>(y), month, static_cast<int>(d), 0);
}

void DateTime::setTimeMs(uint32_t ms) {
  timeWord = packTime(ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

DateTime DateTime::fromDayNumber(double x) {
  const double whole = std::floor(x);
  DateTime result;
  result.setDays(truncateToInt32(whole + 1));
  const double ms = (x - whole) * 86400000.0 + 0.5;  // NaN for NaN and infinite x
  result.setTimeMs(ms >= 0 && ms < 4294967296.0 ? static_cast<uint32_t>(ms) : 0);
  return result;
}

DateTime DateTime::fromTicks(int64_t ticks) {
  // Floor division, so that an instant before 1970 keeps its milliseconds
  // within the second.
  int64_t seconds = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  if (rest < 0) {
    --seconds;
    rest += 10000000;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return DateTime();
  return DateTime(packDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           static_cast<int>(local.tm_gmtoff / 60)),
                  packTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<unsigned>(rest / 10000)));
}

DateTime DateTime::now() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return fromTicks(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100);
}

DateTime DateTime::currentDate() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return DateTime();
  return DateTime(packDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0), 0);
}

DateTime DateTime::currentTime() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return DateTime();
  return DateTime(packDate(0, 0, 0, static_cast<int>(local.tm_gmtoff / 60)),
                  packTime(local.tm_hour, local.tm_min, local.tm_sec, 0));
}

std::string DateTime::toString() const {
  char text[64];
  if (hasDate() && timeWord != 0)
    std::snprintf(text, sizeof text, "%04d-%02u-%02u-%02u:%02u:%02u.%03u", year(), month(), day(), hour(),
                  minute(), second(), millisecond());
  else if (hasDate())
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", year(), month(), day());
  else
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", hour(), minute(), second());
  return text;
}

DateTime DateTime::fromString(const std::string& text) {
  constexpr int kMaxNumbers = 8;
  int32_t n[kMaxNumbers];
  int width[kMaxNumbers];
  int count = 0;
  char firstSeparator = 0;

  NumberReader reader(text);
  if (reader.readNumber(n[0], width[0])) {
    count = 1;
    char separator;
    while (count < kMaxNumbers && reader.readSeparator(separator) && reader.readNumber(n[count], width[count])) {
      if (count == 1) firstSeparator = separator;
      ++count;
    }
  }

  const auto u = [](int32_t v) { return static_cast<unsigned>(v); };
  DateTime result;
  switch (count) {
    case 2:
      if (firstSeparator == ':')
        result.timeWord = packTime(u(n[0]), u(n[1]), 0, 0);
      else if (firstSeparator == '/')
        result.dateWord = packDate(1, n[0], n[1], 0);
      else if (firstSeparator == '.')
        result.dateWord = packDate(1, n[1], n[0], 0);
      break;
    case 3:
      if (firstSeparator == ':')
        result.timeWord = packTime(u(n[0]), u(n[1]), u(n[2]), 0);
      else if (firstSeparator == '/')
        result.setDate(n[2], n[0], n[1]);
      else if (firstSeparator == '.')
        result.setDate(n[2], n[1], n[0]);
      else
        result.setDate(n[0], n[1], n[2]);
      break;
    case 4:
      result.timeWord = packTime(u(n[0]), u(n[1]), u(n[2]), fractionMs(n[3], width[3]));
      break;
    case 5:
    case 6:
    case 7:
      result.setDate(n[0], n[1], n[2]);
      result.timeWord = packTime(u(n[3]), u(n[4]), count >= 6 ? u(n[5]) : 0,
                                 count == 7 ? fractionMs(n[6], width[6]) : 0);
      break;
    default:  // 0, 1 or 8 numbers
      break;
  }
  return result;
}

}  // namespace kvu
