/*
 * Checks that a graph building exception maps its small code to the reported number, 1 to 1301 and
 * 2 to 1302, and appends the sub-code after a colon. Catching by the kvu::Exception base shows
 * that general handlers see these details.
 */
#include "fenucore/interpreter/GraphBuilderMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace FENU_Interpreter {
namespace {

TEST(GraphBuildingException, CarriesTheNumberedTextAndItsCode) {
  struct Case {
    int code;
    int subCode;
    int number;
    const char* message;
  };
  const Case cases[] = {
      {1, 1, 1301, "Can not translate the transaction to code! [err 1301:1]"},
      {2, 1, 1302, "Function implementation not found! [err 1302:1]"},
  };
  for (const Case& c : cases) {
    try {
      throw GraphBuildingException(c.code, c.subCode);
    } catch (const kvu::Exception& e) {
      EXPECT_EQ(e.code, c.number);
      EXPECT_EQ(e.subCode, c.subCode);
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_STREQ(e.typeText(), "GraphBuildingException");
    }
  }
}

}  // namespace
}  // namespace FENU_Interpreter
