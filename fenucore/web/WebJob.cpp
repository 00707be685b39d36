#include "fenucore/web/WebJob.h"

#include <exception>
#include <memory>
#include <utility>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/SessionInterface.h"
#include "fenucore/util/Stopwatch.h"
#include "fenucore/web/WebService.h"

namespace FENU_WebService {

using kvu::kvuStdString;

const kvuStdString& sessionCookieName() {
  static const kvuStdString name("__FenuWebSessionCookie__");
  return name;
}

WebJobOptions::WebJobOptions(const kvuStdString& programPath) {
  programFile = programPath.str();
  sourceIsCode = false;
  code = kvuStdString();
}

WebJob::WebJob(WebService& service, WebRequest& request, WebResponse& response)
    : WebJob(service, request, response, request.filePath()) {}

WebJob::WebJob(WebService& service, WebRequest& request, WebResponse& response, const kvuStdString& programPath)
    : InterpreterJob(service, programPath, new WebJobOptions(programPath)), request_(request), response_(response) {
  if (const struct stat* seen = request.fileStat()) programFileStat = *seen;
}

WebJob::~WebJob() = default;

WebService& WebJob::webService() const noexcept { return static_cast<WebService&>(*service); }

void WebJob::answerFailure() {
  response_.status = 500;
  response_.setText(messageText);
}

void WebJob::run() {
  // Elapsed time only: a thread's processor time has no fast path on Linux
  // (two system calls a request), and nothing reads it for a web job.
  kvu::Stopwatch watch;
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> context;
  bool active = false;
  try {
    WebService& owner = webService();
    const Cookie* cookie = request_.findCookie(sessionCookieName());
    const std::shared_ptr<FENU_Evaluator::SessionInterface> session =
        owner.getSession(cookie != nullptr ? cookie->value : kvuStdString::nullString());
    // Programs never read the session cookie, so scripts in the page need
    // not either.
    kvuStdString id = session->sessionId();
    if (Cookie* sessionCookie = response_.addCookie(sessionCookieName())) {
      sessionCookie->value = std::move(id);
      sessionCookie->path = "/";
      sessionCookie->httpOnly = true;
      sessionCookie->checkPrefixRules();
    }

    owner.makeProgramContext(context, session, owner.configuration().programConfiguration);
    request_.readPostVariables(context->requestVariables(), owner.webConfiguration().limits.parts);
    request_.setServerVariables(context->serverVariables());

    context->activate();
    active = true;
    const uint32_t mask = phaseMask();
    requestedPhases = mask;
    if (runPhases(mask & 0xFFFF) && runPhases(mask & 0x10033)) runPhases(mask & 0xFF00000);
    totalSeconds = watch.lap();

    if (!succeeded()) {
      answerFailure();
    } else {
      response_.resource = std::move(output);
      if (response_.resource.type.empty()) response_.resource.type = owner.webConfiguration().defaultMimeType;
    }
    // The result cell goes back to this thread's pool now, not whenever
    // the last holder of the job lets it go, on whatever thread that is.
    if (evaluation.result != nullptr) FENU_Evaluator::EvCell::releaseAndFree(evaluation.result);
    evaluation.result = nullptr;
    active = false;
    context->deactivate();
  } catch (const std::exception& error) {
    addMessage(kvuStdString("WebJob processing exception: ") + error.what());
    answerFailure();
  } catch (...) {
    addMessage(kvuStdString("Unknown WebJob processing exception!"));
    answerFailure();
  }
  if (active) context->deactivate();
}

}  // namespace FENU_WebService
