#pragma once

// What isapiFenu and the server that loads it exchange: the server's
// version record, the control block of one request with its four
// callbacks, the structure of the response header and the constants the
// extension uses. Written for this extension alone: the fields are the
// ones it reads, with fixed-width types. No binary compatibility with any
// other server is claimed.

#include <cstdint>

using BOOL = int32_t;
using DWORD = uint32_t;
using HCONN = void*;  // the server's handle of one connection

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr DWORD HSE_STATUS_SUCCESS = 1;                // HttpExtensionProc: the request is done
constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER_EX = 1016;  // ServerSupportFunction: send status and headers
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;       // a server variable did not fit the buffer
constexpr DWORD HSE_MAX_EXT_DLL_NAME_LEN = 256;
constexpr DWORD HSE_BODY_UNDECLARED = 0xFFFFFFFF;  // cbTotalBytes: the client declared no length (or 4 GiB and more)

// What GetExtensionVersion fills in.
struct HSE_VERSION_INFO {
  DWORD dwExtensionVersion;                        // major in the high 16 bits, minor in the low
  char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];  // NUL-terminated
};

// The status line and header block of ServerSupportFunction's
// HSE_REQ_SEND_RESPONSE_HEADER_EX.
struct HSE_SEND_HEADER_EX_INFO {
  const char* pszStatus;  // "200 OK"
  const char* pszHeader;  // header lines, each ended by "\n", then an empty line
  DWORD cchStatus;        // bytes of pszStatus
  DWORD cchHeader;        // bytes of pszHeader
  BOOL fKeepConn;         // keep the connection open after the response
};

// One request as the server hands it to HttpExtensionProc; valid for that
// call only. Text fields may be null.
struct EXTENSION_CONTROL_BLOCK {
  HCONN ConnID;
  const char* lpszMethod;
  const char* lpszQueryString;
  const char* lpszPathInfo;        // the URL path from the script on (script name included)
  const char* lpszPathTranslated;  // lpszPathInfo as a path on disk
  DWORD cbTotalBytes;              // the declared body length, HSE_BODY_UNDECLARED for none
  DWORD cbAvailable;               // body bytes the server read ahead into lpbData
  const unsigned char* lpbData;
  const char* lpszContentType;

  // Copies the variable's value with its NUL into buffer when *size bytes
  // hold it. FALSE when the variable is unknown, or when the buffer is too
  // small: then *size is the size needed (see serverVariableError).
  BOOL (*GetServerVariable)(HCONN connection, const char* name, void* buffer, DWORD* size);
  // Sends *bytes bytes of buffer to the client; flags 0: synchronously.
  BOOL (*WriteClient)(HCONN connection, const void* buffer, DWORD* bytes, DWORD flags);
  // Reads at most *size body bytes into buffer and sets *size to the bytes
  // read: 0 when the body has ended.
  BOOL (*ReadClient)(HCONN connection, void* buffer, DWORD* size);
  // A server service by code; for HSE_REQ_SEND_RESPONSE_HEADER_EX, buffer
  // is an HSE_SEND_HEADER_EX_INFO, *size its size and dataType null.
  BOOL (*ServerSupportFunction)(HCONN connection, DWORD request, void* buffer, DWORD* size, DWORD* dataType);
};

// The error of a GetServerVariable that answered FALSE, in place of the
// thread's last error, which has no form here: a size above the one
// offered means the buffer was too small; anything else, that the variable
// cannot be read (0).
constexpr DWORD serverVariableError(DWORD offered, DWORD answered) {
  return answered > offered ? ERROR_INSUFFICIENT_BUFFER : 0;
}

// The exports of the extension module.
extern "C" {
using GetExtensionVersionFn = BOOL (*)(HSE_VERSION_INFO* version);
using HttpExtensionProcFn = DWORD (*)(EXTENSION_CONTROL_BLOCK* block);
using TerminateExtensionFn = BOOL (*)(DWORD flags);
}
