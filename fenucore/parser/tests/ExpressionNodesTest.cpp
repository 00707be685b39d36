// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/tests/DeepTrees.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/ShapeTypes.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser {
namespace {

using namespace testing;
using FENU_DataTypes::ParseDataType;

std::string typeText(ExpressionImp& node) { return node.dataType()->GetText().str(); }

// One row of expected answers. make must give a new heap node on each call, because the loop puts
// the result in a unique_ptr that deletes it.
struct NodeCase {
  const char* name;
  std::function<ExpressionImp*()> make;
  const char* type;  // the announced type's text
  // The value -1 does not mean empty: the List and Array rows hold entries and still answer -1,
  // while the empty tuple answers 0.
  int count;         // subExpressionCount
  bool hasEntries;   // subExpressions not null
  bool constant;
  bool dbQuery;
  bool refersToParameter;
  bool hasPosition;
};

// A bound reference to a parameter, so that refersToParameter has something
// to find.
struct ParameterFixture {
  // Must outlive the references made by ref(), which are given its address. In the table test each
  // node is gone at the end of its loop pass, before the fixture.
  ParameterDefinition x{"x", 1, at(1, 0)};
  NameRefExp* ref() {
    NameRefExp* node = nameRef("x");
    node->setDefinition(&x);
    return node;
  }
};

TEST(ExpressionNodes, EveryClassAnswersItsTable) {
  ParameterFixture p;
  DataType intType(ParseDataType("(Int -> Int)"));
  // In the closure and application rows '1 is the result and the arguments count from '2. Applying
  // f to two arguments gives "('2 * '3 * ('2 * '3 -> '1) -> '1)": both arguments, then the
  // function itself as third operand, hence the count 3. A null in a closure is an open place and
  // still counts, so {1, null} answers 2. refersToParameter is found through the children: the
  // closure holding p.ref() answers true, the one holding 1 answers false.
  const NodeCase cases[] = {
      {"Bool", [] { return new BoolConstExp(true); }, "Bool", -1, false, true, false, false, false},
      {"Int", [] { return intConst(7); }, "Int", -1, false, true, false, false, false},
      {"Float", [] { return new FloatConstExp(1.5); }, "Float", -1, false, true, false, false, false},
      {"String", [] { return stringConst("s"); }, "String", -1, false, true, false, false, false},
      {"Nil", [] { return new NilConstExp(); }, "List['1]", -1, false, true, false, false, false},
      {"SqlCommand", [] { return new SqlCommandDBExp("DELETE"); }, "Bool", -1, false, false, false, false, false},
      {"BoundRef", [&] { return p.ref(); }, "Undefined", -1, false, false, false, true, true},
      {"List", [&] { return listOf({intConst(1), p.ref()}); }, "List['1]", -1, false, false, false, true, true},
      {"Array", [&] { return listOf<ArrayExp>({p.ref()}); }, "Array['1]", -1, false, false, false, true, true},
      {"Tuple", [&] { return listOf<TupleExp>({intConst(1), p.ref()}); }, "Tuple['1, '2]", 2, true, false, false,
       true, true},
      {"EmptyTuple", [] { return listOf<TupleExp>({}); }, "Undefined", 0, false, false, false, false, true},
      {"Record", [&] { return recordOf({{"a", p.ref()}, {"b", intConst(2)}}); }, "Record[a:'1, b:'2]", 2, false,
       false, false, true, true},
      {"Closure", [&] { ExpressionImp* a[] = {intConst(1), nullptr}; return new ClosureExp(2, a, at(1, 0)); },
       "('2 * '3 -> '1)", 2, true, false, false, false, true},
      {"ClosureOfParameter", [&] { ExpressionImp* a[] = {nullptr, p.ref()}; return new ClosureExp(2, a, at(1, 0)); },
       "('2 * '3 -> '1)", 2, true, false, false, true, true},
      {"Application", [] { return application(nameRef("f"), {intConst(1), intConst(2)}); },
       "('2 * '3 * ('2 * '3 -> '1) -> '1)", 3, true, false, false, false, true},
      {"Binary", [&] { return operatorNode<BinaryOpExp>('+', {intConst(1), p.ref()}); }, "Undefined", 2, true, false,
       false, true, true},
      {"Unary", [&] { DataType t = intType; return new UnaryOpExp(1, '-', t, at(1, 0)); }, "(Int -> Int)", 1, true,
       false, false, false, true},
      {"Query", [] { return new SqlQueryDBExp({"a", "b"}, false, at(1, 0)); }, "Undefined", -1, true, false, true,
       false, true},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ExpressionImp> node(c.make());
    EXPECT_EQ(typeText(*node), c.type);
    EXPECT_EQ(node->subExpressionCount(), c.count);
    EXPECT_EQ(node->subExpressions() != nullptr, c.hasEntries);
    EXPECT_EQ(node->isConstant(), c.constant);
    EXPECT_EQ(node->isDbQuery(), c.dbQuery);
    EXPECT_EQ(node->refersToParameter(), c.refersToParameter);
    EXPECT_EQ(node->sourcePosition() != nullptr, c.hasPosition);
    if (c.name != std::string("BoundRef")) {
      EXPECT_EQ(node->typeFlags(), 1);
    }
  }
}

// Asking an unbound name for its type or flags throws and does not give Undefined. The code tells
// what was asked (1503 type, 1502 flags), the sub-code who was asked (2 name, 1 function).
TEST(ExpressionNodes, UnboundReferencesAndArgumentsRefuseTheirTypes) {
  NameRefExp name("n", at(2, 3));
  std::unique_ptr<FunctionExp> function(call("f", {}));
  ArgumentExp argument(1);
  struct Case {
    const char* what;
    std::function<void()> ask;
    int code;
    int subCode;
  } cases[] = {
      {"name type", [&] { name.dataType(); }, 1503, 2},
      {"name flags", [&] { name.typeFlags(); }, 1502, 2},
      {"function type", [&] { function->dataType(); }, 1503, 1},
      {"function flags", [&] { function->typeFlags(); }, 1502, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.ask();
      ADD_FAILURE() << "no exception";
    } catch (const NameException& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.subCode, c.subCode);
    }
  }
  EXPECT_FALSE(name.refersToParameter());
  EXPECT_FALSE(function->refersToParameter());
  EXPECT_STREQ(NameException(3, 2).what(), "Can not read the type of unbound function name! [err 1503:2]");

