#include "drivers/common/DbException.h"

#include <string>

#include "fenucore/util/Log.h"
#include "fenucore/util/MessageLibrary.h"

namespace FENU_DB_Driver {

DbException::DbException(int code, int subCode, const char* argument1, const char* argument2)
    : kvu::Exception(kvu::MessageLibrary::instance().getMessage(code, argument1, argument2),
                     codeSuffix(code, subCode), code, subCode) {}

void logRaisePoint(const RaisePoint& at) {
  kvu::log(1, std::string(),
           std::string("EXCEPTION AT: ") + at.function + " : " + at.file + " : " + std::to_string(at.line),
           kvu::kLogUsualFlags);
}

void raiseDriverFailure(const RaisePoint& at, int code, int subCode, const char* argument1, const char* argument2) {
  logRaisePoint(at);
  // Only the kvu::Exception part is thrown, so the 7000 codes need not be
  // built as an OdbcDbException here.
  const DbException failure(code, subCode, argument1, argument2);
  failure.logDefault();
  throw kvu::Exception(failure);
}

}  // namespace FENU_DB_Driver
