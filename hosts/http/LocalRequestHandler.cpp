/*
 * Turns one HTTP request into an answer and a log entry. handleRequest wraps POCO's request and
 * response, lets answer fill the response, sends it, drains a body that was refused and logs the
 * outcome, in that order. answer goes from checks that need only the request to those that touch
 * the disk; the first that fails sets a status and returns. What passes goes to the test page, a
 * directory listing, the web service or a static file. bodyLeftUnread_ carries the news of a
 * refused body from refuseBody to handleRequest, so a handler is good for one request.
 */
#include "hosts/http/LocalRequestHandler.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "fenucore/util/Environment.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/Log.h"
#include "fenucore/util/ModuleInfo.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/util/UrlDecoding.h"
#include "fenucore/web/WebServiceRegistry.h"
#include "hosts/http/ResolvedPaths.h"
#include "hosts/http/ServerRequest.h"
#include "hosts/http/ServerLog.h"

namespace FENU_LocalHttpServer {

namespace {

using FENU_WebService::WebServiceRegistry;
using kvu::kvuStdString;

// The size test comes first because the subtraction after it would wrap around for a text shorter
// than the suffix.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         ::strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

bool isProgramFile(std::string_view path) { return endsWithNoCase(path, ".fenu") || endsWithNoCase(path, ".fnx"); }

bool isProtectedFile(std::string_view path) {
  return endsWithNoCase(path, ".flib") || endsWithNoCase(path, ".fsvc");
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The path with every link, "." and ".." resolved; "" when it names
// nothing.
std::string resolvedPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it is released with free
  // and not with delete.
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// Both paths must be resolved, and the root must have no trailing '/' unless it is "/" itself. The
// character after the root has to be a '/': with root "/srv/www", "/srv/www/a" lies inside, but
// "/srv/www2/a" does not, although it starts with the same bytes.
bool liesInside(const std::string& resolved, const std::string& resolvedRoot) {
  if (resolvedRoot == "/") return true;
  return resolved == resolvedRoot ||
         (resolved.size() > resolvedRoot.size() && resolved.compare(0, resolvedRoot.size(), resolvedRoot) == 0 &&
          resolved[resolvedRoot.size()] == '/');
}

// The size of the header fields as sent one to a line: "Host: localhost" counts 4 + 9 + 4 = 17
// bytes. The request line is not part of the sum.
uint64_t headerBytes(const Poco::Net::HTTPServerRequest& request) {
  uint64_t total = 0;
  for (const auto& [name, value] : request) total += name.size() + value.size() + 4;  // ": " and CRLF
  return total;
}

// After refusing a body it has not read, the server stops sending and
// reads what the client still sends for a short while before the
// connection closes: closing with unread bytes would reset the connection
// and the client could lose the answer.
void drainBeforeClose(Poco::Net::HTTPServerRequest& request) {
  // The socket can be reached only through the server's own request class; for another class there
  // is nothing to drain.
  auto* impl = dynamic_cast<ServerRequest*>(&request);
  if (impl == nullptr) return;
  try {
    Poco::Net::StreamSocket& socket = impl->socket();
    // Ends the sending side, so the answer must have gone out before this call.
    socket.shutdownSend();
    socket.setReceiveTimeout(Poco::Timespan(0, 250000));
    // Two limits work together: a client that falls silent ends the loop by the 250 ms time-out,
    // and one that keeps sending ends it at the 2 s deadline. A read that starts just before the
    // deadline can still wait its 250 ms, so the thread is held for about 2.25 s at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline)
      if (socket.receiveBytes(buffer, sizeof buffer) <= 0) break;
  } catch (...) {
    // A time-out or a reset: the connection is closed either way.
  }
}

// One row of the diagnostic page: the value, escaped, then its label.
void row(kvuStdString& page, const kvuStdString& value, const char* label) {
  // Only the value is escaped; the label goes into the page as it is and must be plain text from
  // the code.
  page += value.encodeHtml();
  page += "\n        ...";
  page += label;
  page += "\n";
}

// The title has to end with a line break, or the lower rule would continue on its line.
void section(kvuStdString& page, const char* title) {
  page += "\n----------------------------------------------\n";
  page += title;
  page += "----------------------------------------------\n\n";
}

// Every byte but the unreserved ones (letters, digits, "-._~") as %HH.
std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Without the cast a byte from 0x80 up could be negative where char is signed, and the shift
    // below would index outside kHex. As unsigned, 0xC3 gives 12 and 3, hence "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

// Each segment decoded, then percent-encoded again: an href that holds
// nothing but unreserved bytes, '%' and '/'.
std::string encodedLinkPath(std::string_view path) {
  // The path is split before it is decoded, so a "%2F" within a segment stays part of that segment
  // and is encoded again instead of becoming a separator. "/a%20b/" yields the segments "",
  // "a%20b" and "", and comes out unchanged; a raw quote comes out as "%22" and cannot end the
  // href.
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(start, slash - start);
    out += percentEncoded(kvu::urlDecode(segment.data(), segment.data() + segment.size()).view());
    if (slash == path.size()) break;
    out.push_back('/');
    start = slash + 1;
  }
  return out;
}

}  // namespace

const char* staticContentType(std::string_view path) {
  static constexpr struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},         {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                 {".ico", "image/x-icon"},
      {".pdf", "application/pdf"},           {".wasm", "application/wasm"},
  };
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Each extension starts with its only dot, so none is the ending of another and the order of the
  // table does not matter: ".json" does not match ".js". Only the last extension counts, so
  // "a.html.gz" falls through to the default.
  for (const auto& entry : kTypes)
    if (endsWithNoCase(name, entry.extension)) return entry.type;
  return "application/octet-stream";
}