  // The argument's error is logged and thrown as a plain kvu::Exception.
  try {
    // The NameException handler has to stand before the general one, which would otherwise also
    // take a NameException derived from kvu::Exception and hide the wrong class.
    argument.dataType();
    ADD_FAILURE() << "no exception";
  } catch (const NameException&) {
    ADD_FAILURE() << "thrown as a NameException";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 1512);
    EXPECT_STREQ(e.what(), "Can not typecheck the general expression! [err 1512]");
  }
  EXPECT_TRUE(argument.refersToParameter());
}

// Up to two entries are held in the node, more in a pool block up to eight,
// beyond that on the heap: each border, both ways of filling a node.
TEST(ExpressionNodes, EntriesKeepTheirOrderAcrossEveryStorage) {
  // push() adds one entry at a time and has to carry the earlier ones across each border: for n =
  // 9 the third push leaves the node and the ninth leaves the pool block. The closure gets its
  // whole count at once.
  for (const int n : {0, 1, 2, 3, 4, 5, 8, 9, 17, 300}) {
    SCOPED_TRACE(n);
    std::vector<ExpressionImp*> made;
    std::unique_ptr<ListExp> pushed(new ListExp(at(1, 0)));
    for (int i = 0; i < n; ++i) {
      made.push_back(intConst(i));
      pushed->push(made.back());
    }
    EXPECT_EQ(std::vector<ExpressionImp*>(pushed->entries().begin(), pushed->entries().end()), made);

    std::vector<ExpressionImp*> arguments;
    for (int i = 0; i < n; ++i) arguments.push_back(intConst(i));
    std::unique_ptr<ClosureExp> closure(new ClosureExp(n, arguments.data(), at(1, 0)));
    ASSERT_EQ(closure->subExpressionCount(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(closure->subExpressions()[i], arguments[static_cast<std::size_t>(i)]);
    if (n > 0) {
      // Has to follow the comparison above: from here on the last pointer in arguments refers to a
      // deleted node and must not be read.
      closure->setSubExpression(n - 1, intConst(-1));  // the old entry deleted
      EXPECT_EQ(static_cast<IntConstExp*>(closure->entries().back())->value(), -1);
    }
    // Index n is one past the end. The closure throws without taking the node, so beyond stays its
    // owner and deletes it.
    std::unique_ptr<IntConstExp> beyond(intConst(0));
    EXPECT_THROW(closure->setSubExpression(n, beyond.get()), std::out_of_range);
  }
}

// The entries of f(1, 2) are 1, 2, f. The type is compared by address, because the node hands out
// the shared type object for two arguments and not one of its own.
TEST(ExpressionNodes, ApplicationPutsTheFunctionLast) {
  NameRefExp* f = nameRef("f");
  std::unique_ptr<ApplicationExp> node(application(f, {intConst(1), intConst(2)}));
  ASSERT_EQ(node->subExpressionCount(), 3);
  EXPECT_EQ(node->subExpressions()[2], f);
  EXPECT_EQ(&node->dataType(), &FENU_DataTypes::SharedFunctionApplicationType(2));
}

// Supplied arguments become entries, followed by the function, so three places with one argument
// give two entries. In the type the places are '2, '3 and '4: the node takes b as '3 and the
// function "('2 * '3 * '4 -> '1)", and gives a function of the open places, "('2 * '4 -> '1)".
TEST(ExpressionNodes, PartialApplicationWithHolesAroundOneArgument) {
  // f(_, b, _)
  NameRefExp* f = nameRef("f");
  NameRefExp* b = nameRef("b");
  std::vector<ExpressionImp*> places{nullptr, b, nullptr};
  std::unique_ptr<PartialApplicationExp> node(makePartialApplication(f, places, at(4, 2)));
  EXPECT_EQ(node->placeCount(), 3);
  EXPECT_EQ(node->suppliedPlaces(), (std::vector<bool>{false, true, false}));
  ASSERT_EQ(node->subExpressionCount(), 2);
  EXPECT_EQ(node->subExpressions()[0], b);
  EXPECT_EQ(node->subExpressions()[1], f);
  EXPECT_EQ(typeText(*node), "('3 * ('2 * '3 * '4 -> '1) -> ('2 * '4 -> '1))");
  EXPECT_EQ(node->sourcePosition()->line, 4);
}

TEST(ExpressionNodes, NodesBeyondTheTablesAnnounceUndefined) {
  std::vector<ExpressionImp*> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back(intConst(i));
  std::unique_ptr<ClosureExp> closure(new ClosureExp(17, seventeen.data(), at(1, 0)));
  EXPECT_EQ(typeText(*closure), "Undefined");

  std::vector<ExpressionImp*> arguments;
  for (int i = 0; i < 17; ++i) arguments.push_back(intConst(i));
  std::unique_ptr<ApplicationExp> applied(application(nameRef("f"), arguments));
  EXPECT_EQ(typeText(*applied), "Undefined");

  // Sixteen holes and one argument: the number of places decides about the type, not the number of
  // supplied arguments. The entries are still that argument and the function.
  std::vector<ExpressionImp*> places(17, nullptr);
  places[3] = intConst(3);
  std::unique_ptr<PartialApplicationExp> partial(makePartialApplication(nameRef("f"), places, at(1, 0)));
  EXPECT_EQ(typeText(*partial), "Undefined");
  EXPECT_EQ(partial->subExpressionCount(), 2);
}

// Type variables are numbered along the sorted field names, while entries stay as written. With b
// = x and a = y the type is "Record[a:'1, b:'2]", so '1 belongs to entries()[1]; pairing variables
// with entries by position would mix them up.
TEST(ExpressionNodes, RecordFieldsAreTypedInNameOrderAndRetypedAfterAnAddition) {
  NameRefExp* x = nameRef("x");
  NameRefExp* y = nameRef("y");
  std::unique_ptr<RecordExp> record(recordOf({{"b", x}, {"a", y}}));
  EXPECT_EQ(typeText(*record), "Record[a:'1, b:'2]");
  EXPECT_EQ(std::vector<ExpressionImp*>(record->entries().begin(), record->entries().end()),
            (std::vector<ExpressionImp*>{x, y}));  // written order
  const FENU_DataTypes::DataTypeImp* first = record->dataType().Get();
  EXPECT_EQ(record->dataType().Get(), first);  // kept

  IntConstExp* repeated = intConst(1);
  // A name already present is refused: the record keeps y and does not take the new node, so the
  // caller still owns it and has to delete it.
  EXPECT_FALSE(record->addField("a", repeated));
  delete repeated;
  EXPECT_EQ(record->subExpressionCount(), 2);
  EXPECT_EQ(record->fields().at("a"), y);

  // An accepted field must discard the kept type, or the record would go on announcing its two old
  // fields.
  EXPECT_TRUE(record->addField("c", intConst(3)));
  EXPECT_EQ(typeText(*record), "Record[a:'1, b:'2, c:'3]");
}

TEST(ExpressionNodes, TuplesBeyondSixteenElementsMakeTheirOwnType) {
  std::unique_ptr<TupleExp> small(listOf<TupleExp>({intConst(1), intConst(2)}));
  EXPECT_EQ(&small->dataType(), &FENU_DataTypes::SharedPolymorphicTupleType(2));

  std::unique_ptr<TupleExp> tuple(listOf<TupleExp>({}));
  for (int i = 0; i < 17; ++i) tuple->push(intConst(i));
  const DataType& type = tuple->dataType();
  EXPECT_EQ(type->GetTupleSize(), 17);
  EXPECT_EQ(type->GetText().str().rfind("Tuple['1, '2,", 0), 0u);
  EXPECT_EQ(&tuple->dataType(), &type);
  tuple->push(intConst(17));
  EXPECT_EQ(tuple->dataType()->GetTupleSize(), 18);
}

// The variable '1 is the type of the value selected or put in. For an update along {"a", "b"} it
// stands at field b inside field a, and the result has the same type as the record operand. The
// path is no entry, so the count is 2: the record and the new value.
TEST(ExpressionNodes, SelectorsAreTypedAlongTheirPaths) {
  std::unique_ptr<RecordSelectorExp> select(new RecordSelectorExp(nameRef("r"), kvuStdString("f"), at(1, 0)));
  EXPECT_EQ(typeText(*select), "(RecordX[f:'1]['2] -> '1)");
  EXPECT_EQ(select->op(), 0);
  EXPECT_EQ(select->subExpressionCount(), 1);

  std::unique_ptr<RecordUpdateSelectorExp> update(
      new RecordUpdateSelectorExp(nameRef("r"), {"a", "b"}, intConst(1), at(1, 0)));
  EXPECT_EQ(typeText(*update),
            "(RecordX[a:RecordX[b:'1]['3]]['2] * '1 -> RecordX[a:RecordX[b:'1]['3]]['2])");
  EXPECT_EQ(update->subExpressionCount(), 2);

  // Tuple positions count from 1: the path {2, 1} puts '1 at the first place of the tuple that is
  // the second element of t.
  std::unique_ptr<TupleUpdateSelectorExp> tupleUpdate(
      new TupleUpdateSelectorExp(nameRef("t"), {2, 1}, intConst(1), at(1, 0)));
  EXPECT_EQ(typeText(*tupleUpdate),
            "(TupleX['4, TupleX['1]['3]]['6] * '1 -> TupleX['4, TupleX['1]['3]]['6])");

  // 0 is no position. Undefined then replaces the tuple type, as operand and as result, and
  // nothing is thrown.
  std::unique_ptr<TupleUpdateSelectorExp> badPath(
      new TupleUpdateSelectorExp(nameRef("t"), {0}, intConst(1), at(1, 0)));
  EXPECT_EQ(typeText(*badPath), "(Undefined * '1 -> Undefined)");
}

TEST(ExpressionNodes, QueriesHoldOneReferencePerParameterAndResolveOnce) {
  TestParserEngine engine;
  // With false as the second argument the engine is not asked: the rows get the type
  // List[Map[String][String]] and queryQuestions stays 0.
  std::unique_ptr<SqlQueryDBExp> untyped(new SqlQueryDBExp({"a", "b"}, false, at(3, 1)));
  untyped->sqlTexts() = {"SELECT 1"};
  const auto& entries = untyped->entries();
  // Two null entries come first, then one reference per parameter in order, so "b", the second
  // one, is at index 3. Code that reads the entries has to expect the nulls.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], nullptr);
  EXPECT_EQ(entries[1], nullptr);
  EXPECT_EQ(static_cast<NameRefExp*>(entries[3])->name().str(), "b");
  EXPECT_FALSE(untyped->refersToParameter());
  untyped->resolveResultType(engine);
  EXPECT_EQ(typeText(*untyped), "List[Map[String][String]]");
  EXPECT_EQ(engine.queryQuestions, 0);

  std::unique_ptr<SqlQueryDBExp> typed(new SqlQueryDBExp({"a"}, true, at(3, 1)));
  typed->sqlTexts() = {"SELECT x FROM t WHERE y = :a"};
  engine.queryAnswer = true;
  engine.queryAnswerType.assign(ParseDataType("(Int -> List[Record[x:String]])"));
  typed->resolveResultType(engine);
  typed->resolveResultType(engine);
  EXPECT_EQ(engine.queryQuestions, 1);
  EXPECT_EQ(engine.askedSql.str(), "SELECT x FROM t WHERE y = :a");
  EXPECT_EQ(engine.askedParameterNames, (std::vector<kvuStdString>{"a"}));
  EXPECT_EQ(typeText(*typed), "List[Record[x:String]]");
  EXPECT_EQ(typed->queryFunctionType()->GetText().str(), "(Int -> List[Record[x:String]])");

  // A refused typing, and an answer that is no function type, fall back to
  // the untyped rows.
  for (bool answer : {false, true}) {
    // Both passes prepare the type Int. In the first the refusal alone must keep it from being
    // used; in the second it is accepted but has no result side to take.
    engine.queryAnswer = answer;
    engine.queryAnswerType.assign(ParseDataType("Int"));
    std::unique_ptr<SqlQueryDBExp> query(new SqlQueryDBExp({}, true, at(1, 0)));
    query->resolveResultType(engine);
    EXPECT_EQ(typeText(*query), "List[Map[String][String]]");
    EXPECT_EQ(query->queryFunctionType()->GetText().str(), "Undefined");
  }
}

TEST(ExpressionNodes, PositionText) {
  std::unique_ptr<NameRefExp> placed(nameRef("x", at(3, 14)));
  std::unique_ptr<NameRefExp> unplaced(nameRef("x", at(0, 5)));
  EXPECT_EQ(positionText(*placed).str(), "[Line:3:14]");
  EXPECT_EQ(positionText(*unplaced).str(), "");
  EXPECT_EQ(positionText(IntConstExp(1)).str(), "");
}

// Records the classes a walk meets, in order.
class CountingVisitor : public DefaultExpressionVisitor_Full {
 public:
  // The defaults do not descend, so this override has to walk on itself. The call stands last:
  // with nothing left to do after it the optimised build can make it a tail call, while work added
  // behind it would need a stack frame for each level.
  void visitCompositeExp(CompositeExp& e) override {
    ++composites;
    e.visitSubExpressions(*this);
  }
  void visitConstantExp(ConstantExp&) override { ++constants; }
  long composites = 0;
  long constants = 0;
};

TEST(ExpressionNodes, DeepOperatorChainIsWalkedAndDeletedOnASmallStack) {
  // One constant per level and the innermost 0 make kDepth + 1 constants for kDepth operators.
  // Building is a plain loop, but walking, searching and deleting with a frame per level would
  // need 100000 frames on the small stack.
  constexpr long kDepth = 100000;
  long composites = 0;
  long constants = 0;
  bool refers = true;
  // Locals are captured by reference and read right after the call, so the lambda must have
  // finished when onSmallStackThread returns.
  onSmallStackThread([&] {
    // a + (a + (a + ...)): each level's right operand is the next level.
    ExpressionImp* chain = intConst(0);
    for (long i = 0; i < kDepth; ++i) chain = binary('+', intConst(i), chain);
    CountingVisitor visitor;
    chain->accept(visitor);
    composites = visitor.composites;
    constants = visitor.constants;
    refers = chain->refersToParameter();
    deleteExpression(chain);
  });
  EXPECT_EQ(composites, kDepth);
  EXPECT_EQ(constants, kDepth + 1);
  EXPECT_FALSE(refers);
}

}  // namespace
}  // namespace FENU_Parser

