// The HTTP client against a POCO server on the loopback address: a GET of
// 1 MiB and 100 GETs of 100 bytes, each call with a handle of its own as
// the language's functions make them, beside a plain libcurl loop that
// keeps one handle (and so its connection) for every call; and libcurl's
// process-wide set-up, which the first call of a process pays.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "fenucore/web/HttpRequest.h"
#include "fenucore/web/tests/support/LoopbackHttpServer.h"

namespace {

constexpr int kSmallCalls = 100;

// The first HttpRequest of a process: libcurl's process-wide set-up (the
// TLS library's included) and the first handle. That set-up runs once per
// process (a clean-up and a new set-up would skip the TLS library's part),
// so each iteration runs a new process that times its first request.
void BM_HttpFirstRequestSetUp(benchmark::State& state) {
  char* const argv[] = {const_cast<char*>(FENU_HTTP_FIRST_REQUEST), nullptr};
  for (auto _ : state) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const bool started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    char text[64] = {};
    const ssize_t n = started ? ::read(pipeEnds[0], text, sizeof text - 1) : -1;
    ::close(pipeEnds[0]);
    int status = 1;
    if (started) ::waitpid(child, &status, 0);
    double seconds = 0;
    if (n <= 0 || status != 0 || std::sscanf(text, "%lf", &seconds) != 1) {
      state.SkipWithError("the first request's process gave no time");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_HttpFirstRequestSetUp)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Ended at exit, which closes its kept-alive connections: left running, the
// connections' threads would hold the exit for the keep-alive time.
fenu_test::LoopbackHttpServer& server() {
  static fenu_test::LoopbackHttpServer peer;
  return peer;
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

}  // namespace