int rawPathStatus(std::string_view path) {
  // The bounds test stands before the two reads, so a path ending in "%4" is refused without
  // reading past its end.
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] == '%' && (i + 2 >= path.size() || !isHex(path[i + 1]) || !isHex(path[i + 2]))) return 400;
  const kvuStdString decoded = kvu::urlDecodePath(kvuStdString(path));
  if (decoded.view().find('\0') != std::string_view::npos) return 400;
  const std::string_view text = decoded.view();
  std::size_t start = 0;
  // Runs on the decoded text, so that "%2e%2e" is seen as "..". The last segment has no '/' after
  // it; slash is then the text's size, and start becomes size + 1, which ends the loop. In "/a/.."
  // the segments are "", "a" and "..", and the third gives 403. Whole segments are compared, so
  // "a..b" and "..." pass.
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    if (text.substr(start, slash - start) == "..") return 403;
    start = slash + 1;
  }
  return 0;
}

bool isLoopbackAddress(std::string_view address) {
  return address.substr(0, 4) == "127." || address == "::1" || address.substr(0, 11) == "::ffff:127.";
}

Poco::Net::HTTPRequestHandler* LocalFenuHttpRequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest&) {
  // The caller owns the handler. A new one for each request also starts with bodyLeftUnread_
  // false.
  return new LocalFenuHttpRequestHandler(limits_);
}

void LocalFenuHttpRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& pocoRequest,
                                                Poco::Net::HTTPServerResponse& pocoResponse) {
  LocalWebRequest request(pocoRequest);
  LocalWebResponse response(pocoRequest);
  ServerLog& log = ServerLog::instance();
  // The request part of the log entry is built before the answer, so that its time stamp is that
  // of the arrival and not of the end of a long program run.
  std::string line;
  const std::string& uri = pocoRequest.getURI();
  line.reserve(uri.size() + 64);
  line += pocoRequest.getMethod();
  line += " [";
  line += requestTimestamp();
  line += "] ";
  appendEscapedControlBytes(line, uri);
  line += '\n';
  try {
    answer(request, response);
  } catch (const std::exception& e) {
    // Replaces whatever status answer had set before it threw; the client gets the 500 only if
    // nothing was sent yet.
    response.setStatusAndText(500, kvuStdString("Internal server error: ") + e.what());
  } catch (...) {
    response.setStatusAndText(500, kvuStdString("Internal server error!"));
  }
  // An answer already marked as sent is not sent again. The flag is set before send is called, so
  // a failure halfway does not leave the answer marked as still to be sent.
  if (!response.sent) {
    response.sent = true;
    try {
      response.send();
    } catch (...) {
      log.writeAndFlush(line);  // the request is logged even when its answer cannot go out
      throw;
    }
  }
  // Must follow the sending above, because draining shuts the sending side of the socket.
  if (bodyLeftUnread_) drainBeforeClose(pocoRequest);

  line += "---> Status ";
  // Read from POCO's response, into which send has copied the status by now.
  line += std::to_string(static_cast<int>(pocoResponse.getStatus()));
  line += " : ";
  if (!response.keptText.empty()) {
    line += "ERROR: ";
    appendEscapedControlBytes(line, response.keptText.view());
    line += '\n';
  } else {
    appendEscapedControlBytes(line, response.resource.type.view());
    line += " : ";
    // Taken after send, which corrects the length of a small file that shrank before it was read.
    // For a HEAD request this is the length announced, though no body went out.
    line += std::to_string(response.bodyLength());
    line += " bytes\n";
  }
  log.writeAndFlush(line);
}

