/*
 * Runs SQL with named placeholders through the CLI calls and hands result rows over as text.
 * Prepare rewrites each :name to ?, asks the driver about the parameters, copies the supplied
 * values into one buffer, then describes the result columns and binds the narrow ones into a
 * second buffer. Execute sends the copied values, Fetch turns the current row into strings, and
 * Close must come before the next Execute. GetQueryType takes only the describing half of that
 * path and binds nothing. The driver keeps raw pointers into both buffers, so they are released or
 * resized only after unbinding. Once connectionClosed() has run, the statement handle is no longer
 * used.
 */
#include "drivers/cli/CliQuery.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "drivers/cli/CliChecks.h"
#include "drivers/cli/CliConnection.h"
#include "drivers/common/DbException.h"
#include "drivers/common/DriverMessages.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_CLI_NAMESPACE {

namespace {

using FENU_DB_Driver::raiseDriverFailure;

// Values wider than this are not bound into the row buffer.
constexpr SQLLEN kWidestBound = 2000;
#if defined(FENU_CLI_DB2)
// Character and binary values wider than this are read through locators.
constexpr SQLLEN kWidestWithoutLocator = 32800;
// The size a locator is bound with; readLocator copies it out as an SQLINTEGER.
constexpr SQLLEN kLocatorSize = 4;
#endif
// Columns of no known type wider than this are refused.
constexpr SQLULEN kWidestUnknown = 16777216;
// The piece of a long value read at once when the driver cannot tell its
// length.
constexpr SQLLEN kChunk = 65536;

// Given as the column's value when the driver refuses SQLGetData for its position: many drivers
// allow that call only for columns after the last bound one.
constexpr char kPutAtEnd[] = "*** PUT THIS COLUMN AT THE END OF THE SELECT LIST ***";

// A value's place in a buffer of 8-byte words: its size rounded up, so that
// the length indicator after it and the next value are aligned.
constexpr SQLLEN slot(SQLLEN size) { return (size + 7) / 8 * 8; }
// Rounds up, so 17 bytes take 3 words.
constexpr std::size_t words(SQLLEN bytes) { return static_cast<std::size_t>(bytes + 7) / 8; }

// The cast matters, as isalnum is undefined for negative values. A NUL is not a name character, so
// a scan over a name stops at the end of the text.
bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool isCharacterOrBinary(SQLSMALLINT cType) { return cType == SQL_C_CHAR || cType == SQL_C_BINARY; }

// A null is kept as the characters of kvuStdString's null string, so a null column is marked by
// content and not by a separate flag.
void setNull(kvu::kvuStdString& text) {
  text.str().assign(kvu::kvuStdString::nullString().data(), kvu::kvuStdString::nullString().size());
}

template <typename Integer>
void setDecimal(kvu::kvuStdString& text, Integer value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters. to_chars writes no NUL,
  // so the end pointer alone bounds the text.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.str().assign(digits, end);
}

// A value of the row buffer, which holds it at any alignment.
template <typename T>
T stored(const char* place) {
  T value;
  std::memcpy(&value, place, sizeof value);
  return value;
}

// Writes the decimal digits of value at out and gives their end.
char* putDigits(char* out, unsigned value) {
  // Digits come out lowest first and are copied back in reverse: 307 is collected as 7, 0, 3. The
  // loop runs at least once, so 0 gives "0". Ten places hold the largest 32-bit number.
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// The numbers in decimal, each followed by the next character of
// separators while there is one: printf's "%u/%u/%d" of a date as
// setJoined(text, "//", month, day, year), written into the column's text
// in place. The numbers are the 16-bit fields of the date and time
// structures.
template <typename... Numbers>
void setJoined(kvu::kvuStdString& text, std::string_view separators, Numbers... numbers) {
  static_assert(((sizeof(Numbers) <= 2) && ...), "at most 6 characters and a separator each");
  std::string& out = text.str();
  // Makes room for the longest possible result first, because the digits are written through a raw
  // pointer; the resize at the end cuts the rest. For 3, 7, 2024 with "//" there is room for 21
  // characters and "3/7/2024" keeps 8.
  out.resize(7 * sizeof...(Numbers));
  char* end = out.data();
  std::size_t next = 0;
  const auto put = [&](int number) {
    // The number arrives as an int, so negating the smallest 16-bit value, -32768, does not
    // overflow.
    if (number < 0) *end++ = '-';
    end = putDigits(end, static_cast<unsigned>(number < 0 ? -number : number));
    if (next < separators.size()) *end++ = separators[next++];
  };
  (put(numbers), ...);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// "%f" of the value, whatever the C locale.
void appendFixed(std::string& text, double value) {
  // Ample for the seconds of a timestamp, which are the values passed here.
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6).ptr;
  text.append(digits, end);
}

// The date-and-time structures of the interface for a DateTime: year 0
// (no date) and month or day 0 become 1.
SQL_DATE_STRUCT dateOf(const kvu::DateTime& value) {
  const int year = value.year();
  return {static_cast<SQLSMALLINT>(year == 0 ? 1 : year), static_cast<SQLUSMALLINT>(std::max(value.month(), 1u)),
          static_cast<SQLUSMALLINT>(std::max(value.day(), 1u))};
}

SQL_TIME_STRUCT timeOf(const kvu::DateTime& value) {
  return {static_cast<SQLUSMALLINT>(value.hour()), static_cast<SQLUSMALLINT>(value.minute()),
          static_cast<SQLUSMALLINT>(value.second())};
}

// The fraction field counts nanoseconds: 250 milliseconds become 250000000. readBound divides by
// 1e9 on the way back.
SQL_TIMESTAMP_STRUCT timestampOf(const kvu::DateTime& value) {
  const SQL_DATE_STRUCT date = dateOf(value);
  const SQL_TIME_STRUCT time = timeOf(value);
  return {date.year, date.month, date.day, time.hour, time.minute, time.second,
          static_cast<SQLUINTEGER>(value.millisecond()) * 1000000u};
}

// The text a DateTime is sent as for a parameter of no date or time type:
// "2024-03-07", "09:05:00" (".250" when it has milliseconds) or
// "2024-03-07 09:05:00.250".
std::string dateTimeText(const kvu::DateTime& value) {
  char text[48];
  // Going through dateOf keeps the text a valid date: year, month or day 0 is printed as 1.
  const SQL_DATE_STRUCT date = dateOf(value);
  const int dateLength = std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.year, date.month, date.day);
  if (!value.hasTime()) return std::string(text, static_cast<std::size_t>(dateLength));
  char time[24];
  int timeLength = std::snprintf(time, sizeof time, "%02u:%02u:%02u", value.hour(), value.minute(), value.second());
  // With a date the milliseconds are written even when 0, as in "2024-03-07 09:05:00.000"; a time
  // alone has them only when they are not 0.
  if (value.hasDate() || value.millisecond() != 0)
    timeLength += std::snprintf(time + timeLength, sizeof time - static_cast<std::size_t>(timeLength), ".%03u",
                                value.millisecond());
  if (!value.hasDate()) return std::string(time, static_cast<std::size_t>(timeLength));
  return std::string(text, static_cast<std::size_t>(dateLength)) + " " +
         std::string(time, static_cast<std::size_t>(timeLength));
}

// The structure type a date, time or timestamp parameter is bound with (the
// older codes 9, 10 and 11 as their version-3 codes); 0 for other types.
SQLSMALLINT dateTimeType(SQLSMALLINT sqlType) {
  // Both the older and the version-3 codes are accepted, since a driver may describe a parameter
  // with either; the callers then compare with the version-3 codes only.
  switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE: return SQL_TYPE_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME: return SQL_TYPE_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    default: return 0;
  }
}

