/*
 * Checks the step that turns an expression and an expected type into the concrete type to build
 * for, and the error raised when the two do not fit. A fixture gives the type checker a context
 * and a program; the tests make small syntax trees by hand, pass them in with a type parsed from
 * text, and compare the text of the resulting type or the complete report. The last test makes the
 * report directly, without a checker.
 */
#include "fenucore/interpreter/GraphBuilderTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/TypeChecker.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Interpreter {
namespace {

using FENU_DataTypes::DataType;
using FENU_Parser::ExpressionImp;
namespace make = FENU_Parser::testing;

using FENU_Parser::testing::typeOf;

struct CheckerFixture {
  std::unique_ptr<FENU_Parser::ProgramDefinition> program =
      std::make_unique<FENU_Parser::ProgramDefinition>("main.fenu");
  TypeCheckContext context;
  // The checker is given the addresses of both members above, so it has to stay declared after
  // them: members are constructed in declaration order.
  TypeChecker checker{&context, program.get()};

  std::string typeText(ExpressionImp& expression, const char* expected) {
    return buildTypeOf(checker, expression, typeOf(expected))->GetText().str();
  }
};

TEST(GraphBuilderTypes, TheBuildTypeIsConcrete) {
  CheckerFixture f;
  std::unique_ptr<ExpressionImp> seven(make::intConst(7));
  EXPECT_EQ(f.typeText(*seven, "Int"), "Int");
  // An open expected type is made concrete first.
  std::unique_ptr<ExpressionImp> empty(make::listOf({}));
  EXPECT_EQ(f.typeText(*empty, "List['1]"), "List[Int]");
}

TEST(GraphBuilderTypes, AnExpressionOfAnotherTypeGivesTheThreeLineReport) {
  CheckerFixture f;
  std::unique_ptr<ExpressionImp> text(make::stringConst("abc"));
  try {
    buildTypeOf(f.checker, *text, typeOf("Int"));
    ADD_FAILURE() << "no exception";
  } catch (const FENU_Parser::NameException&) {
    ADD_FAILURE() << "the report is no name error";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 1509);
    EXPECT_EQ(std::string(e.what()),
              "GB: Can not translate to expression type! [err 1509]\n"
              "    Exp:         'abc' \n"
              "    Exp.type:    String\n"
              "    Result type: Int");
  }
}

TEST(GraphBuilderTypes, TheReportShowsTheExpressionsPosition) {
  // The position 3, 4 shows up behind the name as [Line:3:4]; the string constant in the test
  // above has no position and leaves only a blank there.
  std::unique_ptr<ExpressionImp> reference(make::nameRef("total", make::at(3, 4)));
  kvu::Exception report = problemReport(*reference, typeOf("String"), typeOf("( Int -> Int )"));
  EXPECT_EQ(std::string(report.what()),
            "GB: Can not translate to expression type! [err 1509]\n"
            "    Exp:         total [Line:3:4]\n"
            "    Exp.type:    String\n"
            "    Result type: (Int -> Int)");
}

}  // namespace
}  // namespace FENU_Interpreter
