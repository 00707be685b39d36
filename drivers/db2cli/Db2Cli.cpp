/*
 * Gives callers the DB2 CLI functions with LOB locators over a driver that is called through the
 * global ODBC functions. SQLAllocHandle opens the state that the other calls look up by handle.
 * SQLBindCol notes locator columns, SQLFetch turns their values into ids, and SQLGetLength and
 * SQLGetSubString serve the ids from memory. A value stays held until its locator is freed through
 * SQLSetParam and SQLExecDirect, its statement is closed or freed, or its connection is
 * disconnected or freed. Statement calls first drop the layer's old diagnostic, so that
 * SQLGetDiagRec can pass on the driver's.
 */
#include "drivers/db2cli/Db2Cli.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

// The layer keeps, per statement, its connection, the columns bound as
// locators (not bound below: after each fetch their values are read with
// SQLGetData into the connection's store, and a 4-byte id goes to the
// column's place) and the highest bound column; per connection, the store
// of locator values. A call the layer refuses itself leaves its own
// diagnostic record, which SQLGetDiagRec gives until the handle's next
// call. One mutex guards the layer's state, never a call below.
namespace cli {

namespace {

// The caller's addresses from SQLBindCol, written to by later fetches; they must stay valid until
// the columns are unbound or the statement is no longer fetched from.
struct LocatorColumn {
  SQLSMALLINT cType;
  SQLPOINTER value;
  SQLLEN* indicator;
};

// The fields are filled by position in SQLAllocHandle, so a new or moved field must be matched
// there.
struct StatementState {
  SQLHDBC connection = nullptr;
  std::map<SQLUSMALLINT, LocatorColumn> locatorColumns;
  // Locator columns are left out of this set but do raise lastBound; that difference makes
  // SQLGetData refuse them.
  std::set<SQLUSMALLINT> bound;   // below
  SQLUSMALLINT lastBound = 0;     // of all bound columns
  std::set<SQLINTEGER> locators;     // made by this statement's fetches
  // Points at the caller's variable and does not copy its value: SQLExecDirect reads the id when
  // it frees, so the variable must live until then.
  SQLINTEGER* freedLocator = nullptr;  // bound by SQLSetParam
};

// Values belong to the connection, so one of its statements can read or free a locator that
// another one fetched. Ids are counted per connection: two connections can both have a locator 1.
struct ConnectionState {
  std::map<SQLINTEGER, std::string> values;
  SQLINTEGER nextLocator = 1;
};

// The state must be five characters long, since SQLGetDiagRec copies six bytes with the
// terminator.
struct Diagnostic {
  std::string state;
  std::string message;
};

struct Layer {
  std::mutex mutex;
  std::map<SQLHSTMT, StatementState> statements;
  std::map<SQLHDBC, ConnectionState> connections;
  std::map<SQLHANDLE, Diagnostic> diagnostics;
  // Grows with each locator made and is not lowered when one is freed.
  std::size_t made = 0;
};

Layer& layer() {
  // Built on first use; the language makes this initialization thread-safe.
  static Layer instance;
  return instance;
}

// A call of the layer on handle begins: its earlier diagnostic goes.
void fresh(SQLHANDLE handle) {
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  // A record left here would hide the driver's own diagnostics, because SQLGetDiagRec looks in
  // this map first.
  l.diagnostics.erase(handle);
}

// Takes the lock itself, and std::mutex is not recursive: code that already holds the lock has to
// write the diagnostic directly, as SQLExecDirect does.
SQLRETURN refuse(SQLHANDLE handle, const char* state, const char* message) {
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  l.diagnostics[handle] = Diagnostic{state, message};
  return SQL_ERROR;
}

// SQL_NO_DATA does not count as success, so SQLFetch returns at the end of the rows before it
// touches a locator column.
bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Frees the locators the statement made (with the lock held).
void freeLocatorsLocked(Layer& l, StatementState& statement) {
  // The connection may already be freed and its values gone with it; an id freed earlier erases
  // nothing.
  const auto connection = l.connections.find(statement.connection);
  if (connection != l.connections.end())
    for (SQLINTEGER locator : statement.locators) connection->second.values.erase(locator);
  statement.locators.clear();
}

void freeLocators(SQLHSTMT handle) {
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  const auto statement = l.statements.find(handle);
  if (statement != l.statements.end()) freeLocatorsLocked(l, statement->second);
}

// The whole value of a column with SQLGetData below; false when a call
// fails (its diagnostics stay on the statement). A NULL gives null = true.
bool readWhole(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, std::string& value, bool& null) {
  // For SQL_C_CHAR the driver ends a piece with a zero byte, which leaves room for 65535 bytes of
  // data; a binary piece uses the full 65536.
  const SQLLEN terminator = cType == SQL_C_CHAR ? 1 : 0;
  value.clear();
  null = false;
  constexpr SQLLEN kPiece = 65536;
  for (;;) {
    // Appends piece by piece. A text of 100000 bytes gives 65535 in the first call, where left is
    // 100000, and 34465 in the second, which returns SQL_SUCCESS and ends the loop.
    const std::size_t at = value.size();
    value.resize(at + kPiece);
    SQLLEN left = 0;
    const SQLRETURN rc = ::SQLGetData(statement, column, cType, value.data() + at, kPiece, &left);
    // The previous piece turned out to be the last one; the enlargement made for this call is
    // taken back.
    if (rc == SQL_NO_DATA) {
      value.resize(at);
      return true;
    }
    if (!succeeded(rc)) return false;
    if (left == SQL_NULL_DATA) {
      value.clear();
      null = true;
      return true;
    }
    const SQLLEN room = kPiece - terminator;
    // SQL_SUCCESS_WITH_INFO need not mean truncation: when left fits the room, the value is
    // complete. Otherwise, or with SQL_NO_TOTAL, a full piece arrived and the next call continues.
    const bool whole = rc == SQL_SUCCESS || (left != SQL_NO_TOTAL && left <= room);
    value.resize(at + static_cast<std::size_t>(whole ? left : room));
    if (whole) return true;
  }
}

}  // namespace

std::size_t heldLocators() {
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  std::size_t count = 0;
  for (const auto& [handle, connection] : l.connections) count += connection.values.size();
  return count;
}

std::size_t madeLocators() {
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  return l.made;
}

// ---- handles, connections and diagnostics ----

SQLRETURN SQLAllocHandle(SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output) {
  const SQLRETURN rc = ::SQLAllocHandle(handleType, input, output);
  if (succeeded(rc) && (handleType == SQL_HANDLE_STMT || handleType == SQL_HANDLE_DBC)) {
    Layer& l = layer();
    const std::lock_guard<std::mutex> lock(l.mutex);
    // Assignment replaces whatever state an earlier handle of the same address left behind.
    // Environment handles have no state here and are just passed through.
    if (handleType == SQL_HANDLE_STMT)
      l.statements[*output] = StatementState{static_cast<SQLHDBC>(input), {}, {}, 0, {}, nullptr};
    else
      l.connections[*output] = ConnectionState{};
  }
  return rc;
}

SQLRETURN SQLFreeHandle(SQLSMALLINT handleType, SQLHANDLE handle) {
  {
    // The state goes before the driver's free: afterwards the driver may give the same address to
    // another thread, whose new state would then be erased.
    Layer& l = layer();
    const std::lock_guard<std::mutex> lock(l.mutex);
    l.diagnostics.erase(handle);
    if (handleType == SQL_HANDLE_STMT) {
      const auto statement = l.statements.find(handle);
      if (statement != l.statements.end()) {
        freeLocatorsLocked(l, statement->second);
        l.statements.erase(statement);
      }
    } else if (handleType == SQL_HANDLE_DBC) {
      l.connections.erase(handle);
    }
  }
  return ::SQLFreeHandle(handleType, handle);
}

SQLRETURN SQLConnect(SQLHDBC connection, SQLCHAR* server, SQLSMALLINT serverLength, SQLCHAR* user,
                     SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
  return ::SQLConnect(connection, server, serverLength, user, userLength, password, passwordLength);
}

SQLRETURN SQLDisconnect(SQLHDBC connection) {
  {
    Layer& l = layer();
    const std::lock_guard<std::mutex> lock(l.mutex);
    const auto state = l.connections.find(connection);
    // nextLocator is kept, so after a reconnect on the same handle the ids go on counting instead
    // of starting at 1 again.
    if (state != l.connections.end()) state->second.values.clear();
    for (auto& [handle, statement] : l.statements)
      if (statement.connection == connection) statement.locators.clear();
  }
  return ::SQLDisconnect(connection);
}

SQLRETURN SQLEndTran(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT completion) {
  // Held values are untouched by a commit or rollback. No earlier diagnostic is dropped here, as
  // the layer keeps its records under statement handles.
  return ::SQLEndTran(handleType, handle, completion);
}

SQLRETURN SQLGetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                            SQLINTEGER* length) {
  return ::SQLGetConnectAttr(connection, attribute, value, bufferLength, length);
}