namespace FENU_Parser {
namespace {

using namespace testing;

// After building (and the first dataType of the lazily typed nodes), a tree
// is only read: several threads walk it and read and copy every node's
// type at once, which also makes the shared shape types on first use.
TEST(ExpressionNodesThreaded, ABuiltTreeIsReadByManyThreadsAtOnce) {
  std::vector<ExpressionImp*> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back(intConst(i));
  TupleExp* bigTuple = listOf<TupleExp>(seventeen);
  RecordExp* record = recordOf({{"b", intConst(1)}, {"a", stringConst("x")}});
  std::unique_ptr<ExpressionImp> tree(listOf(
      {bigTuple, record, application(nameRef("f"), {intConst(1)}), listOf<TupleExp>({intConst(1), intConst(2)}),
       new RecordSelectorExp(nameRef("r"), kvuStdString("f"), at(1, 0)), new NilConstExp()}));
  // These two nodes make and store their type on first request. Leaving that to the readers would
  // let several threads write to the same node at once, a data race.
  bigTuple->dataType();
  record->dataType();

  // Reads every node's type and copies it (a copy of a polymorphic type is
  // the reader's own clone).
  class TypeReader : public DefaultExpressionVisitor_Full {
   public:
    void visitExpressionImp(ExpressionImp& e) override {
      DataType copy = e.dataType();
      texts += copy->GetText().length();
    }
    void visitCompositeExp(CompositeExp& e) override {
      e.visitSubExpressions(*this);
      // Plain lists are left out. A tuple is a list as well, so the second cast is needed to let
      // it back in.
      if (dynamic_cast<ListExp*>(&e) == nullptr || dynamic_cast<TupleExp*>(&e) != nullptr) visitExpressionImp(e);
    }
    // The names r and f are unbound, so reading their type would throw, and an exception that
    // leaves a std::thread function ends the program.
    void visitNameRefExp(NameRefExp&) override {}
    std::size_t texts = 0;
  };
  std::vector<std::size_t> lengths(4);
  std::vector<std::thread> readers;
  // Each thread gets its own t by value and writes only lengths[t], so no lock is needed as long
  // as the vector is not resized.
  for (std::size_t t = 0; t < lengths.size(); ++t)
    readers.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        TypeReader reader;
        tree->accept(reader);
        lengths[t] = reader.texts;
      }
    });
  for (std::thread& reader : readers) reader.join();
  for (std::size_t length : lengths) EXPECT_EQ(length, lengths.front());
  EXPECT_GT(lengths.front(), 0u);
}

}  // namespace
}  // namespace FENU_Parser
