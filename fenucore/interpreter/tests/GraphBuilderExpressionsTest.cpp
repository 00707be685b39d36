// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
#include "fenucore/interpreter/GraphBuilderExpressions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/QueryCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/memory/ExtendableStack.h"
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

using FENU_Parser::testing::typeOf;

using Tree = FENU_Parser::testing::OwnedTree;

// Cells are constructed by placement new in blocks from allocateCells, so a plain delete would not
// match how they were obtained. The deleter hands them to releaseAndFree instead.
struct ReleaseCell {
  void operator()(EvCell* cell) const noexcept { EvCell::releaseAndFree(cell); }
};
using Cell = std::unique_ptr<EvCell, ReleaseCell>;

// The definition side: each function's cell is an Int cell of its own,
// standing in for its build-cache cell; functions named "missing" have none.
struct FakeDefinitions final : DefinitionCellBuilder {
  uint16_t options = 0;
  // Each request is recorded as "name : type" in the order it arrives, including those answered
  // with null, so a test can check both what was asked for and that nothing was.
  std::vector<std::string> requests;
  // Owns the function cells whose raw pointers buildDefinitionCell returns. They must outlive the
  // graphs that refer to them, which holds because a test's cells are declared after its fixture
  // and so are destroyed first.
  std::vector<Cell> cells;

  // The request is logged before any decision, then "missing" gives null, a parameter gives an
  // argument cell carrying its index, and any other definition gets a new Int cell. Two requests
  // for the same function therefore yield two cells; nothing is looked up by name here.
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
  // Member order matters from here on: module points into program, g is declared in module,
  // checker takes the address of context, and builder refers to definitions and checker. Moving a
  // member above one it uses would hand out something not yet constructed.
  std::unique_ptr<ProgramDefinition> program = std::make_unique<ProgramDefinition>("main.fenu");
  NameContext& module = *program->localContext();
  FunctionDefinition* g = declared("g", {"x", "s"}, "( Int * String -> Int )");
  TypeCheckContext context;
  TypeChecker checker{&context, program.get()};
  FakeDefinitions definitions;
  GraphBuilderContext builder{definitions, checker, typeOf("( Int -> Int )")};

  // The body is just the constant 0, since these tests look at calls of the function and never
  // build its body. The type is set by hand from the text, not inferred.
  FunctionDefinition* declared(const char* name, std::vector<kvuStdString> parameters, const char* type) {
    FunctionDefinition* f = make::function(module, name, std::move(parameters), make::intConst(0));
    f->dataType() = typeOf(type);
    f->setTypeFlags(1);
    return f;
  }
  FunctionExp* callOf(FunctionDefinition* f, std::vector<ExpressionImp*> arguments) {
    FunctionExp* call = make::call(f->name().c_str(), std::move(arguments));
    // The definition is attached directly, so the call is resolved without a name lookup.
    call->setDefinition(f);
    return call;
  }
  // Each build stands for one definition's: the checker keeps the types of
  // nodes by address, and a tree freed since may share addresses with this one.
  Cell build(ExpressionImp& expression, const char* expected) {
    checker.reset();
    // A null result passes through as an empty Cell, which lets tests tell "no cell" from an
    // exception.
    return Cell(builder.buildCell(expression, typeOf(expected)));
  }
};

// Prints the cell as built, without evaluating it first; valueOf is the counterpart that
// evaluates. Strings come out in single quotes, so 'x' and x stay distinguishable.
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

  // The literal gives b before a while the expected type lists a first. The checks below find each
  // field through the built cell's recordNames, so they hold whatever position a field gets.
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
  // Only the function is requested; the two constants never reach the definition side. The type
  // text is the normalised print, without the padding inside the parentheses that the fixture's
  // source text has.
  ASSERT_EQ(f.definitions.requests, (std::vector<std::string>{"g : (Int * String -> Int)"}));
  EXPECT_EQ(shown(*subCellOf(*cell, 0)), "3");
  EXPECT_EQ(shown(*subCellOf(*cell, 1)), "'s'");
  // The function's cell comes after the arguments, so with two arguments it is sub-cell 2. It is
  // compared by payload with the cell the definitions handed out, not by address.
  EXPECT_EQ(subCellOf(*cell, 2)->payload(), f.definitions.cells.back()->payload());
}

// The name "missing" makes the definition side return null. For a called function the builder
// turns that into error 1302:1, whereas a list element without a cell only makes the list come
// back null.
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
    // The refusal comes from the constructor, before any expression is given. The fixture's own
    // builder was already made at a concrete type, so the empty request list below also shows that
    // constructing a builder asks for no definitions.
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
  // Two text pieces surround one embedded expression, so the second piece is empty because the
  // expression ends the statement.
  Tree query(new SqlFenuQueryDBExp({kvuStdString("select * from t where a = "), kvuStdString("")},
                                   {make::intConst(1)}, {}, true, make::at(1, 0)));
  try {
    f.builder.buildExpressionCell(*query, typeOf("Int"));
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 1513);
  }
}

