#pragma once

#include <cstdint>

namespace FENU_WebService {

// What a request may bring: the hosts refuse a body or a header block over
// its limit before the web service sees the request, and the multipart
// reader reads at most `parts` parts. From "www" > "limits" of www.fsvc.
struct WebLimits {
  static constexpr uint64_t kDefaultBody = 16 << 20;
  static constexpr uint64_t kDefaultHeader = 32 << 10;
  static constexpr uint64_t kDefaultParts = 1000;

  uint64_t body = kDefaultBody;      // bytes of the request body
  uint64_t header = kDefaultHeader;  // bytes of all request headers together
  uint64_t parts = kDefaultParts;    // parts of a multipart/form-data body
};

}  // namespace FENU_WebService