// Keep-alive has to end here: on a connection kept open, the rest of the body would be taken for
// the next request. A request without a body leaves nothing to drain, so the flag stays false and
// the connection closes without the wait.
void LocalFenuHttpRequestHandler::refuseBody(LocalWebRequest& request, LocalWebResponse& response) {
  response.closeConnection();
  bodyLeftUnread_ = request.hasBody();
}

void LocalFenuHttpRequestHandler::answer(LocalWebRequest& request, LocalWebResponse& response) {
  Poco::Net::HTTPServerRequest& poco = request.pocoRequest();
  if (headerBytes(poco) > limits_.header) {
    refuseBody(request, response);
    response.setStatusAndText(431, kvuStdString("Request header fields too large!"));
    return;
  }
  if (request.hasBody()) {
    // A declared length over the limit is refused before a byte is read; a chunked body has no
    // declared length and is refused once the bytes read pass the limit. The body is kept in the
    // request, where content() finds it later.
    const LocalWebRequest::BodyState body = request.readBody(limits_.body);
    if (body == LocalWebRequest::BodyState::TooLarge) {
      refuseBody(request, response);
      response.setStatusAndText(413, kvuStdString("Request body too large!"));
      return;
    }
    if (body == LocalWebRequest::BodyState::Failed) {
      refuseBody(request, response);
      response.setStatusAndText(400, kvuStdString("Bad request!"));
      return;
    }
  }

  // The raw path, before anything touches the disk.
  std::string_view path = poco.getURI();
  // A '?' in first place is not cut off, and the test below then refuses the URI because it does
  // not start with '/'. splitUri in the request cuts by the same rule, so both work on the same
  // path.
  if (const std::size_t question = path.find('?'); question != std::string_view::npos && question > 0)
    path = path.substr(0, question);
  if (path.empty() || path.front() != '/') {
    response.setStatusAndText(400, kvuStdString("Bad request!"));
    return;
  }
  // Has to come before filePath(), which looks for the script by calling stat on one leading part
  // of the path after another.
  if (const int status = rawPathStatus(path); status != 0) {
    response.setStatusAndText(status, kvuStdString(status == 400 ? "Bad request!" : "Access denied!"));
    return;
  }

  const std::string filePath = request.filePath().str();
  // The working directory as getcwd gives it has no link, "." or "..".
  std::string root = request.applicationRootPath().str();
  // applicationRootPath ends in '/', but liesInside wants the root without it: "/srv/www/" becomes
  // "/srv/www". A working directory of "/" arrives as "//" and becomes "/", which liesInside
  // accepts for every path.
  if (root.size() > 1) root.pop_back();
  struct stat file {};
  const std::string resolved = ResolvedPaths::ofThread().resolve(filePath, file, request.fileStat(),
                                                                   request.fileStatIsEntry());
  // An empty root means the working directory could not be read; then nothing that exists is
  // served. An empty resolved path names nothing and goes on to the 404 at the end.
  if (!resolved.empty() && (root.empty() || !liesInside(resolved, root))) {
    response.setStatusAndText(403, kvuStdString("Access denied!"));
    return;
  }
  // Both names are tested, because a link called "notes.txt" may lead to a ".flib" file, and a
  // ".flib" link to a file of another name. A protected name that does not exist also gets 403, so
  // the answer does not tell whether it is there.
  if (isProtectedFile(filePath) || isProtectedFile(resolved)) {
    response.setStatusAndText(403, kvuStdString("Access denied!"));
    return;
  }
  // Path info is what follows the part of the path that names a file: for "/app/run.fnx/TEST",
  // with run.fnx present, it is "/TEST". Where no part names a file it is empty, so "/TEST" alone
  // does not bring up the page.
  const kvuStdString pathInfo = request.pathInfo();
  if (pathInfo.size() >= 5 && pathInfo.view().substr(pathInfo.size() - 5) == "/TEST") {
    // The service is looked up only for clients that are not on loopback. A refused client gets
    // the same 404 text as for a missing file.
    const bool allowed = isLoopbackAddress(request.clientIp().view()) || [&request] {
      const auto service = WebServiceRegistry::instance().findService(request);
      return service != nullptr && service->webConfiguration().debugMode;
    }();
    if (allowed)
      writeTestPage(request, response);
    else
      response.setStatusAndText(404, kvuStdString("File not found!"));
    return;
  }
  // resolve has filled file for a path that exists. A request for "/" comes here too, as it names
  // the working directory itself.
  if (!resolved.empty() && S_ISDIR(file.st_mode)) {
    writeDirectoryListing(request, response, resolved, root);
  } else if (!resolved.empty()) {
    if (isProgramFile(filePath))
      dispatchToWebService(request, response);
    else
      serveStaticFile(response, resolved);
  } else {
    response.setStatusAndText(404, kvuStdString("File not found!"));
  }
}

