// The HTTP client against a POCO server on the loopback address: a GET of
// 1 MiB and 100 GETs of 100 bytes, each call with a handle of its own as
// the language's functions make them, beside a plain libcurl loop that
// keeps one handle (and so its connection) for every call; and libcurl's
// process-wide set-up, which the first call pays.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "fenucore/web/HttpRequest.h"
#include "fenucore/web/tests/support/LoopbackHttpServer.h"

namespace {

constexpr int kSmallCalls = 100;

fenu_test::LoopbackHttpServer& server() {
  static fenu_test::LoopbackHttpServer* const peer = new fenu_test::LoopbackHttpServer();
  return *peer;
}

const std::string& largeUrl() {
  static const std::string url = server().url("/bytes?n=1048576");
  return url;
}
const std::string& smallUrl() {
  static const std::string url = server().url("/bytes?n=100");
  return url;
}

std::size_t fetch(const std::string& url) {
  FENU_HTTP_Library::HttpRequest request;
  return request.get(url).body.size();
}

void BM_HttpGet1MiB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fetch(largeUrl()));
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 20));
}
BENCHMARK(BM_HttpGet1MiB)->Unit(benchmark::kMillisecond);

void BM_HttpGet100Small(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < kSmallCalls; ++i) benchmark::DoNotOptimize(fetch(smallUrl()));
  state.SetItemsProcessed(state.iterations() * kSmallCalls);
}
BENCHMARK(BM_HttpGet100Small)->Unit(benchmark::kMillisecond);

std::size_t appendBody(char* bytes, std::size_t, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(bytes, count);
  return count;
}

// One handle for every call of the loop: libcurl keeps the connection.
class ReusedHandle {
 public:
  ReusedHandle() : handle_(curl_easy_init()) {
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  }
  ~ReusedHandle() { curl_easy_cleanup(handle_); }
  ReusedHandle(const ReusedHandle&) = delete;
  ReusedHandle& operator=(const ReusedHandle&) = delete;

  std::size_t fetch(const std::string& url) {
    body_.clear();
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_perform(handle_);
    return body_.size();
  }

 private:
  CURL* handle_;
  std::string body_;
};

void BM_CurlReusedHandle1MiB(benchmark::State& state) {
  ReusedHandle handle;
  for (auto _ : state) benchmark::DoNotOptimize(handle.fetch(largeUrl()));
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 20));
}
BENCHMARK(BM_CurlReusedHandle1MiB)->Unit(benchmark::kMillisecond);

void BM_CurlReusedHandle100Small(benchmark::State& state) {
  ReusedHandle handle;
  for (auto _ : state)
    for (int i = 0; i < kSmallCalls; ++i) benchmark::DoNotOptimize(handle.fetch(smallUrl()));
  state.SetItemsProcessed(state.iterations() * kSmallCalls);
}
BENCHMARK(BM_CurlReusedHandle100Small)->Unit(benchmark::kMillisecond);

// libcurl's process-wide set-up (TLS library included), which the first
// HttpRequest of a process runs once: measured as a clean-up and a new
// set-up, with no handle alive meanwhile.
void BM_CurlGlobalSetUp(benchmark::State& state) {
  { FENU_HTTP_Library::HttpRequest first; }  // the client's own once-only set-up has run
  for (auto _ : state) {
    curl_global_cleanup();
    benchmark::DoNotOptimize(curl_global_init(CURL_GLOBAL_ALL));
  }
}
BENCHMARK(BM_CurlGlobalSetUp)->Unit(benchmark::kMicrosecond);

}  // namespace
