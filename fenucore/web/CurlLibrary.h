#pragma once

#include <curl/curl.h>

#include <string>

namespace FENU_HTTP_Library {

// The part of libcurl's easy interface that the HTTP client uses, bound at
// the first request of the process instead of linked: libcurl and the
// libraries it pulls in (TLS, compression, name lookup, ...) would otherwise
// be mapped and relocated at every start of every host, HTTP or not.
struct CurlLibrary {
  CURLcode (*globalInit)(long flags);
  CURL* (*easyInit)();
  CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easyPerform)(CURL* handle);
  void (*easyCleanup)(CURL* handle);
  CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easyStrerror)(CURLcode code);
};

// The library, loaded ("libcurl.so.4") and globally initialised once per
// process on the first call, from any thread; null when it could not be
// loaded or lacks a function, and then loadError tells why.
const CurlLibrary* curlLibrary();
const std::string& curlLoadError();

}  // namespace FENU_HTTP_Library
