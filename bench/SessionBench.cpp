#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fenucore/evaluator/tests/support/TestService.h"

namespace {

// Looking up a known session under the service's session mutex, from one
// and from eight request threads, over 10,000 stored sessions.
void BM_GetKnownSession(benchmark::State& state) {
  static std::shared_ptr<fenu_test::TestService> service;
  static std::vector<kvu::kvuStdString> ids;
  if (state.thread_index() == 0) {
    service = std::make_shared<fenu_test::TestService>();
    ids.clear();
    for (int i = 0; i < 10000; ++i) ids.push_back(service->getSession("")->sessionId());
  }
  std::size_t next = static_cast<std::size_t>(state.thread_index()) * 997;
  for (auto _ : state) {
    benchmark::DoNotOptimize(service->getSession(ids[next % ids.size()]));
    next += 7;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) service.reset();
}
BENCHMARK(BM_GetKnownSession)->Threads(1)->Threads(8)->UseRealTime();

// A new session: 128 bits from the kernel's source, the map, the use list.
void BM_NewSession(benchmark::State& state) {
  auto service = std::make_shared<fenu_test::TestService>();
  for (auto _ : state) benchmark::DoNotOptimize(service->getSession(""));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewSession);

}  // namespace