// Decides whether a string parameter is sent as raw bytes or as characters. The code -98 is the
// DB2 BLOB that translateOdbcTypeToCType also treats as binary.
bool isBinarySqlType(SQLSMALLINT sqlType) {
  return sqlType == SQL_BINARY || sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY || sqlType == -98;
}

// Looks the name up by exact match; of two entries with one name the first wins. The reference
// points into params, so it must not outlive that list. A missing name raises a failure that
// carries the name.
const FENU_DB_Driver::DbParameter& valueOf(const FENU_DB_Driver::ParameterList& params, const std::string& name,
                                           const char* operation) {
  const auto found = std::find_if(params.begin(), params.end(),
                                  [&name](const FENU_DB_Driver::DbParameter& entry) { return entry.name == name; });
  if (found == params.end())
    raiseDriverFailure(FENU_DB_RAISE_POINT(operation), FENU_DB_Driver::kQueryParameterNotSupplied,
                       FENU_DB_Driver::kParameterFailure, name.c_str());
  return *found;
}

// A statement the database rejected while it was being described: its
// driver prepares only when first asked about the statement.
struct RejectedWhileDescribing {
  // The database's message. GetQueryType catches this type, reports the text and returns false,
  // while other failures pass through it as exceptions.
  std::string text;
};

}  // namespace

// ---- parameter and column descriptions ----

void odbcQueryParamData::translateOdbcTypeToCType([[maybe_unused]] const DistinctTypeMap& distinctTypes) {
  // These defaults serve the date and time cases below, which set no cType: the version-3 SQL
  // codes and their C type codes have the same values. The binary cases keep the default buffer
  // size, as bytes get no NUL.
  cType = sqlType;
  bufferSize = static_cast<SQLLEN>(columnSize);
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      cType = SQL_C_CHAR;
      // One more byte for the NUL the driver writes after a text: a described size of 10 needs a
      // buffer of 11.
      bufferSize = static_cast<SQLLEN>(columnSize) + 1;
      typeText = "String";
#if defined(FENU_CLI_DB2)
      // A DB2 distinct type can replace "String" as the type's name. It is looked up under its
      // full name first, then without the part up to the first dot, so "APP.MONEY" is also found
      // as "MONEY".
      if (distinctType[0] != '\0') {
        const std::string distinct(distinctType);
        auto found = distinctTypes.find(distinct);
        if (found == distinctTypes.end() && distinct.find('.') != std::string::npos)
          found = distinctTypes.find(distinct.substr(distinct.find('.') + 1));
        if (found != distinctTypes.end()) typeText = found->second;
      }
#endif
      return;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      cType = SQL_C_DOUBLE;
      bufferSize = 8;
      typeText = "Float";
      return;
    // 32-bit integers are widened to 64 bits, so readBound needs one case for both.
    case SQL_INTEGER:
    case SQL_BIGINT:
      cType = SQL_C_SBIGINT;
      bufferSize = 8;
      typeText = "Integer";
      return;
    // The narrow integer types share a 16-bit buffer, which also holds an unsigned TINYINT such as
    // 255.
    case SQL_SMALLINT:
    case SQL_BIT:
    case SQL_TINYINT:
      cType = SQL_C_SHORT;
      bufferSize = 2;
      typeText = "Integer";
      return;
    case SQL_TYPE_DATE:
      bufferSize = sizeof(SQL_DATE_STRUCT);
      typeText = "DateTime";
      return;
    case SQL_TYPE_TIME:
      bufferSize = sizeof(SQL_TIME_STRUCT);
      typeText = "DateTime";
      return;
    case SQL_TYPE_TIMESTAMP:
      bufferSize = sizeof(SQL_TIMESTAMP_STRUCT);
      typeText = "DateTime";
      return;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case -98:  // a DB2 BLOB
      cType = SQL_C_BINARY;
      typeText = "String";
      return;
    default:
      // A type not listed above is read as text, provided its described size gives a buffer of
      // reasonable size; a larger one raises a failure with the type code and the size.
      if (columnSize > kWidestUnknown)
        raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("odbcQueryParamData::translateOdbcTypeToCType")),
                           FENU_DB_Driver::kWrongSqlType, FENU_DB_Driver::kCliFailure,
                           std::to_string(sqlType).c_str(), std::to_string(columnSize).c_str());
      cType = SQL_C_CHAR;
      bufferSize = static_cast<SQLLEN>(columnSize) + 1;
      typeText = "String";
      return;
  }
}

