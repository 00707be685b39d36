/*
 * Uses shared type objects and the table of external type names from eight threads at once. The
 * bodies run through RunOnThreads, count or mark disagreements, and leave the assertions to the
 * main thread after the join. Reference counts taken before and after show that no copy leaked or
 * was released twice.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

constexpr int kThreads = 8;

template <class Body>
void RunOnThreads(Body body) {
  // Holds the threads back until all of them exist, so that the bodies overlap instead of running
  // one after another.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it; go and body may be references
    // because the threads are joined before this function returns.
    threads.emplace_back([&go, &body, t] {
      while (!go.load()) std::this_thread::yield();
      body(t);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
}

TEST(SharedTypesThreaded, PrimesAndSharedSignaturesUsedFromManyThreads) {
  // A process-wide signature, as built-in functions keep them.
  const DataType signature = Function(Bool(), Map(String(), List(Int())), Float());
  // Taken before any thread starts, as the baseline for the comparison after the join.
  const int32_t intReferences = Int()->GetRefCount();
  const int32_t signatureReferences = signature->GetRefCount();
  std::atomic<int> mismatches{0};

  RunOnThreads([&](int t) {
    for (int i = 0; i < 2000; ++i) {
      DataType copy(signature);
      DataType variable = Var(static_cast<uint32_t>(t + 1));
      // Argument 0 is the result, so the shared signature sits at index 2, where the clone is
      // checked below.
      DataType mine = Function(Int(), List(variable), copy, Prime(i % 2 ? tcDateTime : tcString));
      DataType clone(mine);  // polymorphic: a private clone sharing the concrete parts
      if (copy.Get() != signature.Get()) ++mismatches;
      if (clone->GetArgumentType(2).Get() != signature.Get()) ++mismatches;
      if (Text(clone) != Text(mine)) ++mismatches;
      if (copy->Compare(*signature) != 0) ++mismatches;
      DataType moved(std::move(clone));
      // A handle that was moved from holds the Undefined object, not null.
      if (clone.Get() != UndefinedDataType.Get()) ++mismatches;
    }
  });

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(Int()->GetRefCount(), intReferences);
  EXPECT_EQ(signature->GetRefCount(), signatureReferences);
  EXPECT_EQ(Text(signature), "(Map[String][List[Int]] * Float -> Bool)");
}

TEST(SharedTypesThreaded, ExternalNamesRegisteredAndPrintedFromManyThreads) {
  std::vector<int> codes(kThreads);
  RunOnThreads([&codes](int t) {
    // Eight threads share four names: threads 1 and 5 both register "ThreadedType1" and must get
    // the same code.
    std::string name = "ThreadedType" + std::to_string(t % 4);
    for (int i = 0; i < 200; ++i) {
      int code = RegisterExternalTypeName(name.c_str());
      if (i == 0) codes[t] = code;
      DataType type(MakeExternalType(code));
      // The -1 sticks, since only round 0 stores a code, and it then fails the tcExternal check
      // after the join.
      if (Text(type) != name || FindExternalTypeName(name.c_str()) != code) codes[t] = -1;
    }
  });
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_GE(codes[t], tcExternal);
    EXPECT_EQ(codes[t], codes[t % 4]);
  }
}

}  // namespace
}  // namespace FENU_DataTypes
