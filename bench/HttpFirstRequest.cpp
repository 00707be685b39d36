// Times the first HttpRequest of a fresh process, which pays libcurl's
// process-wide set-up (the TLS library's included) and makes the first
// handle, and prints the seconds: run by BM_HttpFirstRequestSetUp, since
// that set-up happens once per process and cannot be repeated in one. The
// client's settings are read first, untimed: a host has read its ini files
// (and made its pools) before a program asks for a URL.
#include <chrono>
#include <cstdio>

#include "fenucore/web/HttpRequest.h"

int main() {
  FENU_HTTP_Library::httpClientSettings();
  const auto start = std::chrono::steady_clock::now();
  bool setUp;
  {
    const FENU_HTTP_Library::HttpRequest first;
    setUp = first.isSetUp();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!setUp) return 1;
  std::printf("%.9f\n", seconds);
  return 0;
}
