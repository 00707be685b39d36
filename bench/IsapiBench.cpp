// isapiFenu's own costs: a warm hello request through the loaded module as
// a server calls it (beside BM_WebJobHelloWarm, the same request handed
// straight to the web service), and a 1 MiB body read from the server.
#include <benchmark/benchmark.h>

#include <string>

#include "fenucore/web/tests/support/TestWebSite.h"
#include "hosts/isapi/IsapiWebRequest.h"
#include "hosts/isapi/tests/FakeIis.h"

namespace {

using fenu_test::FakeIis;

void BM_IsapiHelloWarm(benchmark::State& state) {
  fenu_test::TestWebSite site;
  site.write("hello.fenu", "\"Hello, \" + \"world!\"");
  FakeIis first(site.host(), site.root(), "/hello.fenu");
  first.run();
  if (first.status() != "200 OK") {
    state.SkipWithError(first.written.c_str());
    return;
  }
  const std::string cookie = "__FenuWebSessionCookie__=\"" + first.sessionIdSent() + "\"";
  for (auto _ : state) {
    FakeIis iis(site.host(), site.root(), "/hello.fenu");
    iis.variables["HTTP_COOKIE"] = cookie;
    iis.run();
    if (iis.written != "Hello, world!") {
      state.SkipWithError(iis.written.c_str());
      break;
    }
  }
}
BENCHMARK(BM_IsapiHelloWarm)->Unit(benchmark::kMicrosecond);

// 48 KiB preloaded, the rest in pieces of 64 KiB, as a server hands a large
// POST over.
void BM_IsapiReadBody1MiB(benchmark::State& state) {
  FakeIis iis;
  iis.setPost("application/octet-stream", std::string(1 << 20, 'b'));
  iis.readPiece = 64 << 10;
  for (auto _ : state) {
    FENU_IsapiWebService::IsapiWebRequest request(iis.block());  // the body from its start again
    if (request.content().size() != iis.body.size()) {
      state.SkipWithError("the body did not arrive whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * iis.body.size()));
}
BENCHMARK(BM_IsapiReadBody1MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