// Works out afresh on each call how a column is read. describeColumns, bindColumns and Fetch must
// get the same answer, so cType, columnSize and bufferSize must not change once the row has been
// measured.
odbcQueryParamData::Reading odbcQueryParamData::reading() const noexcept {
#if defined(FENU_CLI_DB2)
  if (cType == cli::kCliClobLocator || cType == cli::kCliBlobLocator) return Reading::kLocator;
#endif
  // A driver that describes no size (psqlODBC's bytea) may send any length.
  if (isCharacterOrBinary(cType) && columnSize == 0) return Reading::kLong;
  // The limit applies to the buffer, NUL included: a text described with 1999 characters needs
  // 2000 bytes and is bound, one with 2000 needs 2001 and is read with SQLGetData.
  return bufferSize > kWidestBound ? Reading::kLong : Reading::kBound;
}

// ---- the query ----

OdbcQuery::OdbcQuery(SQLHSTMT statement, OdbcDbConnection& connection)
    : statement_(statement), connection_(&connection) {}

OdbcQuery::~OdbcQuery() {
  // Without a connection the handle has been given up by connectionClosed() and must not be freed
  // here.
  if (connection_ == nullptr) return;
  // The cursor is closed first, so that the connection hears of it before the handle goes;
  // statementFreed comes last, once the handle is freed.
  Close();
  cli::SQLFreeHandle(SQL_HANDLE_STMT, statement_);
  connection_->statementFreed(statement_);
}

// The entry check of the public calls: it gives the handle while the connection is open and
// otherwise raises a failure naming the operation.
SQLHSTMT OdbcQuery::liveStatement(const char* operation) const {
  if (connection_ == nullptr)
    raiseDriverFailure(FENU_DB_RAISE_POINT(operation), FENU_DB_Driver::kDatabaseError, FENU_DB_Driver::kCliFailure,
                       "The query's connection is closed!");
  return statement_;
}

// Replaces each :name outside quotes by ? and collects the names in order. "a = :id and b = ':x'"
// becomes "a = ? and b = ':x'" with the one name "id". text is cleared before sql is read, so the
// two must be different strings.
void parseSqlText(const std::string& sql, std::string& text, std::vector<std::string>& names) {
  text.clear();
  names.clear();
  text.reserve(sql.size() + 1);
  const char* from = sql.c_str();  // the text ends at its first NUL
  for (std::size_t at = 0; from[at] != '\0';) {
    const char c = from[at];
    if (c == '\'') {
      // Up to and including the closing quote; a doubled quote closes and
      // reopens the literal.
      std::size_t end = at + 1;
      while (from[end] != '\0' && from[end] != '\'') ++end;
      // A literal that is never closed runs to the end of the text, and the NUL must not be
      // stepped over.
      if (from[end] == '\'') ++end;
      text.append(from + at, end - at);
      at = end;
    } else if (c == ':' && from[at + 1] == ':') {
      // PostgreSQL's cast: two placeholders there would break the statement.
      text.append("::");
      // Both colons are passed at once; otherwise the second would be taken for the start of a
      // placeholder.
      at += 2;
    } else if (c == ':') {
      std::size_t end = at + 1;
      while (isNameCharacter(from[end])) ++end;
      text += '?';
      // A name used twice is listed twice, because each ? is bound by its own position.
      names.emplace_back(from + at + 1, end - at - 1);
      at = end;
    } else {
      text += c;
      ++at;
    }
  }
}

// Builds one entry per placeholder, in the order of the text. Entry i stands for parameter number
// i + 1 in the CLI calls.
void OdbcQuery::parseSqlText(const std::string& sql) {
  std::vector<std::string> names;
  FENU_CLI_NAMESPACE::parseSqlText(sql, statementText_, names);
  parameters_.clear();
  for (std::string& name : names) {
    odbcQueryParamData parameter;
    parameter.name = std::move(name);
    parameters_.push_back(std::move(parameter));
  }
}

// Leaves the query ready for a new statement text. The driver is asked to unbind only if a buffer
// was in use, and since this function cannot throw, the results of those calls are not looked at.
void OdbcQuery::freeBuffers() noexcept {
  // The statement must not keep pointers into the buffers that go.
  if (statement_ != nullptr && (!parameterBuffer_.empty() || !rowBuffer_.empty())) {
    cli::SQLFreeStmt(statement_, SQL_UNBIND);
    cli::SQLFreeStmt(statement_, SQL_RESET_PARAMS);
  }
  statementText_.clear();
  parameterBuffer_.clear();
  parameterBufferSize_ = 0;
  rowBuffer_.clear();
  rowSize_ = 0;
}

// Failures leave as exceptions, so true is the only result.
bool OdbcQuery::Prepare(const kvu::kvuStdString& sql, const FENU_DB_Driver::ParameterList* params) {
  prepareStatement(sql, params, true);
  return true;
}

// The order is fixed: the driver describes parameters only for a prepared statement,
// CheckParameters measures the values, and only then can the buffer be allocated and bound. The
// values are copied here and not at Execute, so new values need a new Prepare.
void OdbcQuery::prepareStatement(const kvu::kvuStdString& sql, const FENU_DB_Driver::ParameterList* params,
                                 bool withColumns) {
  const SQLHSTMT statement = liveStatement(FENU_CLI_QUALIFIED("OdbcQuery::Prepare"));
  // An open cursor would make the driver refuse to prepare on this handle, and the old bindings
  // must go before their buffers do.
  Close();
  freeBuffers();
  parseSqlText(sql.str());
  // SQL_NTS makes the driver read up to the NUL that std::string keeps after its characters.
  checkOdbcE_fn(cli::SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(statementText_.data()), SQL_NTS),
                SQL_HANDLE_STMT, statement);
  GetSqlParameterData();
  // Stands in for a missing list, so a statement with placeholders and no values fails in
  // CheckParameters with the name it lacks.
  const FENU_DB_Driver::ParameterList none;
  CheckParameters(params != nullptr ? *params : none);
  AllocateAndBindParameters(params != nullptr ? *params : none);
  if (!withColumns) return;
  describeColumns();
  bindColumns();
}