SQLRETURN SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return ::SQLSetConnectAttr(connection, attribute, value, length);
}

SQLRETURN SQLSetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return ::SQLSetEnvAttr(environment, attribute, value, length);
}

SQLRETURN SQLGetInfo(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                     SQLSMALLINT* length) {
  const SQLRETURN rc = ::SQLGetInfo(connection, type, value, bufferLength, length);
  // The layer keeps ODBC's basic rule for unbound columns (see SQLGetData).
  if (type == SQL_GETDATA_EXTENSIONS && value != nullptr && succeeded(rc)) {
    // Clears one bit and keeps the rest, so that 0xB becomes 0xA and callers learn which columns
    // SQLGetData will accept. The copies through memcpy do not depend on the alignment of the
    // caller's buffer.
    SQLUINTEGER extensions = 0;
    std::memcpy(&extensions, value, sizeof extensions);
    extensions &= ~static_cast<SQLUINTEGER>(SQL_GD_ANY_COLUMN);
    std::memcpy(value, &extensions, sizeof extensions);
  }
  return rc;
}

SQLRETURN SQLGetDiagRec(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                        SQLINTEGER* nativeError, SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  Diagnostic own;
  {
    Layer& l = layer();
    const std::lock_guard<std::mutex> lock(l.mutex);
    const auto found = l.diagnostics.find(handle);
    if (found == l.diagnostics.end())
      return ::SQLGetDiagRec(handleType, handle, record, state, nativeError, message, bufferLength, length);
    own = found->second;
  }
  // The layer holds one record per handle, so a caller's loop over the records ends at number 2.
  if (record != 1) return SQL_NO_DATA;
  if (state != nullptr) std::memcpy(state, own.state.c_str(), 6);
  if (nativeError != nullptr) *nativeError = 0;
  if (message != nullptr && bufferLength > 0) {
    const std::size_t n = std::min(own.message.size(), static_cast<std::size_t>(bufferLength - 1));
    std::memcpy(message, own.message.data(), n);
    message[n] = '\0';
  }
  // The full length, even when the text was cut; a value of bufferLength or more tells the caller
  // so.
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(own.message.size());
  return SQL_SUCCESS;
}

