/*
 * Runs a table of failure codes, sub-codes and arguments through raiseDriverFailure and compares
 * the text, the codes and the log lines with the expected ones. The log is read before and after
 * each raise and only the difference is checked, so lines left by earlier rows or other tests do
 * not disturb the counts.
 */
#include <string>

#include <gtest/gtest.h>

#include "drivers/common/DbException.h"
#include "drivers/common/DriverMessages.h"
#include "drivers/tests/DriverTestSupport.h"
#include "fenucore/util/Exception.h"

namespace {

using namespace FENU_DB_Driver;

TEST(DriverFailure, CarriesTheEnglishTextAndTheCodeSuffix) {
  registerDriverMessages();
  registerDriverMessages();  // once is enough; a second call changes nothing
  struct Case {
    int code;
    int subCode;
    const char* argument1;
    const char* argument2;
    std::string message;
  };
  // The suffix follows the sub-code: kNoSubCode gives "[err 3003]" alone, while the others add a
  // colon and a number, as in "[err 3012:1]". A null argument stands for one that the message does
  // not use.
  const Case cases[] = {
      {kDatabaseError, kCliFailure, "[0] Return code -1 [SQL_ERROR]", nullptr,
       "Database error:\n   [0] Return code -1 [SQL_ERROR] [err 3012:1]"},
      {kCommandParameterNotSupplied, kNoSubCode, nullptr, nullptr, "Command parameter is not supplied! [err 3003]"},
      {kUserNotAvailable, kConnectionFailure, nullptr, nullptr, "User name is not available! [err 3007:3]"},
      {kParameterTypeNotSupported, kParameterFailure, "when", nullptr,
       "Not supported parameter type for \"when\"! [err 3002:2]"},
      {kLongColumnTypeNotSupported, kCliFailure, "photo", nullptr,
       "Not supported column type for long column photo! [err 3014:1]"},
      {kWrongSqlType, kCliFailure, "-150", "20000000", "Wrong SQL Type [-150] Size [20000000]! [err 7001:1]"},
      {kParameterInTypeContexts, kCliFailure, "id", nullptr,
       "Query parameter [id] used in different type contexts! [err 7002:1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The check of point.line must stay on the line directly after this macro, because it expects
    // __LINE__ - 1.
    const RaisePoint point = FENU_DB_RAISE_POINT("FENU_Test::raiser");
    EXPECT_EQ(point.line, __LINE__ - 1);
    const std::string at = "[ERROR] EXCEPTION AT: FENU_Test::raiser : " + std::string(__FILE__) + " : " +
                           std::to_string(point.line) + "\n";
    const std::string before = fenu_test::logText();
    try {
      raiseDriverFailure(point, c.code, c.subCode, c.argument1, c.argument2);
    } catch (const kvu::Exception& failure) {
      EXPECT_EQ(failure.getMessage().str(), c.message);
      EXPECT_EQ(failure.code, c.code);
      EXPECT_EQ(failure.subCode, c.subCode);
      // Catching by reference keeps the dynamic type, so this cast would give a non-null pointer
      // if a DbException had been thrown.
      EXPECT_EQ(dynamic_cast<const DbException*>(&failure), nullptr) << "only the kvu::Exception part";
    }
    // The raise point, then the failure itself, both on the channel "Default".
    const std::string after = fenu_test::logText();
    // Exactly one more occurrence is required, so both a missing log entry and one written twice
    // fail here.
    EXPECT_EQ(fenu_test::occurrences(after, at), fenu_test::occurrences(before, at) + 1);
    EXPECT_EQ(fenu_test::occurrences(after, "[ERROR] " + c.message + "\n"),
              fenu_test::occurrences(before, "[ERROR] " + c.message + "\n") + 1);
  }
}

}  // namespace
