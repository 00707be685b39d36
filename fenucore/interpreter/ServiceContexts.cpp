/*
 * Creates the thread contexts of a program context and gives runtime code a way back from the
 * evaluator's interface to the concrete class. Each new thread context receives shared pointers to
 * its service and program context, and runtimeThreadContext later identifies it through that
 * program context.
 */
#include "fenucore/interpreter/ServiceContexts.h"

#include <utility>

#include "fenucore/interpreter/Service.h"
#include "fenucore/util/MakeSharedProtected.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Service {

Session::Session(Service* service) : SessionInterface(service) {}

Session::~Session() = default;

ThreadContext::ThreadContext(std::shared_ptr<FENU_Evaluator::ServiceInterface> service,
                             std::shared_ptr<FENU_Evaluator::ProgramContextInterface> programContext)
    : ThreadContextInterface(std::move(service), std::move(programContext)) {}

ThreadContext::~ThreadContext() = default;

ProgramContext::~ProgramContext() {
  // Converted first because a base subobject's address may differ from that of this, and the
  // logged address has to be the interface's.
  const auto* identity = static_cast<const FENU_Evaluator::ProgramContextInterface*>(this);
  reporter().report(4, 0, kvu::withHexAddress("ProgramInterface::D. : #", identity), kvu::kvuStdString(), false);
}

std::shared_ptr<FENU_Evaluator::ThreadContextInterface> ProgramContext::createThreadContext() {
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> self = shared_from_this();
  std::shared_ptr<FENU_Evaluator::ServiceInterface> owner = service();
  return kvu::make_shared_protected<ThreadContext>(std::move(owner), std::move(self));
}

ThreadContext* ProgramContext::runtimeThreadContext(FENU_Evaluator::ThreadContextInterface* context) {
  // The test is on the owner's type, which suffices because createThreadContext is final.
  if (context == nullptr || dynamic_cast<ProgramContext*>(context->programContext().get()) == nullptr)
    return nullptr;
  // Only ThreadContext derives from the interface, and a ProgramContext
  // makes nothing else.
  return static_cast<ThreadContext*>(context);
}

}  // namespace FENU_Service