void OdbcQuery::checkDescribing(SQLRETURN rc) {
  std::string error;
  // SQLSTATE class 42 covers syntax errors and access violations, which means the statement itself
  // was rejected. Only GetQueryType sets describingType_; during Prepare the same error is raised
  // like the others.
  if (describingType_ && !isCliSuccess(rc, SQL_HANDLE_STMT, statement_, error) &&
      firstSqlState(rc, SQL_HANDLE_STMT, statement_).starts_with("42"))
    throw RejectedWhileDescribing{error};
  checkOdbcE_fn(rc, SQL_HANDLE_STMT, statement_);
}

void OdbcQuery::GetSqlParameterData() {
  SQLSMALLINT count = 0;
  checkDescribing(cli::SQLNumParams(statement_, &count));
  // The driver's count can differ from the names found, for instance when the SQL has a ? typed in
  // directly: that one has no name and so no value.
  if (static_cast<std::size_t>(count) != parameters_.size())
    raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcQuery::GetSqlParameterData")),
                       FENU_DB_Driver::kCommandParameterNotSupplied, FENU_DB_Driver::kNoSubCode);
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    odbcQueryParamData& parameter = parameters_[i];
    checkDescribing(cli::SQLDescribeParam(statement_, static_cast<SQLUSMALLINT>(i + 1), &parameter.sqlType,
                                          &parameter.columnSize, &parameter.decimalDigits, &parameter.nullable));
    // Gives the typeText that GetQueryType reports. On the Prepare path CheckParameters then
    // replaces cType and bufferSize by those of the actual value.
    parameter.translateOdbcTypeToCType(connection_->distinctTypes());
  }
}

// Chooses the C type from the kind of value supplied, not from the described type, and leaves the
// conversion to the driver. It also adds up the buffer: with 8-byte lengths, a 5-byte string and
// an integer take 8 + 8 + 8 + 8 = 32 bytes.
void OdbcQuery::CheckParameters(const FENU_DB_Driver::ParameterList& params) {
  parameterBufferSize_ = 0;
  for (odbcQueryParamData& parameter : parameters_) {
    const FENU_DB_Driver::DbParameter& value =
        valueOf(params, parameter.name, FENU_CLI_QUALIFIED("OdbcQuery::CheckParameters"));
    switch (value.kind()) {
      case FENU_DB_Driver::DbParameter::kString:
        parameter.cType = isBinarySqlType(parameter.sqlType) ? SQL_C_BINARY : SQL_C_CHAR;
        // The size has no NUL, as the length is passed separately. For a null string this only
        // reserves room that stays unused.
        parameter.bufferSize = static_cast<SQLLEN>(std::get<kvu::kvuStdString>(value.value).size());
        break;
      case FENU_DB_Driver::DbParameter::kInt:
        parameter.cType = SQL_C_SBIGINT;
        parameter.bufferSize = 8;
        break;
      case FENU_DB_Driver::DbParameter::kFloat:
        parameter.cType = SQL_C_DOUBLE;
        parameter.bufferSize = 8;
        break;
      case FENU_DB_Driver::DbParameter::kDateTime:
        // A DateTime is sent as a structure if the parameter has a date or time type, and as text
        // otherwise. The text must be measured with the function that later writes it, or the
        // sizes would not match.
        switch (dateTimeType(parameter.sqlType)) {
          case SQL_TYPE_DATE:
            parameter.cType = SQL_C_TYPE_DATE;
            parameter.bufferSize = sizeof(SQL_DATE_STRUCT);
            break;
          case SQL_TYPE_TIME:
            parameter.cType = SQL_C_TYPE_TIME;
            parameter.bufferSize = sizeof(SQL_TIME_STRUCT);
            break;
          case SQL_TYPE_TIMESTAMP:
            parameter.cType = SQL_C_TYPE_TIMESTAMP;
            parameter.bufferSize = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
          default:
            parameter.cType = SQL_C_CHAR;
            parameter.bufferSize =
                static_cast<SQLLEN>(dateTimeText(std::get<kvu::DateTime>(value.value)).size());
        }
        break;
    }
    parameterBufferSize_ += slot(parameter.bufferSize) + static_cast<SQLLEN>(sizeof(SQLLEN));
  }
}

