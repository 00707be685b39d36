#include <gtest/gtest.h>

#include <vector>

#include "fenucore/types/NodeTypeTable.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

// Stand-ins for nodes: the table only compares and hashes the addresses.
NodeTypeTable::Node NodeAt(std::size_t i) {
  static char storage[8 * 1000];
  return reinterpret_cast<NodeTypeTable::Node>(storage + 8 * i);
}

TEST(NodeTypeTable, EntriesSurviveEveryGrowthAndClear) {
  NodeTypeTable table;
  EXPECT_EQ(table.find(NodeAt(0)), nullptr);
  // Past several doublings; each node holds a type of its own.
  for (std::size_t i = 0; i < 1000; ++i) {
    DataType& entry = table.emplace(NodeAt(i));
    EXPECT_EQ(entry->GetTypeCode(), tcUndefined);
    entry = i % 2 == 0 ? Int() : List(Var(static_cast<uint32_t>(i)));
  }
  for (std::size_t i = 0; i < 1000; ++i) {
    DataType* found = table.find(NodeAt(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(Text(*found), i % 2 == 0 ? "Int" : "List['" + std::to_string(i) + "]");
    // emplace of a node already there hands out its entry.
    EXPECT_EQ(&table.emplace(NodeAt(i)), found);
  }
  std::size_t seen = 0;
  table.forEach([&seen](NodeTypeTable::Node, const DataType&) { ++seen; });
  EXPECT_EQ(seen, 1000u);

  table.clear();
  EXPECT_EQ(table.find(NodeAt(3)), nullptr);
  table.emplace(NodeAt(3)) = Bool();
  EXPECT_EQ(Text(*table.find(NodeAt(3))), "Bool");
}

}  // namespace
}  // namespace FENU_DataTypes