void LocalFenuHttpRequestHandler::serveStaticFile(LocalWebResponse& response, const std::string& resolved) {
  // The resolved path has no link left: a link put in its place since is
  // refused, not followed out of the directory.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat file {};
  // fstat asks the open descriptor and not the path, so the size and time sent belong to the very
  // file that is read, even if the name is replaced meanwhile.
  if (fd < 0 || ::fstat(fd, &file) != 0) {
    if (fd >= 0) ::close(fd);
    response.setStatusAndText(404, kvuStdString("Cannot open file!"));
    return;
  }
  // The response now owns fd and closes it in its destructor. The type comes from the resolved
  // name, so a link "a.html" to "a.txt" is sent as plain text.
  response.setFile(fd, kvuStdString(staticContentType(resolved)), file);
}

void LocalFenuHttpRequestHandler::dispatchToWebService(LocalWebRequest& request, LocalWebResponse& response) {
  // The shared pointer keeps the service alive until this request is done, even if the registry
  // drops it meanwhile.
  const std::shared_ptr<FENU_WebService::WebService> service = WebServiceRegistry::instance().findService(request);
  if (service == nullptr) {
    response.setStatusAndText(501, kvuStdString("Cannot find a service for the request."));
    return;
  }
  // The request's lines in the general log (this one, the program
  // context's) go out together once it is answered, as the access log's do.
  const kvu::LogBatch batch;
  // The address of the request marks its lines in the log. It tells apart requests running at the
  // same time, but may come back once this one is over.
  kvuStdString line = kvu::withHexAddress("[R#", &request);
  line += "] [URI] ";
  line += request.pathInfo();
  service->reporter().writeInfo(line, kvuStdString());
  if (!service->processRequest(request, response))
    response.setStatusAndText(503, kvuStdString("The service cannot take the request now."));
}

