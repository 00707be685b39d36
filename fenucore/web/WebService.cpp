/*
 * Decides by host and root directory whether a request belongs to a service, and runs it there as
 * a WebJob. The job holds references to the service, the request and the response, and takes its
 * session and program context from the service while it runs. createSession and
 * createProgramContext supply the web kinds of both, and the second refuses a session of another
 * kind.
 */
#include "fenucore/web/WebService.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/MakeSharedProtected.h"
#include "fenucore/web/WebJob.h"

namespace FENU_WebService {

namespace {

using kvu::kvuStdString;

FENU_Evaluator::EvaluatorOptions serviceOptions(const WebServiceConfiguration& configuration) {
  FENU_Evaluator::EvaluatorOptions options;
  options.flags =
      static_cast<uint16_t>((configuration.debugMode ? FENU_Evaluator::EvaluatorOptions::kDebugMode : 0) |
                            (configuration.stackSaver ? FENU_Evaluator::EvaluatorOptions::kStackSettings : 0));
  return options;
}

// Takes off one '/' at most and leaves the root "/" whole: "/srv/app/" gives "/srv/app",
// "/srv/app//" gives "/srv/app/".
std::string_view withoutFinalSlash(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

// Compares bytes and asks no file system, so "/srv/x/../app" does not match "/srv/app".
bool sameDirectory(std::string_view serviceRoot, const kvuStdString& applicationRoot) {
  return !applicationRoot.isNull() && withoutFinalSlash(serviceRoot) == withoutFinalSlash(applicationRoot.view());
}

WebSession::WebSession(WebService* service) : Session(service) {}

WebSession::~WebSession() = default;

WebServiceProgramContext::WebServiceProgramContext(std::shared_ptr<WebService> service,
                                                   std::shared_ptr<WebSession> session,
                                                   FENU_Evaluator::ProgramConfiguration configuration)
    : ProgramContext(std::move(service), std::move(session), std::move(configuration)) {}

WebServiceProgramContext::~WebServiceProgramContext() = default;

std::shared_ptr<WebService> WebService::create(WebServiceConfiguration* configuration) {
  return kvu::make_shared_protected<WebService>(configuration);
}

// The configuration is dereferenced while the base is being built, so it must not be null. A
// negative maxThreads, say -3, counts as 0.
WebService::WebService(WebServiceConfiguration* configuration)
    : Service(configuration, serviceOptions(*configuration), std::max(configuration->maxThreads, 0)),
      requestQueue_(0, false) {
  requestQueue_.jobMode = 1;
  const WebServiceConfiguration& settings = webConfiguration();
  setSessionLimits(std::chrono::seconds(settings.sessionIdleSeconds), settings.maxSessions);
  if (!settings.workPath.empty()) kvu::changeDirectory(settings.workPath);  // a failure leaves the directory
  reporter().writeInfo(kvuStdString("Web service created."), kvuStdString());
  // The setting is in MiB, the call takes bytes: 64 gives 67108864. Once stack blocks are in use,
  // a new service leaves the stack as it is.
  if (settings.stackSaver && !ogm::ExtendableStack::blocksUsed())
    ogm::ExtendableStack::configure(settings.stackSizeMiB * 1048576, 0, 0, 0, 0, 0);
}

// The message is written first; then requestQueue_ goes, and the base last, so the base still
// exists while the queue ends.
WebService::~WebService() {
  reporter().writeInfo(kvuStdString("Web service termination initialized."), kvuStdString());
}

bool WebService::accepts(const WebServiceConfiguration& configuration, const kvuStdString& host,
                         const kvuStdString& applicationRoot) {
  return !host.isNull() && configuration.hosts.count(host) != 0 &&
         sameDirectory(configuration.rootPath, applicationRoot);
}

bool WebService::acceptsRequest(WebRequest& request) const {
  return accepts(webConfiguration(), request.host(), request.applicationRootPath());
}

// True means that the job ran, not that the program succeeded: WebJob::run catches its own
// failures and answers status 500. The check is inside the try because the host's operations it
// calls may throw.
bool WebService::processRequest(WebRequest& request, WebResponse& response) {
  try {
    if (!acceptsRequest(request)) return false;
    std::shared_ptr<WebJob> job = kvu::make_shared_protected<WebJob>(*this, request, response);
    // Mode 2 runs the job at once on this thread.
    if (!requestQueue_.addJob(job, 2)) return false;
    // The job refers to the caller's request and response, so it must have ended before this
    // method returns.
    requestQueue_.waitFor(job);
    requestQueue_.removeJob(job);
    return true;
  } catch (...) {
    return false;
  }
}

std::shared_ptr<FENU_Evaluator::SessionInterface> WebService::createSession() {
  return std::make_shared<WebSession>(this);
}

std::shared_ptr<FENU_Evaluator::ProgramContextInterface> WebService::createProgramContext(
    const std::shared_ptr<FENU_Evaluator::SessionInterface>& session,
    FENU_Evaluator::ProgramConfiguration configuration) {
  // Shares ownership with the session's existing holders, so the context can keep the session
  // alive. The cast gives null for another session type, which the next line turns into an
  // exception.
  std::shared_ptr<WebSession> owned = std::dynamic_pointer_cast<WebSession>(session->shared_from_this());
  if (owned == nullptr) throw kvu::Exception("The web service needs a web session!");
  auto self = std::static_pointer_cast<WebService>(shared_from_this());
  return kvu::make_shared_protected<WebServiceProgramContext>(std::move(self), std::move(owned),
                                                              std::move(configuration));
}

}  // namespace FENU_WebService
