#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hosts/isapi/IsapiInterface.h"

namespace fenu_test {

// The built isapiFenu.so, loaded once per process as a server loads it
// (RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE), with its three exports.
struct IsapiModule {
  static const IsapiModule& instance();

  GetExtensionVersionFn getExtensionVersion = nullptr;
  HttpExtensionProcFn httpExtensionProc = nullptr;
  TerminateExtensionFn terminateExtension = nullptr;
};

// The server's side of one request: the control block and its callbacks
// over settable server variables and a body, with a record of every call.
// One object serves one request on one thread.
class FakeIis {
 public:
  FakeIis() = default;
  // A GET of script from the application in root (a directory without its
  // final '/') for host, from 127.0.0.1: the variables HTTP_HOST,
  // SCRIPT_NAME, APPL_PHYSICAL_PATH (root + "/"), REMOTE_ADDR and HTTP_URL,
  // path info script + extra, translated path root + script + extra.
  FakeIis(const std::string& host, const std::string& root, const std::string& script, const std::string& extra = "");
  FakeIis(const FakeIis&) = delete;
  FakeIis& operator=(const FakeIis&) = delete;

  // A POST of the body; declared: cbTotalBytes is its length, else
  // 0xFFFFFFFF.
  void setPost(const std::string& type, const std::string& bytes, bool declared = true);

  // The block over this object's fields, made anew on each call.
  EXTENSION_CONTROL_BLOCK& block();
  // The module's HttpExtensionProc over block().
  DWORD run();

  // The request.
  std::map<std::string, std::string> variables;  // a name not in the map is unknown
  std::string method = "GET";
  std::string queryString;
  std::string pathInfo;
  std::string pathTranslated;
  std::string contentType;
  std::string body;               // what the client sends
  DWORD totalBytes = 0;           // cbTotalBytes
  std::size_t preloaded = 0;      // bytes of body in lpbData (at most its length)
  std::size_t readPiece = 8192;   // the most one ReadClient gives
  int failReadOnCall = 0;         // ReadClient call n (from 1) fails; 0: none
  std::string throwOnVariable;    // GetServerVariable of that name throws

  // What the extension did.
  struct Header {
    std::string status;
    std::string header;
    BOOL keepConnection = FALSE;
    DWORD size = 0;             // *size offered with the structure
    bool withDataType = false;  // a data type pointer was passed
  };
  std::vector<Header> headers;  // one per HSE_REQ_SEND_RESPONSE_HEADER_EX
  std::string written;          // the WriteClient bytes, in order
  std::vector<std::string> variableCalls;  // GetServerVariable names, in call order
  int readCalls = 0;
  int writeCalls = 0;
  int supportCalls = 0;
  std::vector<DWORD> writeFlags;

  // Of the one header sent (empty without one).
  std::string status() const;
  std::vector<std::string> headerLines() const;  // split at "\n", the empty last line included
  int callsFor(const std::string& name) const;    // GetServerVariable calls for name
  // The id of the session cookie the answer set; "" for none.
  std::string sessionIdSent() const;

 private:
  static FakeIis& of(HCONN connection) { return *static_cast<FakeIis*>(connection); }
  static BOOL getServerVariable(HCONN connection, const char* name, void* buffer, DWORD* size);
  static BOOL writeClient(HCONN connection, const void* buffer, DWORD* bytes, DWORD flags);
  static BOOL readClient(HCONN connection, void* buffer, DWORD* size);
  static BOOL serverSupportFunction(HCONN connection, DWORD request, void* buffer, DWORD* size, DWORD* dataType);

  EXTENSION_CONTROL_BLOCK block_{};
  std::size_t readOffset_ = 0;  // body bytes given so far (preloaded included)
};

}  // namespace fenu_test