// directory must not be empty, since its last character is read below, and root must be in the
// form liesInside expects; answer has seen to both.
void LocalFenuHttpRequestHandler::writeDirectoryListing(LocalWebRequest& request, LocalWebResponse& response,
                                                        const std::string& directory, const std::string& root) {
  const kvuStdString scriptName = request.scriptName();
  std::string linkBase = encodedLinkPath(scriptName.view());
  // The links are absolute paths, so they work whether the client asked for "/docs" or "/docs/":
  // both give "/docs/" as the base.
  if (linkBase.empty() || linkBase.back() != '/') linkBase.push_back('/');
  const kvuStdString title = scriptName.encodeHtml();
  kvuStdString page(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
      "\"http://www.w3.org/TR/html4/loose.dtd\">\n");
  page += "<html><head><title>Directory ";
  page += title;
  page += "</title></head>\n<body>\n<H1>Directory ";
  page += title;
  page += "</H1>\n";
  const std::string pattern = directory + (directory.back() == '/' ? "*" : "/*");
  for (const bool files : {false, true}) {
    std::vector<std::string> entries;
    kvu::listDirectory(pattern.c_str(), entries, files);
    for (const std::string& entry : entries) {
      // A link that leads out of the working directory is not shown.
      const std::string target = resolvedPath(entry);
      // resolvedPath gives "" for a link whose target is missing, so dangling links are left out
      // as well.
      if (target.empty() || !liesInside(target, root)) continue;
      const kvuStdString name(std::string_view(kvu::fileNameOfPath(entry)));
      page += "<a href=\"";
      page += linkBase.c_str();
      // The name comes from the disk and is not URL-encoded, so it is encoded once, without
      // decoding: a file really named "a%20b" is linked as "a%2520b". The visible text needs HTML
      // escaping instead.
      page += percentEncoded(name.view()).c_str();
      page += "\">";
      page += name.encodeHtml();
      page += "</a><br>";
    }
  }
  page += "</body></html>";
  response.resource = kvu::MimeResource(kvuStdString("text/html"), page);
}

void LocalFenuHttpRequestHandler::writeTestPage(LocalWebRequest& request, LocalWebResponse& response) {
  WebServiceRegistry& registry = WebServiceRegistry::instance();
  kvuStdString page("<h1>Test response</h1>\n<p><pre>\n");
  page += "Hello, this is a Fenu Http Server!\n";
  section(page, "Web Dispatcher\n");
  page += registry.print().encodeHtml();
  page += "\n";
  // Without a service for this request the section is left out and the rest of the page is still
  // written.
  if (const auto service = registry.findService(request)) {
    section(page, "Web Service\n");
    page += service->configuration().describe(kvuStdString()).encodeHtml();
    page += "Sessions: ";
    page += kvuStdString(std::to_string(service->sessionCount()).c_str());
    page += "\n\n";
  }
  section(page, "Request\n");
  row(page, request.localUri(), "LocalUri");
  row(page, request.host(), "Host");
  row(page, request.scriptName(), "ScriptName");
  row(page, request.pathInfo(), "PathInfo");
  row(page, request.queryString(), "QueryString");
  row(page, request.applicationRootPath(), "ApplicationRootPath");
  row(page, request.filePath(), "FilePath");
  row(page, request.contentType(), "ContentType");
  // The body that answer has already read, empty if the request brought none. For a chunked body
  // without a declared length, the next row gives the number of bytes read.
  row(page, request.content(), "Content");
  row(page, kvuStdString(std::to_string(request.contentLength()).c_str()), "ContentLength");
  row(page, request.clientIp(), "ClientIP");
  row(page, request.method(), "method");
  row(page, request.fileName(), "FileName");
  row(page, request.fileType(), "FileType");
  section(page, "Cookies\n");
  row(page, request.cookiesString(), "CookiesString");
  // Comes before the loop, which goes over the parsed cookies; the row above shows the Cookie
  // headers' raw text.
  request.parseCookies();
  for (auto& [name, cookie] : request.cookies) {
    page += (name + " = " + cookie.value).encodeHtml();
    page += "\n";
    page += cookie.setCookieText().encodeHtml();
    page += "\n";
  }
  section(page, "Request Header\n");
  section(page, "Env\n");
  page += kvuStdString(std::string_view(kvu::getCurrentDirectory())).encodeHtml();
  page += "\n        ...CWD \n";
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERNAME", "USERPROFILE", "WINDIR", "SYSTEMROOT", "PUBLIC",
                           "HOMEPATH", "TEMP", "DB2CODEPAGE"}) {
    page += kvuStdString(std::string_view(kvu::getEnv(name))).encodeHtml();
    page += "\n        ...";
    page += name;
    page += " \n";
  }
  section(page, "Module version\n");
  const kvu::ModuleInformation& module = kvu::ModuleInformation::instance();
  page += kvuStdString(std::string_view(module.getSummary() + "\n\n" + module.getBanner())).encodeHtml();
  page += "\n";
  page += " </pre></p>\n";
  response.resource = kvu::MimeResource(kvuStdString("text/html"), page);
}

}  // namespace FENU_LocalHttpServer
