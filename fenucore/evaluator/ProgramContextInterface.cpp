/*
 * Makes a program run current on a thread and lets other code find it from there. activate pushes
 * the run's thread context on the calling thread, currentProgramContext reads the program back
 * from the active context, and deactivate pops it. The run remembers its thread context through a
 * weak pointer guarded by a mutex, so repeated calls share one context while someone else holds
 * it.
 */
#include "fenucore/evaluator/ProgramContextInterface.h"

#include <utility>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Evaluator {

namespace {

kvu::MessageReporter* programReporterOf(ServiceInterface* service) {
  return service != nullptr ? &service->configuration().programReporter() : nullptr;
}

}  // namespace

// Members are built in declaration order, service_ before reporter_, so the reporter must read
// service_: the parameter has been moved from by then.
ProgramContextInterface::ProgramContextInterface(std::shared_ptr<ServiceInterface> service,
                                                 std::shared_ptr<SessionInterface> session,
                                                 ProgramConfiguration configuration)
    : service_(std::move(service)),
      session_(std::move(session)),
      reporter_("Prg", 3, 4, 4, 0, programReporterOf(service_.get()), 100),
      programConfiguration_(std::move(configuration)) {
  kvu::MessageReporter* parent = programReporterOf(service_.get());
  // "Prg" itself writes nothing; its parent writes the line on its channel.
  if (parent != nullptr && parent->writes(4)) {
    static const kvu::kvuStdString channel("Prg");
    parent->writeInfo(kvu::withHexAddress("ProgramInterface::C. : #", this), channel);
  }
}

ProgramContextInterface::~ProgramContextInterface() = default;

std::shared_ptr<ThreadContextInterface> ProgramContextInterface::getThreadContext() {
  // The lock spans lookup and creation, so two threads cannot each make a context.
  // createThreadContext runs under it and must not call getThreadContext, as the mutex is not
  // recursive.
  const std::lock_guard<std::mutex> lock(threadContextMutex_);
  if (std::shared_ptr<ThreadContextInterface> context = threadContext_.lock()) return context;
  std::shared_ptr<ThreadContextInterface> context = createThreadContext();
  threadContext_ = context;
  return context;
}

void ProgramContextInterface::activate() { getThreadContext()->pushOnThread(); }

void ProgramContextInterface::deactivate() {
  std::shared_ptr<ThreadContextInterface> context;
  {
    // Only the lookup is locked, and no context is created just to be popped.
    const std::lock_guard<std::mutex> lock(threadContextMutex_);
    context = threadContext_.lock();
  }
  if (context != nullptr) context->popFromThread();
}

ProgramContextInterface* currentProgramContext() noexcept {
  ThreadContextInterface* context = ThreadContextInterface::active();
  return context != nullptr ? context->programContext().get() : nullptr;
}

void moveCellInto(EvCell* source, EvCell& target) { EvCell::moveTo(source, target); }

}  // namespace FENU_Evaluator
