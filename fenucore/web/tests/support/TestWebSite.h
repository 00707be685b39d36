#pragma once

#include <memory>
#include <string>

#include "fenucore/web/tests/support/TestWebRequest.h"

namespace fenu_test {

// A fresh directory holding the www.fsvc of one web service (type "WWW",
// the directory as its root, default MIME type "text/html"), removed at the
// end. Each site of a process has a host name of its own ("siteN.test"),
// so the process-wide registry gives each its own service.
class TestWebSite {
 public:
  // wwwElements go into the "www" element after the host (limits,
  // sessions, more hosts), rootElements into the root after "www"
  // (evaluators).
  explicit TestWebSite(const std::string& wwwElements = "", const std::string& rootElements = "");
  ~TestWebSite();
  TestWebSite(const TestWebSite&) = delete;
  TestWebSite& operator=(const TestWebSite&) = delete;

  const std::string& root() const noexcept { return root_; }  // without a final '/'
  const std::string& host() const noexcept { return host_; }
  const std::string& serviceName() const noexcept { return name_; }

  // Writes the file below the root (making its folders); its path.
  std::string write(const std::string& name, const std::string& text) const;
  // A GET of "/" + name from this site.
  std::unique_ptr<TestWebRequest> request(const std::string& name) const;

  // What a host does with a request: the registry's service processes it
  // and the response is sent. False, with nothing sent, when no service
  // takes the request.
  static bool serve(FENU_WebService::WebRequest& request, FENU_WebService::WebResponse& response);

 private:
  std::string root_;
  std::string host_;
  std::string name_;
};

}  // namespace fenu_test
