#pragma once

// The DateTime library's functions: constructors from numbers and text, the
// clock, field getters, day numbers and day counts, day arithmetic, the
// difference of two instants and the zone offset. No field is checked
// against its calendar range: each is stored in its bit width (31 February
// and 25:61 stay as written, day 32 is stored as 0). A value without a date
// counts as day number 0.
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/DateTime.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using kvu::DateTime;

// The zone byte that a value made without an offset carries (offset 0),
// alone in the date word: no date.
inline constexpr uint32_t kNoDateWord = uint32_t{DateTime::kZoneByteUtc} << 24;

// t with the zone byte of from.
inline DateTime withZoneOf(DateTime t, DateTime from) noexcept {
  t.dateWord = (t.dateWord & DateTime::kDateBits) | (from.dateWord & ~DateTime::kDateBits);
  return t;
}

inline unsigned field(int64_t v) noexcept { return static_cast<unsigned>(static_cast<uint64_t>(v)); }
inline int dateField(int64_t v) noexcept { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// ---- constructors ----

class sopToDateTime final : public sopUnaryDateTime<sopToDateTime> {
 public:
  static DateTime compute(EvCell* a);
};

// The constructors read their arguments from the last to the first.
class sopMkDate final : public TypedBuiltin<sopMkDate, BuiltinOperatorCell<3, 0>, DateTimeResult> {
 public:
  static DateTime compute(EvCell* a) {
    const int64_t d = a[2].asInt();
    const int64_t m = a[1].asInt();
    const int64_t y = a[0].asInt();
    return DateTime(DateTime::packDate(dateField(y), dateField(m), dateField(d), 0), 0);
  }
};
class sopMkTime final : public TypedBuiltin<sopMkTime, BuiltinOperatorCell<3, 0>, DateTimeResult> {
 public:
  static DateTime compute(EvCell* a) {
    const int64_t s = a[2].asInt();
    const int64_t mi = a[1].asInt();
    const int64_t h = a[0].asInt();
    return DateTime(kNoDateWord, DateTime::packTime(field(h), field(mi), field(s), 0));
  }
};
class sopMkTimeMs final : public TypedBuiltin<sopMkTimeMs, BuiltinOperatorCell<4, 0>, DateTimeResult> {
 public:
  static DateTime compute(EvCell* a) {
    const int64_t ms = a[3].asInt();
    const int64_t s = a[2].asInt();
    const int64_t mi = a[1].asInt();
    const int64_t h = a[0].asInt();
    return DateTime(kNoDateWord, DateTime::packTime(field(h), field(mi), field(s), field(ms)));
  }
};
class sopMkDateTime final : public TypedBuiltin<sopMkDateTime, BuiltinOperatorCell<7, 0>, DateTimeResult> {
 public:
  static DateTime compute(EvCell* a) {
    const int64_t ms = a[6].asInt();
    const int64_t s = a[5].asInt();
    const int64_t mi = a[4].asInt();
    const int64_t h = a[3].asInt();
    const int64_t d = a[2].asInt();
    const int64_t m = a[1].asInt();
    const int64_t y = a[0].asInt();
    return DateTime(DateTime::packDate(dateField(y), dateField(m), dateField(d), 0),
                    DateTime::packTime(field(h), field(mi), field(s), field(ms)));
  }
};

// ---- the clock ----

// The local time of day in whole seconds, no date, the zone's offset now.
class sopCurrentTime final : public sopUndeterministicOf<sopCurrentTime, DateTimeResult> {
 public:
  static DateTime compute(EvCell*) { return DateTime::currentTime(); }
};
// Today's local date, offset 0, no time.
class sopCurrentDate final : public sopUndeterministicOf<sopCurrentDate, DateTimeResult> {
 public:
  static DateTime compute(EvCell*) { return DateTime::currentDate(); }
};
// The local date and time with milliseconds and the zone's offset now.
class sopCurrentDateTime final : public sopUndeterministicOf<sopCurrentDateTime, DateTimeResult> {
 public:
  static DateTime compute(EvCell*) { return DateTime::now(); }
};

// ---- day numbers ----

// The date of day number n, no time.
class sopDayToDate final : public sopUnaryDateTime<sopDayToDate> {
 public:
  static DateTime compute(EvCell* a) {
    DateTime t = DateTime::fromDayNumber(static_cast<double>(a[0].asInt()) - 1.0);
    t.timeWord = 0;
    return t;
  }
};
// Day count x: the date of day floor(x) + 1 at the fraction's time.
class sopDayToDateTime final : public sopUnaryDateTime<sopDayToDateTime> {
 public:
  static DateTime compute(EvCell* a) { return DateTime::fromDayNumber(a[0].asFloat()); }
};

// ---- fields ----

template <class D, int64_t (*F)(DateTime)>
class sopDateTimeField : public sopUnaryInt<D> {
 public:
  static int64_t compute(EvCell* a) { return F(a[0].asDateTime()); }
};

namespace dateTimeField {
inline int64_t year(DateTime t) { return t.year(); }
inline int64_t month(DateTime t) { return t.month(); }
inline int64_t day(DateTime t) { return t.day(); }
inline int64_t hour(DateTime t) { return t.hour(); }
inline int64_t minute(DateTime t) { return t.minute(); }
inline int64_t second(DateTime t) { return t.second(); }
inline int64_t millisecond(DateTime t) { return t.millisecond(); }
inline int64_t days(DateTime t) { return t.getDays(); }
inline int64_t zoneOffset(DateTime t) { return t.zoneOffsetMinutes(); }
}  // namespace dateTimeField

class sopGetYear final : public sopDateTimeField<sopGetYear, dateTimeField::year> {};
class sopGetMonth final : public sopDateTimeField<sopGetMonth, dateTimeField::month> {};
class sopGetDay final : public sopDateTimeField<sopGetDay, dateTimeField::day> {};
class sopGetHour final : public sopDateTimeField<sopGetHour, dateTimeField::hour> {};
class sopGetMinute final : public sopDateTimeField<sopGetMinute, dateTimeField::minute> {};
class sopGetSecond final : public sopDateTimeField<sopGetSecond, dateTimeField::second> {};
class sopGetMs final : public sopDateTimeField<sopGetMs, dateTimeField::millisecond> {};
class sopGetDays final : public sopDateTimeField<sopGetDays, dateTimeField::days> {};
// Offset byte × 15 − 900.
class sopGetTimeZoneOffset final : public sopDateTimeField<sopGetTimeZoneOffset, dateTimeField::zoneOffset> {};

class sopGetDaysMs final : public sopUnaryFloat<sopGetDaysMs> {
 public:
  static double compute(EvCell* a) { return a[0].asDateTime().dayCount(); }
};

// The fields packed again with offset 0: the date alone, or the time alone
// (then always present).
class sopGetDate final : public sopUnaryDateTime<sopGetDate> {
 public:
  static DateTime compute(EvCell* a) {
    const DateTime t = a[0].asDateTime();
    return DateTime(DateTime::packDate(t.year(), static_cast<int>(t.month()), static_cast<int>(t.day()), 0), 0);
  }
};
class sopGetTime final : public sopUnaryDateTime<sopGetTime> {
 public:
  static DateTime compute(EvCell* a) {
    const DateTime t = a[0].asDateTime();
    return DateTime(kNoDateWord, DateTime::packTime(t.hour(), t.minute(), t.second(), t.millisecond()));
  }
};

// ---- arithmetic ----

// The day count moved by x days forward (Sign 1) or back (-1); the result
// always has a date and a time, and keeps t's zone byte.
template <class D, int Sign>
class sopDayShift : public sopBinaryDateTime<D> {
 public:
  static DateTime compute(EvCell* a) {
    const DateTime t = a[0].asDateTime();
    const double x = a[1].asFloat();
    return withZoneOf(DateTime::fromDayNumber(t.dayCount() + Sign * x), t);
  }
};
class sopAddDays final : public sopDayShift<sopAddDays, 1> {};
class sopSubDays final : public sopDayShift<sopSubDays, -1> {};
// The days between the two instants, each corrected by its own offset.
class sopSubDateTime final : public sopBinaryFloat<sopSubDateTime> {
 public:
  static double compute(EvCell* a) {
    const DateTime x = a[0].asDateTime();
    const DateTime y = a[1].asDateTime();
    const int zoneMinutes = (int{x.zoneByte()} - int{y.zoneByte()}) * 15;
    return x.dayCount() - y.dayCount() - static_cast<double>(zoneMinutes) / 1440.0;
  }
};

// t with the zone byte (m + 900) / 15: m and the sum as 16-bit numbers, the
// quotient's low 8 bits kept. The clock time is not shifted.
class sopSetTimeZoneOffset final : public sopBinaryDateTime<sopSetTimeZoneOffset> {
 public:
  static DateTime compute(EvCell* a) {
    DateTime t = a[0].asDateTime();
    const auto m = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(a[1].asInt())));
    const auto sum = static_cast<int16_t>(static_cast<uint16_t>(m + 900));
    const auto zone = static_cast<uint8_t>(static_cast<unsigned>(sum / 15));
    t.dateWord = (t.dateWord & DateTime::kDateBits) | uint32_t{zone} << 24;
    return t;
  }
};

// The year as a 32-bit number; a negative year y is tested as -y - 1.
class sopIsLeapYear final : public sopUnaryBool<sopIsLeapYear> {
 public:
  static bool compute(EvCell* a) {
    return DateTime::isLeapYear(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a[0].asInt()))));
  }
};

}  // namespace FENU_Libraries