// ---- statements ----

SQLRETURN SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  fresh(statement);
  // Deferred prepare and early close: the driver below prepares when it
  // chooses and closes cursors when asked.
  if (attribute == kCliDeferredPrepare || attribute == kCliEarlyClose) return SQL_SUCCESS;
  return ::SQLSetStmtAttr(statement, attribute, value, length);
}

SQLRETURN SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  fresh(statement);
  return ::SQLPrepare(statement, text, length);
}

SQLRETURN SQLExecute(SQLHSTMT statement) {
  fresh(statement);
  return ::SQLExecute(statement);
}

SQLRETURN SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  fresh(statement);
  const std::string_view sql = length == SQL_NTS ? std::string_view(reinterpret_cast<const char*>(text))
                                                 : std::string_view(reinterpret_cast<const char*>(text),
                                                                    static_cast<std::size_t>(length));
  // The match is exact in case and spacing; other text goes to the driver.
  if (sql != "FREE LOCATOR ?") return ::SQLExecDirect(statement, text, length);
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  const auto state = l.statements.find(statement);
  if (state == l.statements.end() || state->second.freedLocator == nullptr) {
    l.diagnostics[statement] = Diagnostic{"07002", "FREE LOCATOR without its locator parameter"};
    return SQL_ERROR;
  }
  const SQLINTEGER locator = *state->second.freedLocator;
  const auto connection = l.connections.find(state->second.connection);
  // An id that is unknown or already freed erases nothing and is reported as 0F001.
  if (connection == l.connections.end() || connection->second.values.erase(locator) == 0) {
    l.diagnostics[statement] = Diagnostic{"0F001", "The locator is not valid"};
    return SQL_ERROR;
  }
  // The id may have been made by another statement, so the sets of the connection's statements are
  // searched. The connection test matters because a different connection can hold a value under
  // the same id.
  for (auto& [handle, other] : l.statements)
    if (other.connection == state->second.connection) other.locators.erase(locator);
  return SQL_SUCCESS;
}

