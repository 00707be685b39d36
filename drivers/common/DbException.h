#pragma once

#include "fenucore/util/Exception.h"
#include "fenucore/util/Export.h"

// How a driver fails: it logs where it raised, builds the numbered failure
// with its own message table's text, logs it and throws its kvu::Exception
// part, which is what the host catches.
namespace FENU_DB_Driver {

// A failure with a code from 3001 to 3014.
class FENU_VISIBLE DbException : public kvu::Exception {
 public:
  // This module's text of code formatted with the arguments (null: not
  // given); the code suffix as details.
  DbException(int code, int subCode, const char* argument1 = nullptr, const char* argument2 = nullptr);
};

// A failure of the call-level-interface drivers, code 7001 or 7002, for the
// one failure thrown with its full type.
class FENU_VISIBLE OdbcDbException : public DbException {
 public:
  using DbException::DbException;
};

// Where a failure is raised: the operation's qualified name and the source
// position.
struct RaisePoint {
  const char* function;
  const char* file;
  int line;
};

#define FENU_DB_RAISE_POINT(function) (::FENU_DB_Driver::RaisePoint{(function), __FILE__, __LINE__})

// Logs "EXCEPTION AT: " + function + " : " + file + " : " + line as an ERROR
// line of the channel "Default".
void logRaisePoint(const RaisePoint& at);

// Logs the raise point, builds the failure, logs its message and throws its
// kvu::Exception part.
[[noreturn]] void raiseDriverFailure(const RaisePoint& at, int code, int subCode, const char* argument1 = nullptr,
                                     const char* argument2 = nullptr);

}  // namespace FENU_DB_Driver
