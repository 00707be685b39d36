#include "fenucore/interpreter/GraphBuilderExpressions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/parser/AegTextVisitor.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/TypeChecker.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/util/Exception.h"

namespace FENU_Interpreter {
namespace {

using FENU_DataTypes::DataType;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::subCellOf;
using namespace FENU_Parser;
namespace make = FENU_Parser::testing;

DataType typeOf(const char* text) { return DataType(FENU_DataTypes::ParseDataType(text)); }

struct TreeDeleter {
  void operator()(ExpressionImp* expression) const noexcept { deleteExpression(expression); }
};
using Tree = std::unique_ptr<ExpressionImp, TreeDeleter>;

struct ReleaseCell {
  void operator()(EvCell* cell) const noexcept { EvCell::releaseAndFree(cell); }
};
using Cell = std::unique_ptr<EvCell, ReleaseCell>;

// The definition side: each function's cell is an Int cell of its own,
// standing in for its build-cache cell; functions named "missing" have none.
struct FakeDefinitions final : DefinitionCellBuilder {
  uint16_t options = 0;
  std::vector<std::string> requests;
  std::vector<Cell> cells;

  EvCell* buildDefinitionCell(NameDefinition& definition, const DataType& type) override {
    requests.push_back(definition.name().str() + " : " + type->GetText().str());
    if (definition.name().str() == "missing") return nullptr;
    if (auto* parameter = dynamic_cast<ParameterDefinition*>(&definition))
      return FENU_Evaluator::newArgumentCell(parameter->index());
    cells.emplace_back(new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(1000));
    return cells.back().get();
  }
  uint16_t evaluatorOptions() const override { return options; }
};

// main.fenu with g : ( Int * String -> Int ), checked, and a builder at
// the type of a function ( Int -> Int ).
struct BuilderFixture {
  std::unique_ptr<ProgramDefinition> program = std::make_unique<ProgramDefinition>("main.fenu");
  NameContext& module = *program->localContext();
  FunctionDefinition* g = declared("g", {"x", "s"}, "( Int * String -> Int )");
  TypeCheckContext context;
  TypeChecker checker{&context, program.get()};
  FakeDefinitions definitions;
  GraphBuilderContext builder{definitions, checker, typeOf("( Int -> Int )")};

  FunctionDefinition* declared(const char* name, std::vector<kvuStdString> parameters, const char* type) {
    FunctionDefinition* f = make::function(module, name, std::move(parameters), make::intConst(0));
    f->dataType() = typeOf(type);
    f->setTypeFlags(1);
    return f;
  }
  FunctionExp* callOf(FunctionDefinition* f, std::vector<ExpressionImp*> arguments) {
    FunctionExp* call = make::call(f->name().c_str(), std::move(arguments));
    call->setDefinition(f);
    return call;
  }
  Cell build(ExpressionImp& expression, const char* expected) {
    return Cell(builder.buildCell(expression, typeOf(expected)));
  }
};

std::string shown(EvCell& cell) {
  kvu::kvuStdString text;
  cell.toText(text, true);
  return text.str();
}

TEST(GraphBuilderExpressions, ConstantsTuplesAndRecordsBecomeValueCells) {
  BuilderFixture f;
  struct Case {
    const char* what;
    ExpressionImp* expression;
    const char* expected;
    const char* text;
  } cases[] = {
      {"Bool", new BoolConstExp(true), "Bool", "true"},
      {"Int", make::intConst(-42), "Int", "-42"},
      {"Float", new FloatConstExp(2.5), "Float", "2.5"},
      {"String", make::stringConst("a b"), "String", "'a b'"},
      {"tuple", make::listOf<TupleExp>({make::intConst(1), make::stringConst("x")}), "Tuple[Int, String]",
       "{# 1, 'x' #}"},
  };
  for (const Case& c : cases) {
    Tree tree(c.expression);
    Cell cell = f.build(*tree, c.expected);
    ASSERT_NE(cell, nullptr) << c.what;
    EXPECT_EQ(shown(*cell), c.text) << c.what;
  }

  Tree record(make::recordOf({{"b", make::intConst(2)}, {"a", make::stringConst("x")}}));
  Cell cell = f.build(*record, "Record[a:String, b:Int]");
  ASSERT_NE(cell, nullptr);
  auto& built = dynamic_cast<FENU_Evaluator::EvStaticRecordCell_v2&>(*cell);
  EXPECT_EQ(shown(*subCellOf(built, built.recordNames()->at(kvu::kvuStdString("a")))), "'x'");
  EXPECT_EQ(shown(*subCellOf(built, built.recordNames()->at(kvu::kvuStdString("b")))), "2");
}

TEST(GraphBuilderExpressions, ACallHoldsItsArgumentsAndTheFunctionsCell) {
  BuilderFixture f;
  Tree call(f.callOf(f.g, {make::intConst(3), make::stringConst("s")}));
  Cell cell = f.build(*call, "Int");
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(f.definitions.requests, (std::vector<std::string>{"g : (Int * String -> Int)"}));
  EXPECT_EQ(shown(*subCellOf(*cell, 0)), "3");
  EXPECT_EQ(shown(*subCellOf(*cell, 1)), "'s'");
  EXPECT_EQ(subCellOf(*cell, 2)->payload(), f.definitions.cells.back()->payload());
}

TEST(GraphBuilderExpressions, ACallWithoutImplementationIsReported) {
  BuilderFixture f;
  FunctionDefinition* missing = f.declared("missing", {"x"}, "( Int -> Int )");
  Tree call(f.callOf(missing, {make::intConst(3)}));
  try {
    f.build(*call, "Int");
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 1302);
    EXPECT_EQ(e.subCode, 1);
    EXPECT_STREQ(e.what(), "Function implementation not found! [err 1302:1]");
  }
}

TEST(GraphBuilderExpressions, APolymorphicFunctionTypeIsRefusedBeforeAnythingIsBuilt) {
  BuilderFixture f;
  try {
    GraphBuilderContext polymorphic(f.definitions, f.checker, typeOf("( '1 -> '1 )"));
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 1508);
    EXPECT_STREQ(e.what(), "GB: Polymorphic final function type! [err 1508]");
  }
  EXPECT_TRUE(f.definitions.requests.empty());
}

TEST(GraphBuilderExpressions, AnExpressionEmbeddedInSqlTextIsRefused) {
  BuilderFixture f;
  Tree query(new SqlFenuQueryDBExp({kvuStdString("select * from t where a = "), kvuStdString("")},
                                   {make::intConst(1)}, {}, true, make::at(1, 0)));
  try {
    f.builder.buildExpressionCell(*query, typeOf("Int"));
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 1513);
  }
}

}  // namespace
}  // namespace FENU_Interpreter