SQLRETURN SQLNumParams(SQLHSTMT statement, SQLSMALLINT* count) {
  fresh(statement);
  return ::SQLNumParams(statement, count);
}

SQLRETURN SQLDescribeParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                           SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  fresh(statement);
  return ::SQLDescribeParam(statement, number, sqlType, columnSize, decimalDigits, nullable);
}

SQLRETURN SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT cType,
                           SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                           SQLLEN bufferLength, SQLLEN* indicator) {
  fresh(statement);
  return ::SQLBindParameter(statement, number, direction, cType, sqlType, columnSize, decimalDigits, value,
                            bufferLength, indicator);
}

SQLRETURN SQLSetParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                      SQLULEN /*precision*/, SQLSMALLINT /*scale*/, SQLPOINTER value, SQLLEN* /*indicator*/) {
  fresh(statement);
  // Only the locator of "FREE LOCATOR ?" is bound this way.
  if (number != 1 || (cType != kCliClobLocator && cType != kCliBlobLocator) || sqlType != cType || value == nullptr)
    return refuse(statement, "HYC00", "Only a locator parameter is supported");
  // Locked after the check above, because refuse takes the same mutex.
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  const auto state = l.statements.find(statement);
  if (state == l.statements.end()) return SQL_INVALID_HANDLE;
  state->second.freedLocator = static_cast<SQLINTEGER*>(value);
  return SQL_SUCCESS;
}

SQLRETURN SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count) {
  fresh(statement);
  return ::SQLNumResultCols(statement, count);
}

SQLRETURN SQLDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                         SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                         SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  fresh(statement);
  return ::SQLDescribeCol(statement, column, name, bufferLength, nameLength, sqlType, columnSize, decimalDigits,
                          nullable);
}

SQLRETURN SQLColAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                          SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  fresh(statement);
  // No column has a distinct type below.
  if (field == kCliDistinctTypeAttribute) {
    if (text != nullptr && bufferLength > 0) static_cast<char*>(text)[0] = '\0';
    if (textLength != nullptr) *textLength = 0;
    return SQL_SUCCESS;
  }
  return ::SQLColAttribute(statement, column, field, text, bufferLength, textLength, number);
}

