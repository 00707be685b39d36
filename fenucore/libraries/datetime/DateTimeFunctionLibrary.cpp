/*
 * Binds the names of the date and time functions to the cell classes that compute them, each with
 * a type signature and a help text. create hands createLibrary a callback that runs
 * registerFunctions on the library; the computing itself is done by the compute methods of the
 * registered classes. A signature has to agree with its class, because compute reads the argument
 * cells by position and by type.
 */
#include "fenucore/libraries/datetime/DateTimeFunctionLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/datetime/DateTimeFunctions.h"

namespace FENU_Libraries {

const char* DateTimeFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::DateTime); }

FENU_Evaluator::LowLevelLibrary* DateTimeFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<DateTimeFunctionLibrary>(
      [](DateTimeFunctionLibrary& library) { registerFunctions(library); });
}

void DateTimeFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  using FENU_Evaluator::typeFromSignature;
  // Function-local statics: each signature is parsed on the first call and reused by later ones,
  // and C++ runs this initialization once even with concurrent callers.
  static const DataType fromString = typeFromSignature("( String -> DateTime )");
  // Shared by date and time, so the type cannot tell them apart: only the name decides whether 12,
  // 30, 0 is packed as a date or a time.
  static const DataType fromThree = typeFromSignature("( Integer * Integer * Integer -> DateTime )");
  static const DataType fromFour = typeFromSignature("( Integer * Integer * Integer * Integer -> DateTime )");
  static const DataType fromSeven = typeFromSignature(
      "( Integer * Integer * Integer * Integer * Integer * Integer * Integer -> DateTime )");
  static const DataType now = typeFromSignature("( -> DateTime )");
  static const DataType fromInt = typeFromSignature("( Integer -> DateTime )");
  static const DataType fromFloat = typeFromSignature("( Float -> DateTime )");
  static const DataType toInt = typeFromSignature("( DateTime -> Integer )");
  static const DataType toFloat = typeFromSignature("( DateTime -> Float )");
  static const DataType toDateTime = typeFromSignature("( DateTime -> DateTime )");
  static const DataType plusFloat = typeFromSignature("( DateTime * Float -> DateTime )");
  static const DataType difference = typeFromSignature("( DateTime * DateTime -> Float )");
  static const DataType plusInt = typeFromSignature("( DateTime * Integer -> DateTime )");
  const DataType& intToBool = typeConstants().intToBool;

  library.registerFunction<sopToDateTime>("toDateTime", fromString, "Parses the string to date / time.");
  library.registerFunction<sopMkDate>("date", fromThree, "Constructs a date from year, month and day.");
  library.registerFunction<sopMkTime>("time", fromThree, "Constructs a time from hour, minute and second.");
  library.registerFunction<sopMkTimeMs>("timeMs", fromFour,
                                        "Constructs a time from hour, minute, second, and millisecond.");
  library.registerFunction<sopMkDateTime>("datetime", fromSeven,
                                          "Constructs a date/time from year, month, day, \n"
                                          "hour, minute, second, and millisecond.");
  library.registerFunction<sopCurrentTime>("currentTime", now, "Returns the current time.");
  library.registerFunction<sopCurrentDate>("currentDate", now, "Returns the current date.");
  library.registerFunction<sopCurrentDateTime>("currentDateTime", now, "Returns the current date and time.");
  // Counts from 1 where daysToDateTime counts from 0: n is passed on as n - 1, so daysToDate(1)
  // and daysToDateTime(0.0) both give 1.1.1.
  library.registerFunction<sopDayToDate>("daysToDate", fromInt,
                                         "Converts an integer number of days (since 1.1.1.) to a date.");
  library.registerFunction<sopDayToDateTime>("daysToDateTime", fromFloat,
                                             "Converts a float number of days (since 1.1.1.) to a date/time.");
  library.registerFunction<sopGetYear>("getYear", toInt, "Returns the year of the date.");
  library.registerFunction<sopGetMonth>("getMonth", toInt, "Returns the month of the date (1-12).");
  library.registerFunction<sopGetDay>("getDay", toInt, "Returns the day of the date (1-31).");
  library.registerFunction<sopGetHour>("getHour", toInt, "Returns the hours of the time (0-23).");
  library.registerFunction<sopGetMinute>("getMinute", toInt, "Returns the minutes of the time (0-59).");
  library.registerFunction<sopGetSecond>("getSecond", toInt, "Returns the seconds of the time (0-59).");
  library.registerFunction<sopGetMs>("getMillisecond", toInt, "Returns the milliseconds of the date (0-999).");
  library.registerFunction<sopGetDays>("getDays", toInt, "Returns the number of days since 1.1.1. (including).");
  // Uses the same scale as the argument of daysToDateTime; addDays and subDays depend on that,
  // since they shift this count and turn the sum back into a date.
  library.registerFunction<sopGetDaysMs>("getDaysMs", toFloat,
                                         "Returns the number of days since 1.1.1. 00:00 to the date/time.");
  library.registerFunction<sopGetDate>("getDate", toDateTime, "Returns the date part of the date/time value.");
  library.registerFunction<sopGetTime>("getTime", toDateTime, "Returns the time part of the date/time value.");
  library.registerFunction<sopAddDays>("addDays", plusFloat, "Add a float number of days to the date/time.");
  library.registerFunction<sopSubDays>("subDays", plusFloat, "Subtract a float number of days from the date/time.");
  // First argument minus second, so an earlier first argument gives a negative number. The same
  // clock time at offsets 60 and 0 differs by -60 / 1440, about -0.042 days.
  library.registerFunction<sopSubDateTime>("subDateTime", difference,
                                           "Get the floating point number of days between given date/times.");
  library.registerFunction<sopGetTimeZoneOffset>("getTimeZoneOffset", toInt,
                                                 "Returns the time zone offset in minutes.");
  // Offsets are kept in steps of 15 minutes: 100 is stored as (100 + 900) / 15 = 66, and
  // getTimeZoneOffset then returns 66 * 15 - 900 = 90.
  library.registerFunction<sopSetTimeZoneOffset>("setTimeZoneOffset", plusInt, "Sets time zone offset in minutes.");
  // Takes the year number itself, so a date has to go through getYear first.
  library.registerFunction<sopIsLeapYear>("isLeapYear", intToBool, "Checks if the given year is leap.");
}

}  // namespace FENU_Libraries
