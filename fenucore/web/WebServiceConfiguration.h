#pragma once

#include <cstdint>
#include <set>

#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebLimits.h"

namespace FENU_WebService {

// The configuration of a web service (type "WWW"): the common part of
// www.fsvc, then its "www" element (host names, base path, listen address,
// limits, sessions), the default file and MIME type ("default" in "www",
// else in the root) and the evaluator settings ("evaluators" in the root).
class WebServiceConfiguration : public FENU_Evaluator::ServiceConfiguration {
 public:
  static constexpr uint64_t kDefaultSessionIdleSeconds = 1800;
  static constexpr uint64_t kDefaultMaxSessions = 10000;

  WebServiceConfiguration() = default;

  // The WWW part of the root element: "Wrong service type!\n" for another
  // type, "Default service behavior is missing!\n" without a "default"
  // element; without "www" only "WWW service settings are missing!\n".
  // Numbers that cannot be read take their defaults.
  kvu::kvuStdString read(const FENU_XML_Library::XMLTag& root) override;
  // One line per host, then base path, default file and MIME type, the
  // evaluator options, the listen address, the limits and the sessions.
  kvu::kvuStdString print(const kvu::kvuStdString& prefix) const override;

  std::set<kvu::kvuStdString> hosts;  // "www" > "host" name="..."
  kvu::kvuStdString basePath;         // "www" > "basedir" path, "/" first, no "/" last
  kvu::kvuStdString defaultFile;
  kvu::kvuStdString defaultMimeType;
  int32_t maxThreads = 0;  // "evaluators": maxthreads, debugmode, stacksaver, stacksize
  bool debugMode = false;
  bool stackSaver = false;
  uint64_t stackSizeMiB = 0;

  kvu::kvuStdString bindAddress{"127.0.0.1"};                // "www" bind="...": where the host listens
  WebLimits limits;                                          // "www" > "limits": body, header, parts
  uint64_t sessionIdleSeconds = kDefaultSessionIdleSeconds;  // "www" > "sessions": idle, max
  uint64_t maxSessions = kDefaultMaxSessions;
};

}  // namespace FENU_WebService