// Must get the same values as CheckParameters, whose buffer sizes bound the copies made here.
void OdbcQuery::AllocateAndBindParameters(const FENU_DB_Driver::ParameterList& params) {
  // Each parameter adds at least its length indicator, so 0 means there are no parameters.
  if (parameterBufferSize_ == 0) return;
  // Sized once before pointers are taken. The driver reads through them only at SQLExecute, so the
  // buffer must stay in place until then.
  parameterBuffer_.assign(words(parameterBufferSize_), 0);
  char* place = reinterpret_cast<char*>(parameterBuffer_.data());
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    odbcQueryParamData& parameter = parameters_[i];
    parameter.value = place;
    // Each value is followed by its length indicator at the next multiple of 8: a 5-byte value has
    // it at offset 8.
    parameter.length = reinterpret_cast<SQLLEN*>(place + slot(parameter.bufferSize));
    const FENU_DB_Driver::DbParameter& value =
        valueOf(params, parameter.name, FENU_CLI_QUALIFIED("OdbcQuery::AllocateAndBindParameters"));
    SQLSMALLINT sqlType = parameter.sqlType;
    SQLULEN columnSize = parameter.columnSize;
    switch (value.kind()) {
      case FENU_DB_Driver::DbParameter::kString: {
        const kvu::kvuStdString& text = std::get<kvu::kvuStdString>(value.value);
        // For a null only the indicator is set; the driver then ignores the value's bytes.
        if (text.isNull()) {
          *parameter.length = SQL_NULL_DATA;
        } else {
          std::memcpy(parameter.value, text.data(), text.size());
          *parameter.length = parameter.bufferSize;
        }
        break;
      }
      case FENU_DB_Driver::DbParameter::kInt:
        // Numbers have a fixed size, so the indicator matters only as "not null", and 0 says that.
        std::memcpy(parameter.value, &std::get<int64_t>(value.value), 8);
        *parameter.length = 0;
        break;
      case FENU_DB_Driver::DbParameter::kFloat:
        std::memcpy(parameter.value, &std::get<double>(value.value), 8);
        *parameter.length = 0;
        break;
      case FENU_DB_Driver::DbParameter::kDateTime: {
        const kvu::DateTime& dateTime = std::get<kvu::DateTime>(value.value);
        *parameter.length = 0;
        if (parameter.cType == SQL_C_TYPE_DATE) {
          const SQL_DATE_STRUCT date = dateOf(dateTime);
          std::memcpy(parameter.value, &date, sizeof date);
        } else if (parameter.cType == SQL_C_TYPE_TIME) {
          const SQL_TIME_STRUCT time = timeOf(dateTime);
          std::memcpy(parameter.value, &time, sizeof time);
        } else if (parameter.cType == SQL_C_TYPE_TIMESTAMP) {
          const SQL_TIMESTAMP_STRUCT timestamp = timestampOf(dateTime);
          std::memcpy(parameter.value, &timestamp, sizeof timestamp);
        } else {
          const std::string text = dateTimeText(dateTime);
          std::memcpy(parameter.value, text.data(), text.size());
          *parameter.length = static_cast<SQLLEN>(text.size());
        }
        // The older codes are replaced in the binding too, so that the SQL type agrees with the
        // version-3 structure.
        if (dateTimeType(sqlType) != 0) sqlType = dateTimeType(sqlType);
        break;
      }
    }
    // A text longer than the described size would be cut by some drivers.
    if (isCharacterOrBinary(parameter.cType))
      columnSize = std::max<SQLULEN>({columnSize, static_cast<SQLULEN>(parameter.bufferSize), 1});
    // After the adjustment above, a 14-byte string for a column of 10 is bound with size 14, so
    // the database can judge its length itself. An empty string is still bound with a size of at
    // least 1, while numbers and date structures keep the described size.
    checkOdbcE_fn(cli::SQLBindParameter(statement_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, parameter.cType,
                                        sqlType, columnSize, parameter.decimalDigits, parameter.value,
                                        parameter.bufferSize, parameter.length),
                  SQL_HANDLE_STMT, statement_);
    // The same step CheckParameters added for this parameter; if the two differ, the later values
    // run past the buffer.
    place += slot(parameter.bufferSize) + static_cast<SQLLEN>(sizeof(SQLLEN));
  }
}

// Reads the description of each result column and adds up the row buffer for those that will be
// bound. Columns read in pieces add nothing to rowSize_.
void OdbcQuery::describeColumns() {
  SQLSMALLINT count = 0;
  checkDescribing(cli::SQLNumResultCols(statement_, &count));
  columns_.clear();
  columnNames_.clear();
  rowSize_ = 0;
  for (SQLSMALLINT number = 1; number <= count; ++number) {
    odbcQueryParamData column;
    // Room for 255 characters and the NUL; the name is taken up to that NUL.
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0;
    checkDescribing(cli::SQLDescribeCol(statement_, static_cast<SQLUSMALLINT>(number), name, sizeof name, &nameLength,
                                        &column.sqlType, &column.columnSize, &column.decimalDigits, &column.nullable));
    column.name = reinterpret_cast<const char*>(name);
#if defined(FENU_CLI_DB2)
    SQLSMALLINT distinctLength = 0;
    checkDescribing(cli::SQLColAttribute(statement_, static_cast<SQLUSMALLINT>(number), cli::kCliDistinctTypeAttribute,
                                         column.distinctType, sizeof column.distinctType, &distinctLength, nullptr));
#endif
    column.translateOdbcTypeToCType(connection_->distinctTypes());
#if defined(FENU_CLI_DB2)
    // Only text and binary columns can get this wide, as the other types have small fixed buffers.
    // A size of 0 is left out, because reading() treats it as a value of any length. A 40000-byte
    // CLOB becomes a locator, while a 5000-byte text is read with SQLGetData.
    if (column.columnSize != 0 && column.bufferSize > kWidestWithoutLocator)
      column.cType = column.cType == SQL_C_CHAR ? cli::kCliClobLocator : cli::kCliBlobLocator;
#endif
    switch (column.reading()) {
      case odbcQueryParamData::Reading::kBound:
        rowSize_ += slot(column.bufferSize) + static_cast<SQLLEN>(sizeof(SQLLEN));
        break;
      case odbcQueryParamData::Reading::kLocator:
        // The 8 is slot(kLocatorSize), the step bindColumns takes for a locator.
        rowSize_ += 8 + static_cast<SQLLEN>(sizeof(SQLLEN));
        break;
      case odbcQueryParamData::Reading::kLong:
        break;
    }
    // The name is copied before the column is moved from.
    columnNames_.push_back(column.name);
    columns_.push_back(std::move(column));
  }
}

