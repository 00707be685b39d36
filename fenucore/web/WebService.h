#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/evaluator/SessionInterface.h"
#include "fenucore/interpreter/Service.h"
#include "fenucore/interpreter/ServiceContexts.h"
#include "fenucore/util/JobProcessingQueue.h"
#include "fenucore/util/LockableAsMutex.h"
#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebRequest.h"
#include "fenucore/web/WebResponse.h"
#include "fenucore/web/WebServiceConfiguration.h"

namespace FENU_WebService {

class WebService;

// A browser's session: its variables, id and interaction key (the base's),
// and a mutex of its own. Requests of one session run at once; each
// operation on its variables is guarded by their set, so a request holds
// no lock on the session for its whole run.
class WebSession : public FENU_Service::Session, public kvu::LockableAsMutex {
 public:
  explicit WebSession(WebService* service);
  ~WebSession() override;
};

// The context of one request's program run: its session, form and server
// variables and thread contexts.
class WebServiceProgramContext : public FENU_Service::ProgramContext {
 public:
  ~WebServiceProgramContext() override;

 protected:
  WebServiceProgramContext(std::shared_ptr<WebService> service, std::shared_ptr<WebSession> session,
                           FENU_Evaluator::ProgramConfiguration configuration);
};

// The service of one www.fsvc: it serves the hosts the file lists from the
// file's root. Each request runs as a web job on the service's request
// queue while the host's thread waits. Always held by shared pointers; the
// registry keeps every service it made until the process ends.
class WebService : public FENU_Service::Service {
 public:
  // Takes the configuration over. Changes the process's directory to the
  // working path when one is configured, sets the extendable stack's native
  // limit when the stack saver is on and no stack block was used yet, and
  // applies the session limits.
  static std::shared_ptr<WebService> create(WebServiceConfiguration* configuration);
  // Ends the request queue (its workers finish their jobs first), then the
  // rest of the service.
  ~WebService() override;

  // True when host is one of the configuration's host names (byte for byte,
  // a port included) and the application root is its root; one '/' at the
  // end of either does not count.
  static bool accepts(const WebServiceConfiguration& configuration, const kvu::kvuStdString& host,
                      const kvu::kvuStdString& applicationRoot);
  bool acceptsRequest(WebRequest& request) const;
  // Runs the request as a web job on the calling thread: the host's thread
  // would only wait for a worker, and handing the job over and back costs
  // two thread wake-ups a request. False, with the response untouched, when
  // the service does not accept the request, or the job could not be made.
  bool processRequest(WebRequest& request, WebResponse& response);

  std::shared_ptr<FENU_Evaluator::SessionInterface> createSession() override;
  // A WebServiceProgramContext; the session must be a WebSession held by a
  // shared pointer (std::bad_weak_ptr otherwise).
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> createProgramContext(
      const std::shared_ptr<FENU_Evaluator::SessionInterface>& session,
      FENU_Evaluator::ProgramConfiguration configuration) override;

  const WebServiceConfiguration& webConfiguration() const noexcept {
    return static_cast<const WebServiceConfiguration&>(configuration());
  }
  kvu::JobProcessingQueue& requestQueue() noexcept { return requestQueue_; }

 protected:
  explicit WebService(WebServiceConfiguration* configuration);

 private:
  kvu::JobProcessingQueue requestQueue_;
};

// Whether a service's root and a request's application root name one
// directory, one '/' at the end of either not counted. A NULL application
// root names none.
bool sameDirectory(std::string_view serviceRoot, const kvu::kvuStdString& applicationRoot);

}  // namespace FENU_WebService