// Two built-ins standing for a library's "parallel" and its function-valued
// variant, told apart by class.
class sopTestParallel final : public FENU_Libraries::sopUnaryInt<sopTestParallel> {
 public:
  static int64_t compute(EvCell* a) { return a[0].asInt(); }
};
// Computes the same as the plain variant on purpose: a test can only tell the two apart by
// dynamic_cast, so it proves which registration was picked and not what it returns.
class sopTestParallelFunction final : public FENU_Libraries::sopUnaryInt<sopTestParallelFunction> {
 public:
  static int64_t compute(EvCell* a) { return a[0].asInt(); }
};
class TestParallelLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Test Parallel"; }
};
// Both variants take an Int, but only the second is registered with a function as its result. The
// call in the tests is always written "parallel"; the builder has to arrive at the
// "__parallel_fnc_" entry by itself.
FENU_Evaluator::LowLevelLibrary* createTestParallelLibrary() {
  return FENU_Evaluator::createLibrary<TestParallelLibrary>([](FENU_Evaluator::LowLevelLibrary& library) {
    library.registerFunction<sopTestParallel>("parallel", typeOf("( Int -> Int )"), "test");
    library.registerFunction<sopTestParallelFunction>("__parallel_fnc_", typeOf("( Int -> ( Int -> Int ) )"),
                                                      "test");
  });
}

// The builder with the Core library in the active catalog, from which
// built-in calls, operators, if and switch take their cells.
struct CoreBuilderFixture : BuilderFixture {
  // As a member of the derived struct, this is constructed after the base's builder. The catalog
  // must therefore be consulted while a cell is built, not when the builder is created.
  fenu_test::ActiveContext core{
      {}, 0, {&FENU_Libraries::CoreSystemLibrary::create, &createTestParallelLibrary}};
  // Calls keep a raw pointer to their definition, so the definitions live here until the fixture
  // ends. Holding them by unique_ptr keeps their addresses stable when the vector grows.
  std::vector<std::unique_ptr<SystemFunctionNameDefinition>> builtins;

  FunctionExp* builtinCall(const char* name, const char* type, std::vector<ExpressionImp*> arguments) {
    builtins.push_back(std::make_unique<SystemFunctionNameDefinition>(name, typeOf(type)));
    FunctionExp* call = make::call(name, std::move(arguments));
    call->setDefinition(builtins.back().get());
    return call;
  }
};

// An operator node of the given function type over the operands.
template <class Node>
Node* typed(char op, const DataType& type, std::vector<ExpressionImp*> operands) {
  Node* node = make::operatorNode<Node>(op, std::move(operands));
  // The node is given a local copy, so the caller's const type stays usable for further nodes, as
  // in the long sum below, which shares one parsed type among all its operators.
  DataType t = type;
  node->setDataType(t);
  return node;
}
template <class Node>
Node* typed(char op, const char* type, std::vector<ExpressionImp*> operands) {
  return typed<Node>(op, typeOf(type), std::move(operands));
}

// evaluateToNew returns a cell the caller must release, so it is wrapped in a Cell before
// printing.
std::string valueOf(EvCell& cell) {
  Cell value(cell.evaluateToNew());
  return shown(*value);
}

// Operators are given by their one-character node code, which differs from the source spelling for
// some: L is <=, = is == and A is &&. The nested case checks operand order as well: -2 * (10 - 3)
// = -14, while swapped inner operands would give 14.
TEST(GraphBuilderExpressions, OperatorsAreTheCatalogsBuiltInsOfTheirWrittenForm) {
  CoreBuilderFixture f;
  struct Case {
    const char* what;
    ExpressionImp* expression;
    const char* expected;
    const char* value;
  } cases[] = {
      {"+", typed<BinaryOpExp>('+', "( Int * Int -> Int )", {make::intConst(2), make::intConst(3)}), "Int", "5"},
      {"<= (code L)", typed<BinaryOpExp>('L', "( Int * Int -> Bool )", {make::intConst(3), make::intConst(3)}),
       "Bool", "true"},
      {"== (code =)", typed<BinaryOpExp>('=', "( Int * Int -> Bool )", {make::intConst(3), make::intConst(4)}),
       "Bool", "false"},
      {"&& (code A)", typed<BinaryOpExp>('A', "( Bool * Bool -> Bool )", {new BoolConstExp(true),
                                                                          new BoolConstExp(false)}),
       "Bool", "false"},
      {"prefix -", typed<UnaryOpExp>('-', "( Int -> Int )", {make::intConst(5)}), "Int", "-5"},
      {"nested", typed<BinaryOpExp>('*', "( Int * Int -> Int )",
                                    {typed<UnaryOpExp>('-', "( Int -> Int )", {make::intConst(2)}),
                                     typed<BinaryOpExp>('-', "( Int * Int -> Int )",
                                                        {make::intConst(10), make::intConst(3)})}),
       "Int", "-14"},
  };
  for (const Case& c : cases) {
    Tree tree(c.expression);
    Cell cell = f.build(*tree, c.expected);
    ASSERT_NE(cell, nullptr) << c.what;
    EXPECT_EQ(valueOf(*cell), c.value) << c.what;
  }
}

