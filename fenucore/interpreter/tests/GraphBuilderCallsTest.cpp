/*
 * Checks the functions that make call cells one at a time, without loading a program. The first
 * half reads the class name of a made cell to see which call kind and stack policy were chosen,
 * and finds the largest arity accepted. The second half lays out argument cells by hand, has them
 * moved to their places for a partial application, and reads the result back as short codes. Cells
 * returned by the factory functions belong to the test and are given back with releaseAndFree.
 */
#include "fenucore/interpreter/GraphBuilderCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "fenucore/evaluator/CellClassName.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/util/Exception.h"

namespace FENU_Interpreter {
namespace {

using FENU_Evaluator::EvCell;

// typeid on a reference gives the class the object really has, not EvCell, which is what makes the
// choice of the factory visible.
std::string className(EvCell& cell) {
  return FENU_Evaluator::formatCellClassName(FENU_Evaluator::demangledTypeName(typeid(cell).name()));
}

// The class of the call cell of arity 2, released again.
std::string callClass(CallCellKind kind, uint16_t options) {
  const FENU_Evaluator::EvIntegerCell body(7);
  EvCell* cell = newCallCell(kind, body, 2, options);
  std::string name = className(*cell);
  EvCell::releaseAndFree(cell);
  return name;
}

// The two options act independently: one turns a tail call into a plain call, the other selects
// the stack policy. With both set, TailCall becomes EvFunctionCell with StackSaverOn. A Dynamic
// call keeps its class under kOptionNoTailCalls.
TEST(GraphBuilderCalls, CallCellsFollowTheTailCallAndStackSaverOptions) {
  // The closing bracket belongs to the outer class, so each expected name is a cell class with its
  // arity followed by one of these endings.
  const std::string off = "FENU_Evaluator::StackPolicy_StackSaverOff>";
  const std::string on = "FENU_Evaluator::StackPolicy_StackSaverOn>";
  struct Case {
    CallCellKind kind;
    uint16_t options;
    std::string expected;
  } cases[] = {
      {CallCellKind::Plain, 0, "class FENU_Evaluator::EvFunctionCell<2,class " + off},
      {CallCellKind::TailCall, 0, "class FENU_Evaluator::EvTailCallFunctionCell<2,class " + off},
      {CallCellKind::TailCall, kOptionNoTailCalls, "class FENU_Evaluator::EvFunctionCell<2,class " + off},
      {CallCellKind::TailCall, kOptionStackSaver, "class FENU_Evaluator::EvTailCallFunctionCell<2,class " + on},
      {CallCellKind::Plain, kOptionStackSaver, "class FENU_Evaluator::EvFunctionCell<2,class " + on},
      {CallCellKind::TailCall, kOptionNoTailCalls | kOptionStackSaver,
       "class FENU_Evaluator::EvFunctionCell<2,class " + on},
      {CallCellKind::Dynamic, kOptionNoTailCalls, "class FENU_Evaluator::EvDynamicFunctionCell<2,class " + off},
      {CallCellKind::Dynamic, kOptionStackSaver, "class FENU_Evaluator::EvDynamicFunctionCell<2,class " + on},
  };
  for (const Case& c : cases) EXPECT_EQ(callClass(c.kind, c.options), c.expected) << c.options;

  EvCell* application = newApplicationCell(3, kOptionStackSaver);
  EXPECT_EQ(className(*application), "class FENU_Evaluator::EvDynamicFunctionCell<3,class " + on);
  EvCell::releaseAndFree(application);
  EvCell* partial = newPartialApplicationShell(3, 0);
  EXPECT_EQ(className(*partial), "class FENU_Evaluator::EvPartialApplicationCell<3,class " + off);
  EvCell::releaseAndFree(partial);
}

// 16 is tried first and must succeed, so the refusals at 17 show the exact limit. Each factory
// names its own kind of call in the message.
TEST(GraphBuilderCalls, ArityAbove16IsRefusedWithAClearError) {
  const FENU_Evaluator::EvIntegerCell body(7);
  EvCell* largest = newCallCell(CallCellKind::Plain, body, 16, 0);
  EvCell::releaseAndFree(largest);
  largest = newPartialApplicationShell(16, 0);
  EvCell::releaseAndFree(largest);

  auto message = [](auto make) -> std::string {
    try {
      make();
    } catch (const kvu::Exception& e) {
      return e.what();
    }
    // Returned when nothing was thrown, so a missing refusal shows up as a plain text mismatch.
    return "no exception";
  };
  EXPECT_EQ(message([&] { newCallCell(CallCellKind::TailCall, body, 17, 0); }),
            "Graph builder: a call of 17 arguments; at most 16 are supported!");
  EXPECT_EQ(message([&] { newCallCell(CallCellKind::Dynamic, body, 40, 0); }),
            "Graph builder: a call of a function value of 40 arguments; at most 16 are supported!");
  EXPECT_EQ(message([] { newApplicationCell(17, kOptionStackSaver); }),
            "Graph builder: an application of 17 arguments; at most 16 are supported!");
  EXPECT_EQ(message([] { newPartialApplicationShell(17, 0); }),
            "Graph builder: a partial application of 17 arguments; at most 16 are supported!");
  EXPECT_EQ(message([] { checkBuiltArity(17, "a transaction"); }),
            "Graph builder: a transaction of 17 arguments; at most 16 are supported!");
}

// What a placed sub-cell holds: "v<n>" an Int argument, "m<n>" a missing
// argument, "g" the function (the Int 99), "-" empty.
std::string placed(EvCell& cell) {
  // 99 is reserved for the function, so the arguments in these tests stay clear of it.
  if (auto* value = dynamic_cast<FENU_Evaluator::EvIntegerCell*>(&cell))
    return value->value() == 99 ? "g" : "v" + std::to_string(value->value());
  if (dynamic_cast<FENU_Evaluator::EvMissingArgumentCell*>(&cell) != nullptr)
    return "m" + std::to_string(cell.payloadInt());
  return "-";
}

// Supplied arguments start out packed at the front with the function behind them. For g(_, 2, _)
// the cells go from v2, g, empty, empty to m1, v2, m2, g: gaps are numbered from 1 in order, and
// the function ends behind the last place.
TEST(GraphBuilderCalls, PartialApplicationArgumentsGoToTheirPlaces) {
  struct Case {
    const char* written;
    std::vector<bool> supplied;
    std::vector<std::string> expected;
  } cases[] = {
      {"g(_, 2, _)", {false, true, false}, {"m1", "v2", "m2", "g"}},
      {"g(1, _)", {true, false}, {"v1", "m1", "g"}},
      {"g(_, 2)", {false, true}, {"m1", "v2", "g"}},
      {"g(1, _, 3, _)", {true, false, true, false}, {"v1", "m1", "v3", "m2", "g"}},
      {"g(_, _, 3)", {false, false, true}, {"m1", "m2", "v3", "g"}},
      {"g(1, 2, _)", {true, true, false}, {"v1", "v2", "m1", "g"}},
  };
  for (const Case& c : cases) {
    // Room for the longest case, four places and the function. Cells not filled below stay empty.
    EvCell cells[5];
    int argument = 0;
    // An argument's value is its place counted from 1, so a wrongly moved argument is recognised
    // by its number: v3 belongs at index 2.
    for (std::size_t j = 0; j < c.supplied.size(); ++j)
      if (c.supplied[j]) new (cells + argument++) FENU_Evaluator::EvIntegerCell(static_cast<int64_t>(j + 1));
    new (cells + argument) FENU_Evaluator::EvIntegerCell(99);
    placePartialApplicationArguments(cells, c.supplied, static_cast<uint32_t>(argument + 1));
    std::vector<std::string> got;
    for (std::size_t j = 0; j <= c.supplied.size(); ++j) got.push_back(placed(cells[j]));
    EXPECT_EQ(got, c.expected) << c.written;
  }
}

// Two places are marked as supplied, which with the function needs three cells, but the count
// passed is 2.
TEST(GraphBuilderCalls, PartialApplicationWithArgumentsThatDoNotMatchItsPlacesThrows) {
  EvCell cells[4];
  new (cells) FENU_Evaluator::EvIntegerCell(1);
  new (cells + 1) FENU_Evaluator::EvIntegerCell(99);
  EXPECT_THROW(placePartialApplicationArguments(cells, {true, true, false}, 2), kvu::Exception);
}

}  // namespace
}  // namespace FENU_Interpreter
