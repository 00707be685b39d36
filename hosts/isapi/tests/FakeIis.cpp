/*
 * Plays the server for the extension module: it loads the module, hands it a control block and
 * answers its callbacks from plain fields. A test fills in the request, calls run() once and then
 * reads what the callbacks recorded. The connection handle in the block is the address of the
 * FakeIis itself, which is how the static callbacks find the object whose fields they use.
 */
#include "hosts/isapi/tests/FakeIis.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string_view>


namespace fenu_test {

// The static local loads the module on the first call and shares it afterwards. A module that
// cannot be loaded or lacks an export aborts the whole test process.
const IsapiModule& IsapiModule::instance() {
  static const IsapiModule module = [] {
    void* library = ::dlopen(FENU_ISAPI_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
      std::cerr << "Cannot load " << FENU_ISAPI_MODULE << ": " << ::dlerror() << "\n";
      std::abort();
    }
    IsapiModule found;
    found.getExtensionVersion = reinterpret_cast<GetExtensionVersionFn>(::dlsym(library, "GetExtensionVersion"));
    found.httpExtensionProc = reinterpret_cast<HttpExtensionProcFn>(::dlsym(library, "HttpExtensionProc"));
    found.terminateExtension = reinterpret_cast<TerminateExtensionFn>(::dlsym(library, "TerminateExtension"));
    if (found.getExtensionVersion == nullptr || found.httpExtensionProc == nullptr ||
        found.terminateExtension == nullptr)
      std::abort();
    return found;
  }();
  return module;
}

FakeIis::FakeIis(const std::string& host, const std::string& root, const std::string& script,
                 const std::string& extra)
    : pathInfo(script + extra), pathTranslated(root + script + extra) {
  variables["HTTP_HOST"] = host;
  variables["SCRIPT_NAME"] = script;
  variables["APPL_PHYSICAL_PATH"] = root + "/";
  variables["REMOTE_ADDR"] = "127.0.0.1";
  variables["HTTP_URL"] = script + extra;
}

void FakeIis::setPost(const std::string& type, const std::string& bytes, bool declared) {
  method = "POST";
  contentType = type;
  body = bytes;
  totalBytes = declared ? static_cast<DWORD>(bytes.size()) : HSE_BODY_UNDECLARED;
  // Up to 48 KiB count as read ahead, so a body of 5000 bytes needs no ReadClient at all. A test
  // that wants another split sets preloaded after this call.
  preloaded = std::min<std::size_t>(bytes.size(), 48 << 10);
}

EXTENSION_CONTROL_BLOCK& FakeIis::block() {
  // Takes a reference, so that the pointer leads to the member's own text and not to a copy; it
  // holds until that string is changed.
  const auto field = [](const std::string& text) { return text.c_str(); };
  const std::size_t ahead = std::min(preloaded, body.size());
  block_ = EXTENSION_CONTROL_BLOCK{this,
                                   field(method),
                                   field(queryString),
                                   field(pathInfo),
                                   field(pathTranslated),
                                   totalBytes,
                                   static_cast<DWORD>(ahead),
                                   reinterpret_cast<const unsigned char*>(body.data()),
                                   field(contentType),
                                   &getServerVariable,
                                   &writeClient,
                                   &readClient,
                                   &serverSupportFunction};
  // ReadClient goes on after the bytes already given in lpbData.
  readOffset_ = ahead;
  return block_;
}

DWORD FakeIis::run() { return IsapiModule::instance().httpExtensionProc(&block()); }

BOOL FakeIis::getServerVariable(HCONN connection, const char* name, void* buffer, DWORD* size) {
  FakeIis& iis = of(connection);
  // Noted before the lookup, so a value asked for again with a larger buffer counts as two calls.
  iis.variableCalls.emplace_back(name);
  if (iis.throwOnVariable == name) throw std::runtime_error("the server failed");
  const auto found = iis.variables.find(name);
  // Leaves *size as offered, which serverVariableError reads as an unknown variable and not as a
  // buffer too small.
  if (found == iis.variables.end()) return FALSE;
  const DWORD needed = static_cast<DWORD>(found->second.size() + 1);
  if (*size < needed) {
    *size = needed;
    return FALSE;
  }
  std::memcpy(buffer, found->second.c_str(), needed);
  *size = needed;
  return TRUE;
}

BOOL FakeIis::writeClient(HCONN connection, const void* buffer, DWORD* bytes, DWORD flags) {
  FakeIis& iis = of(connection);
  ++iis.writeCalls;
  iis.writeFlags.push_back(flags);
  iis.written.append(static_cast<const char*>(buffer), *bytes);
  return TRUE;
}

BOOL FakeIis::readClient(HCONN connection, void* buffer, DWORD* size) {
  FakeIis& iis = of(connection);
  ++iis.readCalls;
  // The count is already raised here, so it starts at 1 and a failReadOnCall of 0 never matches.
  if (iis.readCalls == iis.failReadOnCall) {
    *size = 0;
    return FALSE;
  }
  // The smallest of what is asked for, what one call may give and what is left. At the end of the
  // body this is 0 and the call still answers TRUE.
  const std::size_t piece = std::min({static_cast<std::size_t>(*size), iis.readPiece, iis.body.size() - iis.readOffset_});
  std::memcpy(buffer, iis.body.data() + iis.readOffset_, piece);
  iis.readOffset_ += piece;
  *size = static_cast<DWORD>(piece);
  return TRUE;
}

BOOL FakeIis::serverSupportFunction(HCONN connection, DWORD request, void* buffer, DWORD* size, DWORD* dataType) {
  FakeIis& iis = of(connection);
  ++iis.supportCalls;
  if (request != HSE_REQ_SEND_RESPONSE_HEADER_EX || buffer == nullptr) return FALSE;
  const auto& info = *static_cast<const HSE_SEND_HEADER_EX_INFO*>(buffer);
  // Takes the texts by their stated lengths, not up to a NUL, so that a wrong length shows in the
  // recorded header.
  iis.headers.push_back(Header{std::string(info.pszStatus, info.cchStatus), std::string(info.pszHeader, info.cchHeader),
                               info.fKeepConn, size != nullptr ? *size : 0, dataType != nullptr});
  return TRUE;
}

std::string FakeIis::status() const { return headers.empty() ? std::string() : headers.front().status; }

std::vector<std::string> FakeIis::headerLines() const {
  std::vector<std::string> lines;
  if (headers.empty()) return lines;
  const std::string& text = headers.front().header;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // Text after the last "\n" is kept as a line of its own, so a header block without its final
  // line end looks different from a complete one.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

int FakeIis::callsFor(const std::string& name) const {
  return static_cast<int>(std::count(variableCalls.begin(), variableCalls.end(), name));
}

std::string FakeIis::sessionIdSent() const {
  static constexpr std::string_view kCookie = "Set-Cookie: __FenuWebSessionCookie__=\"";
  // The prefix ends with the opening quote, so the search for the closing one starts behind it and
  // the id is what lies between.
  for (const std::string& line : headerLines())
    if (line.starts_with(kCookie)) return line.substr(kCookie.size(), line.find('"', kCookie.size()) - kCookie.size());
  return "";
}

}  // namespace fenu_test
