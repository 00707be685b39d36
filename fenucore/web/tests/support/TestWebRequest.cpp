/*
 * Stands in for a host's request and response in tests. Code under test fills the response, and
 * send() copies its state into separate sent fields. The two cookie readers use only those copies,
 * so they return "" before a send.
 */
#include "fenucore/web/tests/support/TestWebRequest.h"

#include "fenucore/web/WebJob.h"

namespace fenu_test {

TestWebRequest::TestWebRequest(const std::string& host, const std::string& root, const std::string& script) {
  fields.host = kvu::kvuStdString(std::string_view(host));
  fields.scriptName = kvu::kvuStdString(std::string_view(script));
  fields.applicationRootPath = kvu::kvuStdString(std::string_view(root + "/"));
  // The script needs its leading '/': "/tmp/a" and "/x.fenu" give "/tmp/a/x.fenu".
  fields.filePath = kvu::kvuStdString(std::string_view(root + script));
}

void TestWebRequest::setPost(const std::string& contentType, const std::string& body) {
  fields.method = "POST";
  fields.contentType = kvu::kvuStdString(std::string_view(contentType));
  fields.content = kvu::kvuStdString(std::string_view(body));
  fields.contentLength = body.size();
}

void TestWebResponse::send() {
  sent = true;
  ++sends;
  sentStatus = status;
  // A repeated send keeps only the latest cookies, while sends goes on counting.
  sentCookies.clear();
  for (auto& [name, cookie] : cookies) sentCookies.push_back(FENU_WebService::headerSafe(cookie.setCookieText()).str());
  sentResource = resource;
  sentDisposition = FENU_WebService::contentDisposition(resource).str();
}

std::string TestWebResponse::sessionIdSent() const {
  // Includes the opening quote, so the value is what lies before the next one.
  const std::string prefix = FENU_WebService::sessionCookieName().str() + "=\"";
  for (const std::string& text : sentCookies)
    if (text.compare(0, prefix.size(), prefix) == 0)
      return text.substr(prefix.size(), text.find('"', prefix.size()) - prefix.size());
  return {};
}

std::string TestWebResponse::cookieHeader() const {
  std::string header;
  for (const std::string& text : sentCookies) {
    if (!header.empty()) header += "; ";
    // Drops attributes: c="1"; Path=/ becomes c="1".
    header += text.substr(0, text.find(';'));
  }
  return header;
}

}  // namespace fenu_test