TEST(GraphBuilderExpressions, IfEvaluatesOnlyTheChosenBranch) {
  CoreBuilderFixture f;
  for (const bool condition : {true, false}) {
    // if c then 1 else 10 / 0: the else-branch would fail if evaluated.
    Tree tree(typed<TernaryOpExp>(
        '?', "( Bool * Int * Int -> Int )",
        {typed<BinaryOpExp>('<', "( Int * Int -> Bool )", {make::intConst(condition ? 1 : 2), make::intConst(2)}),
         make::intConst(1),
         typed<BinaryOpExp>('/', "( Int * Int -> Int )", {make::intConst(10), make::intConst(condition ? 0 : 5)})}));
    Cell cell = f.build(*tree, "Int");
    ASSERT_NE(cell, nullptr);
    // When true, 1 < 2 picks 1 and the division by 0 stays untouched. When false, 2 < 2 fails and
    // 10 / 5 gives 2.
    EXPECT_EQ(cell->asInt(), condition ? 1 : 2);
  }
}

TEST(GraphBuilderExpressions, BuiltInCallsTakeTheFunctionValuedVariantWhenTheResultIsAFunction) {
  CoreBuilderFixture f;
  Tree plain(f.builtinCall("parallel", "( Int -> Int )", {make::intConst(4)}));
  Cell cell = f.build(*plain, "Int");
  ASSERT_NE(dynamic_cast<sopTestParallel*>(cell.get()), nullptr);
  EXPECT_EQ(cell->asInt(), 4);

  // Same name and argument as the plain call; only the declared result type differs, and that
  // alone must select the other class.
  Tree function(f.builtinCall("parallel", "( Int -> ( Int -> Int ) )", {make::intConst(4)}));
  cell = f.build(*function, "( Int -> Int )");
  EXPECT_NE(dynamic_cast<sopTestParallelFunction*>(cell.get()), nullptr);

  Tree power(f.builtinCall("pow", "( Float * Float -> Float )", {new FloatConstExp(2), new FloatConstExp(3)}));
  cell = f.build(*power, "Float");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->asFloat(), 8.0);

  // A catalog cell with fewer arguments than the call is refused, never
  // filled past its block.
  Tree tooMany(f.builtinCall("pow", "( Float * Float * Float -> Float )",
                             {new FloatConstExp(2), new FloatConstExp(3), new FloatConstExp(4)}));
  EXPECT_THROW(f.build(*tooMany, "Float"), kvu::Exception);
}

TEST(GraphBuilderExpressions, TheRecordSelectorFixesTheFieldName) {
  CoreBuilderFixture f;
  Tree tree(new RecordSelectorExp(make::recordOf({{"a", make::stringConst("x")}, {"b", make::intConst(2)}}),
                                  kvuStdString("a"), make::at(1, 0)));
  Cell cell = f.build(*tree, "String");
  ASSERT_NE(cell, nullptr);
  // The field name is sub-cell 1, after the record, and is already a string constant in the built
  // graph, so no evaluation is needed to read it.
  auto* name = dynamic_cast<FENU_Evaluator::EvStringCell*>(subCellOf(*cell, 1));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(shown(*name), "'a'");
  EXPECT_EQ(valueOf(*cell), "'x'");
}

