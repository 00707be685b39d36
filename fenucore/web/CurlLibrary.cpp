/*
 * Binds libcurl's functions at run time and hands them out as one table. The first call of either
 * public function runs load inside a static's initialisation; later calls read the stored outcome,
 * so a failed load is not tried again.
 */
#include "fenucore/web/CurlLibrary.h"

#include <dlfcn.h>

namespace FENU_HTTP_Library {

namespace {

struct LoadedCurl {
  CurlLibrary functions{};
  bool loaded = false;
  std::string error;
};

// F is deduced from the table's field, so the cast takes the signature declared there.
template <class F>
bool bind(void* library, const char* name, F& function, std::string& error) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    error = std::string("libcurl has no ") + name;
    return false;
  }
  function = reinterpret_cast<F>(symbol);
  return true;
}

LoadedCurl load() {
  LoadedCurl curl;
  // Never closed: handles and libcurl's global state live until exit.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    curl.error = text != nullptr ? text : "libcurl.so.4 not found";
    return curl;
  }
  CurlLibrary& f = curl.functions;
  // The chain stops at the first missing function, so the error names that one and the partly
  // filled table is not handed out.
  curl.loaded = bind(library, "curl_global_init", f.globalInit, curl.error) &&
                bind(library, "curl_easy_init", f.easyInit, curl.error) &&
                bind(library, "curl_easy_setopt", f.easySetopt, curl.error) &&
                bind(library, "curl_easy_perform", f.easyPerform, curl.error) &&
                bind(library, "curl_easy_cleanup", f.easyCleanup, curl.error) &&
                bind(library, "curl_easy_getinfo", f.easyGetinfo, curl.error) &&
                bind(library, "curl_easy_strerror", f.easyStrerror, curl.error);
  // Still inside the static's initialisation, so no caller can make a handle before this has run.
  if (curl.loaded) f.globalInit(CURL_GLOBAL_ALL);
  return curl;
}

const LoadedCurl& loadedCurl() {
  static const LoadedCurl curl = load();
  return curl;
}

}  // namespace

const CurlLibrary* curlLibrary() {
  const LoadedCurl& curl = loadedCurl();
  return curl.loaded ? &curl.functions : nullptr;
}

const std::string& curlLoadError() { return loadedCurl().error; }

}  // namespace FENU_HTTP_Library