// Lays out the row buffer as describeColumns measured it and has the driver write each fetched row
// there. The buffer must not move while the columns are bound.
void OdbcQuery::bindColumns() {
  // Nothing to bind when there are no columns or all of them are read with SQLGetData.
  if (rowSize_ == 0) return;
  rowBuffer_.assign(words(rowSize_), 0);
  char* place = reinterpret_cast<char*>(rowBuffer_.data());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    odbcQueryParamData& column = columns_[i];
    SQLLEN size = 0;
    switch (column.reading()) {
      // An unbound column keeps no place in the buffer; Fetch asks for its value after the row has
      // arrived.
      case odbcQueryParamData::Reading::kLong: continue;
      case odbcQueryParamData::Reading::kBound: size = column.bufferSize; break;
#if defined(FENU_CLI_DB2)
      case odbcQueryParamData::Reading::kLocator: size = kLocatorSize; break;
#else
      // reading() gives kLocator only in the DB2 build; the case is here to complete the switch.
      case odbcQueryParamData::Reading::kLocator: continue;
#endif
    }
    column.value = place;
    column.length = reinterpret_cast<SQLLEN*>(place + slot(size));
    checkOdbcE_fn(cli::SQLBindCol(statement_, static_cast<SQLUSMALLINT>(i + 1), column.cType, column.value, size,
                                  column.length),
                  SQL_HANDLE_STMT, statement_);
    place += slot(size) + static_cast<SQLLEN>(sizeof(SQLLEN));
  }
}

bool OdbcQuery::Execute() {
  const SQLHSTMT statement = liveStatement(FENU_CLI_QUALIFIED("OdbcQuery::Execute"));
  // cursorOpen_ stays set after the last row, until Close is called. A second Execute without
  // Close therefore does nothing and returns false.
  if (cursorOpen_) return false;
  checkOdbcE_fn(cli::SQLExecute(statement), SQL_HANDLE_STMT, statement);
  // The state changes only after SQLExecute has succeeded, so a failed call leaves no cursor to
  // close. resultPending_ tells whether the CLI cursor is still open, cursorOpen_ whether the
  // caller still owes a Close.
  connection_->cursorOpened(statement);
  cursorOpen_ = true;
  resultPending_ = true;
  endOfData_ = false;
  return true;
}

// Gives the next row as pointers to the texts in texts_, which the next call overwrites. It
// returns null at the end of the data, and also before Execute or after the connection has closed.
const FENU_DB_Driver::ResultRow* OdbcQuery::Fetch() {
  row_.clear();
  if (!cursorOpen_ || endOfData_ || connection_ == nullptr) return nullptr;
  // A statement without columns has no rows to fetch.
  const SQLRETURN fetched = columns_.empty() ? SQL_NO_DATA : cli::SQLFetch(statement_);
  // SQL_NO_DATA passes this check and is handled below as the normal end.
  checkOdbcE_fn(fetched, SQL_HANDLE_STMT, statement_);
  if (fetched == SQL_NO_DATA) {
    endOfData_ = true;
    // The database's cursor is released as soon as the rows run out, without waiting for Close.
    closeCursor();
    return nullptr;
  }
  // Done before the addresses are stored in row_, since resizing later could move the strings.
  // From the second row on the size is unchanged and the strings are written over.
  texts_.resize(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const odbcQueryParamData& column = columns_[i];
    kvu::kvuStdString& text = texts_[i];
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    switch (column.reading()) {
      case odbcQueryParamData::Reading::kBound: readBound(column, number, text); break;
      case odbcQueryParamData::Reading::kLong:
        if (!isCharacterOrBinary(column.cType))
          raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcQuery::Fetch")),
                             FENU_DB_Driver::kLongColumnTypeNotSupported, FENU_DB_Driver::kCliFailure,
                             column.name.c_str());
        // False means that the driver will not read a column at this position; the caller then
        // gets the hint as the value instead of a failure.
        if (!readWithGetData(column, number, text)) text.str().assign(kPutAtEnd);
        break;
      case odbcQueryParamData::Reading::kLocator:
#if defined(FENU_CLI_DB2)
        readLocator(column, text);
#endif
        break;
    }
    row_.push_back(&text);
  }
  return &row_;
}

// Turns one value of the row buffer into text. The length indicator is looked at first, because
// for a null the value's bytes mean nothing.
void OdbcQuery::readBound(const odbcQueryParamData& column, SQLUSMALLINT number, kvu::kvuStdString& text) {
  const SQLLEN length = *column.length;
  if (length == SQL_NULL_DATA) {
    setNull(text);
    return;
  }
  const char* value = column.value;
  switch (column.cType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
      // The NUL takes one byte of a text buffer. A column described with 10 characters has a room
      // of 10 bytes, so 10 characters that take 12 bytes report length 12 and are read again.
      const SQLLEN room = column.cType == SQL_C_CHAR ? column.bufferSize - 1 : column.bufferSize;
      if (length == SQL_NO_TOTAL || length > room) {
        // The driver cut the value to the buffer (a described size in
        // characters, longer in bytes): it is read again whole.
        if (!connection_->getsBoundData())
          raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcQuery::Fetch")),
                             FENU_DB_Driver::kDatabaseError, FENU_DB_Driver::kCliFailure,
                             ("column " + column.name + " is longer than its buffer").c_str());
        readWithGetData(column, number, text);
        return;
      }
      // A text ends at its first NUL even when the driver reports more, whereas binary data keeps
      // its zero bytes.
      if (column.cType == SQL_C_CHAR)
        text.str().assign(value, ::strnlen(value, static_cast<std::size_t>(length)));
      else
        text.str().assign(value, static_cast<std::size_t>(length));
      return;
    }
    case SQL_C_SHORT: setDecimal(text, stored<int16_t>(value)); return;
    case SQL_C_SBIGINT: setDecimal(text, stored<int64_t>(value)); return;
    case SQL_C_DOUBLE: kvu::floatToDefaultText(stored<double>(value), text); return;
    case SQL_C_TYPE_DATE: {
      const auto date = stored<SQL_DATE_STRUCT>(value);
      // Written as month/day/year without leading zeros, such as "3/7/2024".
      setJoined(text, "//", date.month, date.day, date.year);
      return;
    }
    case SQL_C_TYPE_TIME: {
      const auto time = stored<SQL_TIME_STRUCT>(value);
      setJoined(text, "::", time.hour, time.minute, time.second);
      return;
    }
    case SQL_C_TYPE_TIMESTAMP: {
      const auto stamp = stored<SQL_TIMESTAMP_STRUCT>(value);
      // The five separators leave a dot after the minute, where the seconds follow with six
      // decimals: 2024-03-07 09:05:00.25 gives "2024-3-7-9.5.0.250000".
      setJoined(text, "---..", stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute);
      appendFixed(text.str(), stamp.second + stamp.fraction / 1e9);
      return;
    }
    default:
      raiseDriverFailure(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcQuery::Fetch")),
                         FENU_DB_Driver::kColumnTypeNotSupported, FENU_DB_Driver::kCliFailure, column.name.c_str());
  }
}

