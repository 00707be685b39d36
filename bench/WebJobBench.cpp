// The web service's own costs: a warm request of a hello program through
// the web service and its job (session, cookies, program context, the
// request queue's hand-over) beside the same program as a plain interpreter
// job, and the multipart reader beside a bare scan for its boundaries.
#include <benchmark/benchmark.h>
#include <string.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fenucore/interpreter/tests/support/TestHost.h"
#include "fenucore/libraries/HostStartup.h"
#include "fenucore/web/WebRequest.h"
#include "fenucore/web/WebService.h"
#include "fenucore/web/WebServiceRegistry.h"
#include "fenucore/web/tests/support/TestWebSite.h"

namespace {

constexpr char kHello[] = "\"Hello, \" + \"world!\"";

// The same request again with the browser's session cookie: the program
// and its graph come from the caches, the session from the service's map.
void BM_WebJobHelloWarm(benchmark::State& state) {
  FENU_Libraries::initHost(FENU_Libraries::HostKind::Http);
  fenu_test::TestWebSite site;
  site.write("hello.fenu", kHello);
  fenu_test::TestWebResponse first;
  if (!fenu_test::TestWebSite::serve(*site.request("hello.fenu"), first) || first.sentStatus != 200) {
    state.SkipWithError("the first request failed");
    return;
  }
  const kvu::kvuStdString cookie(std::string_view(first.cookieHeader()));
  const std::shared_ptr<FENU_WebService::WebService> service =
      FENU_WebService::WebServiceRegistry::instance().findService(*site.request("hello.fenu"));
  for (auto _ : state) {
    const auto request = site.request("hello.fenu");
    request->fields.cookiesString = cookie;
    fenu_test::TestWebResponse response;
    service->processRequest(*request, response);
    response.send();
    if (response.sentStatus != 200) {
      state.SkipWithError(response.sentResource.content.c_str());
      break;
    }
  }
}
BENCHMARK(BM_WebJobHelloWarm)->Unit(benchmark::kMicrosecond);

// The program as a plain interpreter job on the calling thread.
void BM_InterpreterJobHelloWarm(benchmark::State& state) {
  FENU_Libraries::initHost(FENU_Libraries::HostKind::Http);
  fenu_test::TestWebSite directory;  // the program in a site folder, as above
  fenu_test::TestHost host(directory.root());
  host.write("hello.fenu", kHello);
  for (auto _ : state) {
    auto job = host.runFile("hello.fenu");
    if (job->output.content.str() != "Hello, world!") {
      state.SkipWithError(job->messageText.c_str());
      break;
    }
  }
}
BENCHMARK(BM_InterpreterJobHelloWarm)->Unit(benchmark::kMicrosecond);

// 1 MiB in 100 parts of one field each.
struct MultipartBody {
  MultipartBody() {
    const std::string content(10480, 'x');
    for (int i = 0; i < 100; ++i)
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n" +
              content + "\r\n";
    body += "--" + boundary + "--\r\n";
  }
  std::string boundary = "----FenuBoundary7MA4YWxkTrZu0gW";
  std::string type = "multipart/form-data; boundary=" + boundary;
  std::string body;
};

void BM_ParseMultipart1MiB(benchmark::State& state) {
  const MultipartBody multipart;
  for (auto _ : state) {
    VariableSet form;
    FENU_WebService::parseMultipartBody(multipart.body, multipart.type, 1000, form);
    if (form.values().size() != 100) {
      state.SkipWithError("not every part was read");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * multipart.body.size()));
}
BENCHMARK(BM_ParseMultipart1MiB)->Unit(benchmark::kMicrosecond);

// The floor: finding every boundary with memmem and nothing else.
void BM_MemmemBoundaries1MiB(benchmark::State& state) {
  const MultipartBody multipart;
  const std::string_view body = multipart.body;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const char* at = body.data();
         (at = static_cast<const char*>(::memmem(at, static_cast<std::size_t>(body.data() + body.size() - at),
                                                 multipart.boundary.data(), multipart.boundary.size()))) != nullptr;
         at += multipart.boundary.size())
      ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * multipart.body.size()));
}
BENCHMARK(BM_MemmemBoundaries1MiB)->Unit(benchmark::kMicrosecond);

// The least a parser that keeps the values pays: the memmem scan and one
// copy of each part's bytes.
void BM_MemmemAndCopy1MiB(benchmark::State& state) {
  const MultipartBody multipart;
  const std::string_view body = multipart.body;
  for (auto _ : state) {
    std::vector<std::string> parts;
    const char* from = body.data();
    for (const char* at = from;
         (at = static_cast<const char*>(::memmem(at, static_cast<std::size_t>(body.data() + body.size() - at),
                                                 multipart.boundary.data(), multipart.boundary.size()))) != nullptr;
         at += multipart.boundary.size()) {
      if (at != body.data()) parts.emplace_back(from, at);
      from = at + multipart.boundary.size();
    }
    benchmark::DoNotOptimize(parts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * multipart.body.size()));
}
BENCHMARK(BM_MemmemAndCopy1MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
