#include "fenucore/web/tests/support/TestWebSite.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fenucore/web/WebServiceRegistry.h"

namespace fenu_test {

TestWebSite::TestWebSite(const std::string& wwwElements, const std::string& rootElements) {
  // Counts across the process and starts at 1, so the first site is site1.test with service
  // TestSite1.
  static std::atomic<int> sites{0};
  const std::string number = std::to_string(++sites);
  host_ = "site" + number + ".test";
  name_ = "TestSite" + number;
  std::string pattern = std::filesystem::temp_directory_path().string() + "/fenu_site_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  // Resolves symbolic links in the temporary path, so root_ is the real directory.
  root_ = std::filesystem::canonical(pattern).string();
  std::string file = "<fenuservice name=\"" + name_ + "\" type=\"WWW\">\n";
  file += "  <directories serviceroot=\"\"/>\n";
  file += "  <www>\n";
  file += "    <host name=\"" + host_ + "\"/>\n";
  // Inserted as it stands, so it must be well-formed XML.
  file += wwwElements;
  file += "    <default file=\"index.fenu\" mimetype=\"text/html\"/>\n";
  file += "  </www>\n";
  file += rootElements;
  file += "</fenuservice>\n";
  write("www.fsvc", file);
}

TestWebSite::~TestWebSite() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TestWebSite::write(const std::string& name, const std::string& text) const {
  const std::string file = root_ + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  // The program cache tells a changed file by its write time to the
  // millisecond, and a test may rewrite a file within one: each write gets a
  // time of its own, so the next request reads the new text.
  static std::atomic<int> writes{0};
  // The counter is shared by all sites: two writes at the same instant get times a second apart,
  // such as now + 4 s and now + 5 s.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++writes));
  return file;
}

std::unique_ptr<TestWebRequest> TestWebSite::request(const std::string& name) const {
  return std::make_unique<TestWebRequest>(host_, root_, "/" + name);
}

bool TestWebSite::serve(FENU_WebService::WebRequest& request, FENU_WebService::WebResponse& response) {
  const std::shared_ptr<FENU_WebService::WebService> service =
      FENU_WebService::WebServiceRegistry::instance().findService(request);
  // The null check must come first, as findService may find none.
  if (service == nullptr || !service->processRequest(request, response)) return false;
  response.sent = true;
  response.send();
  return true;
}

}  // namespace fenu_test
