#include <benchmark/benchmark.h>

#include "fenucore/types/DataType.h"
#include "fenucore/types/FunctionTypeMatching.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using FENU_DataTypes::DataType;
using FENU_DataTypes::ParseDataType;

// One grade of the overload choice: a registered signature against the type
// of a call, as the function catalog asks for each implementation. The
// registered types are shared by all threads. Arguments: 0 an exact match,
// 1 a compatible one, 2 none.
void BM_MatchDataTypes(benchmark::State& state) {
  static const DataType registered[] = {
      DataType(ParseDataType("(Int * Int -> Int)")),
      DataType(ParseDataType("(Numeric['1] * Numeric['1] -> Numeric['1])")),
      DataType(ParseDataType("(Sequence['1]['2] * ('2 -> Bool) -> Sequence['1]['2])")),
  };
  static const DataType requested[] = {
      DataType(ParseDataType("(Int * Int -> Int)")),
      DataType(ParseDataType("(Float * Float -> '7)")),
      DataType(ParseDataType("(List[Int] * (Float -> Bool) -> List[Int])")),
  };
  const auto i = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(FENU_DataTypes::MatchDataTypes(registered[i], requested[i],
                                                            FENU_DataTypes::umSecondWider));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MatchDataTypes)->ArgName("case")->Arg(0)->Arg(1)->Arg(2)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