// Asks for the length with a call for no bytes, then reads the value in as few pieces as that
// answer allows. It returns false only when the driver refuses the column's position; a null or
// empty value is a success.
bool OdbcQuery::readWithGetData(const odbcQueryParamData& column, SQLUSMALLINT number, kvu::kvuStdString& text) {
  char none[1];
  SQLLEN total = 0;
  SQLRETURN rc = cli::SQLGetData(statement_, number, column.cType, none, 0, &total);
  std::string ignored;
  if (!isCliSuccess(rc, SQL_HANDLE_STMT, statement_, ignored)) {
    // SQLSTATE 07009 is an invalid column number, which a driver also reports for a column it does
    // not allow SQLGetData on.
    if (firstSqlState(rc, SQL_HANDLE_STMT, statement_) == "07009") return false;
    checkOdbcE_fn(rc, SQL_HANDLE_STMT, statement_);
  }
  if (total == SQL_NULL_DATA) {
    setNull(text);
    return true;
  }
  std::string& out = text.str();
  out.clear();
  // Some drivers answer the call for no bytes with SQL_SUCCESS and the
  // length all the same.
  if (rc == SQL_NO_DATA || total == 0) return true;
  // A text arrives with a NUL after each piece.
  const SQLLEN terminator = column.cType == SQL_C_CHAR ? 1 : 0;
  // With a known length one call is enough: 5000 bytes of text are read as a piece of 5001.
  // Otherwise reading starts with kChunk.
  SQLLEN piece = total == SQL_NO_TOTAL ? kChunk : total + terminator;
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(piece));
    SQLLEN left = 0;
    rc = cli::SQLGetData(statement_, number, column.cType, out.data() + at, piece, &left);
    // The earlier pieces already held everything, so the room added for this one is taken off
    // again.
    if (rc == SQL_NO_DATA) {
      out.resize(at);
      return true;
    }
    checkOdbcE_fn(rc, SQL_HANDLE_STMT, statement_);
    const SQLLEN room = piece - terminator;
    // left is what remained before this call. For a text of 100000 bytes and unknown length, the
    // first piece of 65536 keeps 65535 and drops the NUL. The next piece is 100000 - 65535 + 1 =
    // 34466, whose room of 34465 equals what is left, so the value is whole.
    const bool whole = rc == SQL_SUCCESS || (left != SQL_NO_TOTAL && left <= room);
    out.resize(at + static_cast<std::size_t>(whole ? std::max<SQLLEN>(left, 0) : room));
    if (whole) return true;
    piece = left == SQL_NO_TOTAL ? kChunk : left - room + terminator;
  }
}

#if defined(FENU_CLI_DB2)
// Fetches a large DB2 value through the locator in the row buffer: its length, then its bytes in
// one call, and finally the release of the locator.
void OdbcQuery::readLocator(const odbcQueryParamData& column, kvu::kvuStdString& text) {
  if (*column.length == SQL_NULL_DATA) {
    setNull(text);
    return;
  }
  SQLINTEGER locator = 0;
  std::memcpy(&locator, column.value, sizeof locator);
  const bool characters = column.cType == cli::kCliClobLocator;
  // The query's own statement has its cursor open on the current row, so the extra calls need
  // statements of their own. They are freed on success and on failure alike.
  SQLHSTMT reader = nullptr;
  SQLHSTMT freer = nullptr;
  const auto freeAuxiliary = [&] {
    if (reader != nullptr) cli::SQLFreeHandle(SQL_HANDLE_STMT, reader);
    if (freer != nullptr) cli::SQLFreeHandle(SQL_HANDLE_STMT, freer);
  };
  try {
    const SQLHDBC connection = connection_->handle();
    // There is no statement yet if the allocation fails, so the error is read from the connection.
    checkOdbcE_fn(cli::SQLAllocHandle(SQL_HANDLE_STMT, connection, &reader), SQL_HANDLE_DBC, connection);
    SQLLEN total = 0;
    // column.length serves as the indicator for these calls. That is possible because the null
    // test above is already done and the next fetch writes it anew.
    checkOdbcE_fn(cli::SQLGetLength(reader, column.cType, locator, &total, column.length), SQL_HANDLE_STMT, reader);
    std::string& out = text.str();
    // A character value is written with a NUL after it.
    out.assign(static_cast<std::size_t>(total) + (characters ? 1 : 0), '\0');
    SQLLEN got = 0;
    // Positions in the value start at 1.
    checkOdbcE_fn(cli::SQLGetSubString(reader, column.cType, locator, 1, static_cast<SQLUINTEGER>(total),
                                       characters ? SQL_C_CHAR : SQL_C_BINARY, out.data(),
                                       static_cast<SQLLEN>(out.size()), &got, column.length),
                  SQL_HANDLE_STMT, reader);
    out.resize(static_cast<std::size_t>(total));
    checkOdbcE_fn(cli::SQLAllocHandle(SQL_HANDLE_STMT, connection, &freer), SQL_HANDLE_DBC, connection);
    // The locator is bound by address, so the variable must live until SQLExecDirect below has
    // run. Without the release, the database would hold the value until the transaction ends.
    checkOdbcE_fn(cli::SQLSetParam(freer, 1, column.cType, characters ? cli::kCliClobLocator : cli::kCliBlobLocator, 0, 0,
                                   &locator, nullptr),
                  SQL_HANDLE_STMT, freer);
    checkOdbcE_fn(cli::SQLExecDirect(freer, reinterpret_cast<SQLCHAR*>(const_cast<char*>("FREE LOCATOR ?")), SQL_NTS),
                  SQL_HANDLE_STMT, freer);
  } catch (...) {
    freeAuxiliary();
    throw;
  }
  freeAuxiliary();
}
#endif