SQLRETURN SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                     SQLLEN bufferLength, SQLLEN* indicator) {
  fresh(statement);
  const bool locator = cType == kCliClobLocator || cType == kCliBlobLocator;
  const SQLRETURN rc = locator ? SQL_SUCCESS : ::SQLBindCol(statement, column, cType, value, bufferLength, indicator);
  if (!succeeded(rc) || value == nullptr) return rc;
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  const auto state = l.statements.find(statement);
  if (state == l.statements.end()) return rc;
  if (locator)
    state->second.locatorColumns[column] = LocatorColumn{cType, value, indicator};
  else
    state->second.bound.insert(column);
  // Binding a lower column later must not lower the mark, hence the maximum.
  state->second.lastBound = std::max(state->second.lastBound, column);
  return rc;
}

SQLRETURN SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  fresh(statement);
  if (option == SQL_CLOSE) freeLocators(statement);
  // Follows the unbinding below: without it the next fetch would write ids to places the caller
  // has given up, and SQLGetData would go on refusing columns.
  if (option == SQL_UNBIND) {
    Layer& l = layer();
    const std::lock_guard<std::mutex> lock(l.mutex);
    const auto state = l.statements.find(statement);
    if (state != l.statements.end()) {
      state->second.locatorColumns.clear();
      state->second.bound.clear();
      state->second.lastBound = 0;
    }
  }
  return ::SQLFreeStmt(statement, option);
}

SQLRETURN SQLCloseCursor(SQLHSTMT statement) {
  fresh(statement);
  freeLocators(statement);
  return ::SQLCloseCursor(statement);
}

SQLRETURN SQLFetch(SQLHSTMT statement) {
  fresh(statement);
  const SQLRETURN rc = ::SQLFetch(statement);
  if (!succeeded(rc)) return rc;
  // Works on a copy, so that the lock is not held while readWhole calls the driver.
  std::map<SQLUSMALLINT, LocatorColumn> columns;
  SQLHDBC connection = nullptr;
  {
    Layer& l = layer();
    const std::lock_guard<std::mutex> lock(l.mutex);
    const auto state = l.statements.find(statement);
    if (state == l.statements.end()) return rc;
    columns = state->second.locatorColumns;
    connection = state->second.connection;
  }
  // The map runs in ascending column number, the order that drivers without SQL_GD_ANY_ORDER
  // require. readWhole calls the driver directly and so bypasses the check in SQLGetData; a
  // locator column before a bound one needs a driver with SQL_GD_ANY_COLUMN.
  for (const auto& [number, column] : columns) {
    std::string value;
    bool null = false;
    // The driver's diagnostics explain this failure. Locators already made for the row stay in the
    // statement's set and go when it is closed.
    if (!readWhole(statement, number, column.cType == kCliClobLocator ? SQL_C_CHAR : SQL_C_BINARY, value, null))
      return SQL_ERROR;
    // Ids start at 1, so -1 names no value; the indicator is what reports the NULL.
    SQLINTEGER id = -1;
    if (!null) {
      Layer& l = layer();
      const std::lock_guard<std::mutex> lock(l.mutex);
      ConnectionState& store = l.connections[connection];
      id = store.nextLocator++;
      if (store.nextLocator <= 0) store.nextLocator = 1;
      store.values[id] = std::move(value);
      ++l.made;
      // Remembered for the release at close. Ids of earlier rows stay as well, so the held values
      // add up over the rows unless the caller frees them.
      l.statements[statement].locators.insert(id);
    }
    std::memcpy(column.value, &id, sizeof id);
    if (column.indicator != nullptr) *column.indicator = null ? SQL_NULL_DATA : static_cast<SQLLEN>(sizeof id);
  }
  return rc;
}