TEST(GraphBuilderExpressions, ListAndArrayLiteralsAndNil) {
  CoreBuilderFixture f;
  FunctionDefinition* k = f.declared("k", {}, "Int");
  NameRefExp* name = make::nameRef("k");
  name->setDefinition(k);
  Tree constants(make::listOf({make::intConst(1), make::intConst(2), make::intConst(3)}));
  Tree mixed(make::listOf({make::intConst(1), name}));
  Tree array(make::listOf<ArrayExp>({make::intConst(1), make::intConst(2), make::intConst(3)}));
  Tree nil(new NilConstExp());

  Cell cell = f.build(*constants, "List[Int]");
  auto* list = dynamic_cast<FENU_Evaluator::EvListCell*>(cell.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->length(), 3u);
  // All three elements are constants, so the list holds finished values. In the mixed list below,
  // the name k makes the first node report false even though its own element is the constant 1.
  EXPECT_TRUE(list->first()->holdsValues());
  EXPECT_EQ(valueOf(*cell), "[1, 2, 3]");

  cell = f.build(*mixed, "List[Int]");
  list = dynamic_cast<FENU_Evaluator::EvListCell*>(cell.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->length(), 2u);
  EXPECT_FALSE(list->first()->holdsValues());

  cell = f.build(*array, "Array[Int]");
  auto* built = dynamic_cast<FENU_Evaluator::EvArrayCell_Cell*>(cell.get());
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->arrayData()->count(), 3u);

  cell = f.build(*nil, "List[Int]");
  EXPECT_NE(dynamic_cast<FENU_Evaluator::EvNilCell*>(cell.get()), nullptr);

  // An element without cell: no list, and the elements built are released.
  FunctionDefinition* missing = f.declared("missing", {}, "Int");
  NameRefExp* absent = make::nameRef("missing");
  absent->setDefinition(missing);
  Tree incomplete(make::listOf({make::intConst(1), absent}));
  EXPECT_EQ(f.build(*incomplete, "List[Int]"), nullptr);
}

// The groups are [1] and [2, 3], so three results are needed, the last being the default. Selector
// 1 gives 10, 3 matches the second group and gives 20, and 7 matches none and gives 30.
TEST(GraphBuilderExpressions, ASwitchNeedsOneResultMoreThanCaseGroups) {
  CoreBuilderFixture f;
  auto switchOf = [](int64_t selector, std::vector<ExpressionImp*> results) {
    SwitchExp* node = make::switchOf(make::intConst(selector),
                                     {make::listOf({make::intConst(1)}),
                                      make::listOf({make::intConst(2), make::intConst(3)})},
                                     std::move(results));
    DataType t = typeOf("( Int * List[List[Int]] * List[Int] -> Int )");
    node->setDataType(t);
    return node;
  };
  for (const auto& [selector, value] : {std::pair{1, 10}, {3, 20}, {7, 30}}) {
    Tree tree(switchOf(selector, {make::intConst(10), make::intConst(20), make::intConst(30)}));
    Cell cell = f.build(*tree, "Int");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->asInt(), value) << selector;
  }

  // Selector 1 would find its result even here, yet the build itself throws: the counts are
  // compared before anything is evaluated.
  Tree twoResults(switchOf(1, {make::intConst(10), make::intConst(20)}));
  try {
    f.build(*twoResults, "Int");
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 11);
    EXPECT_EQ(e.subCode, 22);
  }
}

TEST(GraphBuilderExpressions, AQueryBecomesAQueryCellOverItsText) {
  BuilderFixture f;
  Tree query(new SqlQueryDBExp({kvuStdString("p")}, false, make::at(1, 0)));
  static_cast<SqlQueryDBExp&>(*query).sqlTexts().push_back(kvuStdString("select a from t where b = :p"));
  Cell cell(f.builder.buildExpressionCell(*query, typeOf("List[Map[String][String]]")));
  auto* built = dynamic_cast<FENU_Evaluator::EvQueryCell*>(cell.get());
  ASSERT_NE(built, nullptr);
  kvu::kvuStdString text;
  built->data()->sourceSqlText(text);
  EXPECT_EQ(text.str(), "select a from t where b = :_a1");  // the parameter, numbered
}

TEST(GraphBuilderExpressions, AHundredThousandTermSumBuildsOnASmallStack) {
  constexpr int kTerms = 100000;
  // A failed ASSERT inside the lambda only leaves the lambda, so this flag is what proves that the
  // body ran to its end.
  bool done = false;
  ASSERT_TRUE(fenu_test::onSmallStackThread([&] {
    CoreBuilderFixture f;
    const DataType plus = typeOf("( Int * Int -> Int )");
    ExpressionImp* sum = make::intConst(1);
    // Each step makes the sum so far the first operand, giving 99,999 operators nested to the left
    // over 100,000 ones.
    for (int i = 1; i < kTerms; ++i) sum = typed<BinaryOpExp>('+', plus, {sum, make::intConst(1)});
    Tree tree(sum);
    // The chain of first operands is built in a loop, not a stack level a term.
    const ogm::ExtendableStack& stack = ogm::ExtendableStack::initThread();
    const uint64_t entered = stack.counters().entered;
    Cell cell = f.build(*tree, "Int");
    EXPECT_EQ(stack.counters().entered, entered);
    ASSERT_NE(cell, nullptr);
    // Evaluating the sum must also get by on the small stack, and each term adds one, so the value
    // equals the number of terms.
    EXPECT_EQ(cell->asInt(), kTerms);
    done = true;
  }));
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace FENU_Interpreter
