/*
 * Answers ISAPI calls by wrapping each control block in a request and passing it either to a
 * built-in diagnostic page or to the service that the registry finds for it. Failures on the way
 * turn into plain text answers with a status code. The service's body limit is set on the request
 * before its size is checked or its content is read. A response carries a sent flag that keeps it
 * from going out twice, and an exception from either path ends in a last 500, given only if no
 * answer has started.
 */
#include "hosts/isapi/IsapiExtension.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fenucore/util/Environment.h"
#include "fenucore/util/ModuleInfo.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/web/WebServiceRegistry.h"

namespace FENU_IsapiWebService {

namespace {

using FENU_WebService::WebService;
using FENU_WebService::WebServiceRegistry;
using kvu::kvuStdString;

constexpr const char* kTestPagePath = "/test.fenu/TEST";
constexpr const char* kRule = "----------------------------------------------\n";

// The title must bring its own line break, as in "Cookies\n"; without it the closing rule would
// run on in the title's line.
void openSection(kvuStdString& page, const char* title) {
  page += "\n";
  page += kRule;
  page += title;
  page += kRule;
  page += "\n";
}

// value + " ... " + label + "\n"; a NULL value shows as "Null".
void row(kvuStdString& page, const kvuStdString& value, const char* label) {
  page += value;
  page += " ... ";
  page += label;
  page += "\n";
}

// The flag is set before the call, so a send that throws is not repeated on the same response.
void sendOnce(IsapiWebResponse& response) {
  if (response.sent) return;
  response.sent = true;
  response.send();
}

// The page for a loopback client or a service in debug mode; 404 for
// anyone else, as if there were no such page.
void answerTestPage(IsapiWebRequest& request) {
  IsapiWebResponse response(request);
  const std::shared_ptr<WebService> service = WebServiceRegistry::instance().findService(request);
  // Must come before the page is written, because the page prints the request's content. A service
  // is optional here.
  if (service != nullptr) request.setBodyLimit(service->webConfiguration().limits.body);
  // Either condition is enough. With no service found, only the loopback test can open the page.
  const bool allowed = isLoopbackAddress(request.getServerVariable("REMOTE_ADDR")) ||
                       (service != nullptr && service->webConfiguration().debugMode);
  if (allowed)
    response.resource =
        kvu::MimeResource(kvuStdString("text/plain"), writeIsapiTestPage(request, service), kvuStdString(), true);
  else
    response.setStatusAndText(404, kvuStdString("File not found!"));
  sendOnce(response);
}

// Runs inside the caller's catch block and is noexcept, so an exception leaving it would end the
// process; hence its own catch-all. It builds a new response whose sent flag knows nothing of
// earlier ones, which is why it asks the request whether an answer has started.
void answerUnknownError(IsapiWebRequest& request) noexcept {
  try {
    if (request.responseStarted()) return;
    IsapiWebResponse response(request);
    response.setStatusAndText(500, kvuStdString("UNKNOWN FENU ISAPI DLL ERROR..."));
    sendOnce(response);
  } catch (...) {
    // The server's own callbacks failed: nothing more can reach the client.
  }
}

}  // namespace

void fillExtensionVersion(HSE_VERSION_INFO& version) {
  // The major version belongs in the high word and the minor in the low one: 8 << 16 is
  // 0x00080000, version 8.0.
  version.dwExtensionVersion = DWORD{8} << 16;
  const std::string name = kvu::ModuleInformation::instance().getModuleName();
  // Zeroing first and copying at most one byte less than the maximum leaves a terminating NUL; a
  // longer module name is cut.
  std::memset(version.lpszExtensionDesc, 0, sizeof(version.lpszExtensionDesc));
  std::memcpy(version.lpszExtensionDesc, name.data(), std::min<std::size_t>(name.size(), HSE_MAX_EXT_DLL_NAME_LEN - 1));
}

void handleIsapiRequest(EXTENSION_CONTROL_BLOCK& block) {
  // Declared outside the try block so that the catch below can still answer through it.
  IsapiWebRequest request(block);
  try {
    // The match is exact and case-sensitive, so "/test.fenu/test" goes to a service like other
    // paths. The null check has to precede strcmp.
    if (block.lpszPathInfo != nullptr && std::strcmp(block.lpszPathInfo, kTestPagePath) == 0)
      answerTestPage(request);
    else
      processIsapiRequest(request);
  } catch (...) {
    answerUnknownError(request);
  }
}

void processIsapiRequest(IsapiWebRequest& request) {
  IsapiWebResponse response(request);
  const std::shared_ptr<WebService> service = WebServiceRegistry::instance().findService(request);
  if (service == nullptr) {
    response.setStatusAndText(501, kvuStdString("ERROR: Cannot find a service for the request."));
  } else {
    // Set first, since the size check on the next line measures against this limit.
    request.setBodyLimit(service->webConfiguration().limits.body);
    if (request.bodyTooLarge()) {
      response.setStatusAndText(413, kvuStdString("Request body too large!"));
    } else {
      // The request's address serves as its tag in the log.
      service->reporter().writeInfo(
          kvuStdString("[R#") + kvu::toHexString(&request) + "] [URI] " + request.pathInfo(), kvuStdString());
      // False only when the service stops or cannot queue the job: the
      // response is untouched then and must not go out as a success.
      if (!service->processRequest(request, response))
        response.setStatusAndText(500, kvuStdString("ERROR: The service could not run the request."));
    }
  }
  // The one exit for all branches; a response already marked as sent is left alone.
  sendOnce(response);
}

// The service may be null, which only leaves out the configuration section. The request is not
// const because parsing the cookies fills its cookie map.
kvuStdString writeIsapiTestPage(IsapiWebRequest& request, const std::shared_ptr<WebService>& service) {
  kvuStdString page("Hello, this is a Fenu ISAPI Extension!\n");

  openSection(page, "Services\n");
  page += WebServiceRegistry::instance().print();

  openSection(page, "Request\n");
  row(page, request.host(), "Host");
  row(page, request.scriptName(), "ScriptName");
  row(page, request.pathInfo(), "PathInfo");
  row(page, request.applicationRootPath(), "ApplicationRootPath");
  row(page, request.filePath(), "FilePath");
  row(page, request.contentType(), "ContentType");
  row(page, request.content(), "Content");
  row(page, kvu::uintToString(request.contentLength()), "ContentLength");
  row(page, request.clientIp(), "ClientIP");
  row(page, request.method(), "method");
  row(page, request.fileName(), "FileName");
  row(page, request.fileType(), "FileType");
  row(page, request.applicationPoolId(), "ApplicationPoolId");
  row(page, request.fullUrl(), "FullUrl");

  openSection(page, "Cookies\n");
  row(page, request.cookiesString(), "CookiesString");
  // Fills the map that the loop below walks.
  request.parseCookies();
  for (auto& [name, cookie] : request.cookies) {
    page += name;
    page += " = ";
    page += cookie.value;
    page += "\n";
    page += cookie.setCookieText();
    page += "\n";
  }

  openSection(page, "Request Header\n");
  // Goes through the mask so that credentials in the authorization headers don't show on the page.
  page += maskedRequestHeader(request.requestHeader());

  openSection(page, "Env\n");
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERNAME", "USERPROFILE", "WINDIR", "SYSTEMROOT", "PUBLIC",
                           "HOMEPATH", "CD", "TEMP", "DB2CODEPAGE"}) {
    page += kvu::getEnv(name).c_str();
    page += " ... ";
    page += name;
    page += " \n";
  }

  if (service != nullptr) {
    openSection(page, "Service configuration\n");
    page += service->configuration().describe(kvuStdString());
    page += "\n";
    page += kRule;
    page += "\n";
  }

  openSection(page, "Module version\n");
  const kvu::ModuleInformation& module = kvu::ModuleInformation::instance();
  page += module.getSummary().c_str();
  page += "\n";
  page += module.getBanner().c_str();
  page += "\n";
  return page;
}