SQLRETURN SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                     SQLLEN bufferLength, SQLLEN* indicator) {
  fresh(statement);
  // ODBC's rule for drivers without SQL_GD_ANY_COLUMN: an unbound column
  // only after the last bound one.
  {
    Layer& l = layer();
    const std::lock_guard<std::mutex> lock(l.mutex);
    const auto state = l.statements.find(statement);
    // With column 1 bound, 2 a locator and 3 bound, lastBound is 3: column 2 is refused and 4
    // passes. With nothing bound lastBound is 0, and column 1 passes too.
    if (state != l.statements.end() && column <= state->second.lastBound && state->second.bound.count(column) == 0) {
      l.diagnostics[statement] = Diagnostic{"07009", "Invalid descriptor index: the column is not after the last bound column"};
      return SQL_ERROR;
    }
  }
  return ::SQLGetData(statement, column, cType, value, bufferLength, indicator);
}

// ---- locators ----

namespace {

// The value of a locator of the statement's connection (with the lock
// held); null with the return code when there is none.
const std::string* locatorValueLocked(Layer& l, SQLHSTMT statement, SQLINTEGER locator, SQLRETURN& rc) {
  const auto state = l.statements.find(statement);
  if (state == l.statements.end()) {
    rc = SQL_INVALID_HANDLE;
    return nullptr;
  }
  const ConnectionState& store = l.connections[state->second.connection];
  const auto found = store.values.find(locator);
  if (found == store.values.end()) {
    l.diagnostics[statement] = Diagnostic{"0F001", "The locator is not valid"};
    rc = SQL_ERROR;
    return nullptr;
  }
  // Points into the store, so callers keep the lock until they have finished with the value.
  return &found->second;
}

}  // namespace

SQLRETURN SQLGetLength(SQLHSTMT statement, SQLSMALLINT /*locatorCType*/, SQLINTEGER locator, SQLLEN* length,
                       SQLLEN* indicator) {
  fresh(statement);
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  SQLRETURN rc = SQL_SUCCESS;
  const std::string* value = locatorValueLocked(l, statement, locator, rc);
  if (value == nullptr) return rc;
  // Counts bytes, for character values too.
  if (length != nullptr) *length = static_cast<SQLLEN>(value->size());
  if (indicator != nullptr) *indicator = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQLGetSubString(SQLHSTMT statement, SQLSMALLINT /*locatorCType*/, SQLINTEGER locator, SQLUINTEGER from,
                          SQLUINTEGER forLength, SQLSMALLINT targetCType, SQLPOINTER buffer, SQLLEN bufferLength,
                          SQLLEN* length, SQLLEN* indicator) {
  fresh(statement);
  Layer& l = layer();
  const std::lock_guard<std::mutex> lock(l.mutex);
  SQLRETURN rc = SQL_SUCCESS;
  const std::string* held = locatorValueLocked(l, statement, locator, rc);
  if (held == nullptr) return rc;
  const std::string& value = *held;
  // Positions start at 1. One past the end is allowed and yields an empty result, which lets an
  // empty value be read from position 1.
  if (from < 1 || from - 1 > value.size()) {
    l.diagnostics[statement] = Diagnostic{"22011", "The start position is outside the value"};
    return SQL_ERROR;
  }
  const std::size_t start = from - 1;
  // A value of 10 bytes, from 4, forLength 20 and a character buffer of 5 give start 3, wanted 7
  // and copied 4; the fifth byte takes the terminator and the call returns SQL_SUCCESS_WITH_INFO.
  const std::size_t wanted = std::min<std::size_t>(forLength, value.size() - start);
  const std::size_t room = bufferLength < 0 ? 0 : static_cast<std::size_t>(bufferLength);
  const bool characters = targetCType == SQL_C_CHAR;
  const std::size_t copied = std::min(wanted, characters && room > 0 ? room - 1 : room);
  if (buffer != nullptr) {
    std::memcpy(buffer, value.data() + start, copied);
    if (characters && room > copied) static_cast<char*>(buffer)[copied] = '\0';
  }
  // Reports the bytes the request covers, not those copied, so the caller can tell how much did
  // not fit.
  if (length != nullptr) *length = static_cast<SQLLEN>(wanted);
  if (indicator != nullptr) *indicator = 0;
  return copied < wanted ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace cli
