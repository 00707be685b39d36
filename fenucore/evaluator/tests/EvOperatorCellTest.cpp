// Built-in cells: instances made from a library's prototype, and the type
// their class is registered with in the running service's catalog.
#include "fenucore/evaluator/EvOperatorCell.h"

#include <gtest/gtest.h>

#include <new>

#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"

namespace {

using FENU_DataTypes::DataType;
using FENU_Evaluator::EvCell;
using fenu_test::signature;

// Both operands are read from the instance's own sub-cells at each call, so the result shows which
// block of arguments an instance really uses.
class TestSubtract final : public FENU_Evaluator::EvOperatorCell<2, 0> {
 public:
  int64_t asInt() override { return subCell(0).asInt() - subCell(1).asInt(); }
};

// Has no evaluation of its own: only its class matters, as the key under which a result type with
// a type variable is registered.
class TestFirst final : public FENU_Evaluator::EvOperatorCell<2, 0> {};
// Left out of createOperators, so its class has no registered type even while a service runs.
class TestUnregistered final : public FENU_Evaluator::EvOperatorCell<1, 0> {};

FENU_Evaluator::LowLevelLibrary* createOperators() {
  return FENU_Evaluator::createLibrary<fenu_test::TestLibrary>([](fenu_test::TestLibrary& library) {
    library.registerFunction<TestSubtract>("__operator_bin_-", signature("( Int * Int -> Int )"), "Subtraction.");
    library.registerFunction<TestFirst>("first", signature("( '1 * List['1] -> '1 )"), "The first.");
  });
}

std::string text(const DataType& type) { return type->GetText().str(); }

TEST(EvOperatorCell, InstancesOfAPrototypeEvaluateTheirOwnArguments) {
  fenu_test::ActiveContext context;
  context.service->libraries().registerLibraries({createOperators});
  const FENU_Evaluator::UnifiedLibrary& catalog = context.service->libraries().catalog();
  EvCell* cell = catalog.newFunctionCell("__operator_bin_-", signature("( Int * Int -> Int )"));
  ASSERT_NE(cell, nullptr);
  auto* subtract = dynamic_cast<TestSubtract*>(cell);
  ASSERT_NE(subtract, nullptr);
  // Were the block shared with the prototype, the arguments placed below would be written into the
  // library's own cell.
  const EvCell& prototype = *catalog.functionEntries().find("__operator_bin_-")->second.prototype;
  EXPECT_NE(subtract->subCells(), static_cast<const TestSubtract&>(prototype).subCells());
  EXPECT_EQ(cell->argumentCount(), 2);
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_TRUE(subtract->subCell(i).sameClassAs(FENU_Evaluator::EvCell()));
    EXPECT_EQ(subtract->subCell(i).payload(), 0u);
  }
  // Constructing over the sub-cells without releasing them is fine here: they were just checked to
  // be plain cells with payload 0. The result is 9 - 4 = 5.
  new (&subtract->subCell(0)) FENU_Evaluator::EvIntegerCell(9);
  new (&subtract->subCell(1)) FENU_Evaluator::EvIntegerCell(4);
  EXPECT_EQ(cell->asInt(), 5);

  // Two instances share nothing; a copy has arguments of its own.
  EvCell* other = cell->newInstance();
  EXPECT_NE(static_cast<TestSubtract*>(other)->subCells(), subtract->subCells());
  EXPECT_TRUE(static_cast<TestSubtract*>(other)->subCell(0).sameClassAs(FENU_Evaluator::EvCell()));
  EvCell::releaseAndFree(other);
  alignas(16) unsigned char raw[16];
  cell->copyTo(*reinterpret_cast<EvCell*>(raw));
  // The source goes first, so the 5 read from the copy afterwards has to come from the copy's own
  // arguments.
  EvCell::releaseAndFree(cell);
  EvCell* copy = std::launder(reinterpret_cast<EvCell*>(raw));
  EXPECT_EQ(copy->asInt(), 5);
  // The copy lives in the local buffer, so it is released but not freed, unlike the two instances
  // above.
  copy->release();
}

TEST(EvOperatorCell, ReportsTheResultTypeRegisteredForItsClass) {
  TestSubtract subtract;
  TestFirst first;
  TestUnregistered unregistered;
  // Starts as a defined type, so finding the undefined type afterwards proves that the call wrote
  // to it.
  DataType out = signature("String");
  // No running service: nothing is registered.
  subtract.getDataType(out);
  EXPECT_EQ(out.Get(), FENU_DataTypes::UndefinedDataType.Get());
  {
    fenu_test::ActiveContext context;
    context.service->libraries().registerLibraries({createOperators});
    subtract.getDataType(out);
    EXPECT_EQ(text(out), "Int");
    first.getDataType(out);
    // The result type comes back as registered, with its type variable unresolved.
    EXPECT_EQ(text(out), "'1");
    out = signature("String");
    unregistered.getDataType(out);
    EXPECT_EQ(out.Get(), FENU_DataTypes::UndefinedDataType.Get());
  }
  // These are local objects, so only their contents are released.
  for (EvCell* cell : std::initializer_list<EvCell*>{&subtract, &first, &unregistered}) cell->release();
}

}  // namespace