// Replaces the values of the two authorization headers and copies the other lines as they are:
// "Authorization: Basic abc\r\n" becomes "Authorization: ********\r\n". A null header stays null.
kvuStdString maskedRequestHeader(const kvuStdString& header) {
  if (header.isNull()) return header;
  const std::string_view text = header.view();
  std::string masked;
  masked.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The line keeps its line feed, and the end lies past the start even for a blank line, so the
    // loop moves on each time.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    const std::size_t colon = line.find(':');
    // A line without a colon gets an empty name, matches neither header and is copied whole. Hence
    // the masking branch can count on a colon being there.
    const std::string name = colon == std::string_view::npos ? std::string() : kvu::trim(line.substr(0, colon));
    if (::strcasecmp(name.c_str(), "Authorization") == 0 || ::strcasecmp(name.c_str(), "Proxy-Authorization") == 0) {
      masked.append(line.substr(0, colon + 1));
      masked.append(" ********");
      // Puts back the line break that the mask cut off, in the form it had; a last line without
      // one gets none.
      if (line.ends_with("\r\n"))
        masked.append("\r\n");
      else if (line.ends_with('\n'))
        masked.push_back('\n');
    } else {
      masked.append(line);
    }
    start = end;
  }
  return kvuStdString(masked);
}

bool isLoopbackAddress(const kvuStdString& address) {
  if (address.isNull()) return false;
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace FENU_IsapiWebService