void OdbcQuery::closeCursor() noexcept {
  // Fetch closes the cursor at the end of the data and Close calls this again; the flag keeps the
  // second call from reaching the driver or the connection.
  if (!resultPending_ || connection_ == nullptr) return;
  resultPending_ = false;
  cli::SQLCloseCursor(statement_);
  connection_->cursorClosed(statement_);
}

// Allows the next Execute. Calling it with no cursor open has no effect.
void OdbcQuery::Close() {
  if (!cursorOpen_) return;
  closeCursor();
  cursorOpen_ = false;
}

// Uses the connection without a test, so callers must have passed liveStatement first.
void OdbcQuery::reportError(const std::string& text) {
  connection_->reporter().report(1, 1, kvu::kvuStdString(std::string_view("-   " + text)), kvu::kvuStdString(),
                                 false);
}

// Adds each placeholder's type under its name. A name used twice must have one type: :d described
// as DateTime in one place and Integer in another is logged, reported and raised. That exception
// is not caught in GetQueryType, so it reaches the caller.
void OdbcQuery::typeParameters(FENU_DB_Driver::DbColumnTypes& parameters) {
  for (const odbcQueryParamData& parameter : parameters_) {
    const kvu::kvuStdString name(std::string_view(parameter.name));
    const auto known = parameters.types.find(name);
    if (known == parameters.types.end()) {
      parameters.setType(name, parameter.typeText);
    } else if (known->second.typeText != parameter.typeText) {
      FENU_DB_Driver::logRaisePoint(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcQuery::GetQueryType")));
      const FENU_DB_Driver::OdbcDbException failure(FENU_DB_Driver::kParameterInTypeContexts,
                                                    FENU_DB_Driver::kCliFailure, parameter.name.c_str());
      failure.logDefault();
      reportError(failure.getMessage().str());
      throw failure;
    }
  }
}

// Finds the types of parameters and columns without running the statement. It returns false if the
// database rejects the text; parameters may already be filled then, if the rejection came with the
// columns. Nothing is bound here, so Prepare is needed before the statement can run.
bool OdbcQuery::GetQueryType(const kvu::kvuStdString& sql, FENU_DB_Driver::DbColumnTypes& parameters,
                             FENU_DB_Driver::DbColumnTypes& columns) {
  const SQLHSTMT statement = liveStatement(FENU_CLI_QUALIFIED("OdbcQuery::GetQueryType"));
  connection_->reporter().report(4, 1, kvu::kvuStdString("QUERY"), kvu::kvuStdString(), false);
  Close();
  freeBuffers();
  parseSqlText(sql.str());
  std::string error;
  const bool prepared =
      isCliSuccess(cli::SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(statementText_.data()), SQL_NTS),
                   SQL_HANDLE_STMT, statement, error);
  // A driver that prepares only when first asked about the statement
  // rejects it in one of the describing calls.
  struct Describing {
    // Resets the flag however the function is left; otherwise a later Prepare would throw
    // RejectedWhileDescribing, which only GetQueryType catches.
    explicit Describing(bool& flag) : flag_(flag) { flag_ = true; }
    ~Describing() { flag_ = false; }
    bool& flag_;
  } describing(describingType_);
  try {
    // Sends a rejection at prepare time down the same path as one found while describing.
    if (!prepared) throw RejectedWhileDescribing{error};
    GetSqlParameterData();
    typeParameters(parameters);
    describeColumns();
  } catch (const RejectedWhileDescribing& rejected) {
    FENU_DB_Driver::logRaisePoint(FENU_DB_RAISE_POINT(FENU_CLI_QUALIFIED("OdbcQuery::GetQueryType")));
    const FENU_DB_Driver::DbException failure(FENU_DB_Driver::kDatabaseError, FENU_DB_Driver::kCliFailure,
                                              rejected.text.c_str());
    failure.logDefault();
    reportError(rejected.text);
    return false;
  }

  for (std::size_t i = 0; i < columns_.size(); ++i) {
    odbcQueryParamData& column = columns_[i];
    kvu::kvuStdString name(std::string_view(column.name));
    // Repeated column names get a number: three columns "ID" become "ID", "ID_2" and "ID_3". The
    // number is always added to the original name, and names already in columns count as taken.
    for (int k = 2; columns.types.count(name) != 0; ++k)
      name = kvu::kvuStdString(std::string_view(column.name + "_" + std::to_string(k)));
    column.name = name.str();
    // Keeps the list of names in step with the renamed column.
    columnNames_[i] = column.name;
    columns.setType(name, column.typeText);
  }
  return true;
}

// Runs the prepared statement without marking a cursor as open or telling the connection of one,
// so Fetch gives no rows after it.
void OdbcQuery::executeStatement() {
  const SQLHSTMT statement = liveStatement(FENU_CLI_QUALIFIED("OdbcQuery::executeStatement"));
  checkOdbcE_fn(cli::SQLExecute(statement), SQL_HANDLE_STMT, statement);
}

// Drops the handle without a call to the driver. From here on the destructor does nothing, Fetch
// returns null, and calls that go through liveStatement raise a failure.
void OdbcQuery::connectionClosed() noexcept {
  connection_ = nullptr;
  statement_ = nullptr;
  cursorOpen_ = false;
  resultPending_ = false;
}

}  // namespace FENU_CLI_NAMESPACE
