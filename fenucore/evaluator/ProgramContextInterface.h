#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "fenucore/evaluator/CachedCells.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/interpreter/VariableSet.h"
#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

class EvCell;
class ServiceInterface;
class SessionInterface;
class ThreadContextInterface;

// The context of one program run (one request of the web service): its
// program metadata, variables, service, session, reporter "Prg",
// configuration and exit code, and the thread context that makes it current
// on a thread. Held by shared pointers; the host's class makes the thread
// contexts.
class ProgramContextInterface : public std::enable_shared_from_this<ProgramContextInterface> {
 public:
  // The session may be null. The "Prg" reporter is a child of the service
  // configuration's program reporter, which writes the INFO line
  // "ProgramInterface::C. : #" + this context's address.
  ProgramContextInterface(std::shared_ptr<ServiceInterface> service, std::shared_ptr<SessionInterface> session,
                          ProgramConfiguration configuration);
  virtual ~ProgramContextInterface();
  ProgramContextInterface(const ProgramContextInterface&) = delete;
  ProgramContextInterface& operator=(const ProgramContextInterface&) = delete;

  // A new thread context for this program context.
  virtual std::shared_ptr<ThreadContextInterface> createThreadContext() = 0;

  // The remembered thread context while it lives (the program context does
  // not keep it alive); otherwise a new one, then remembered.
  std::shared_ptr<ThreadContextInterface> getThreadContext();
  // Pushes the thread context on the calling thread (twice when called
  // twice); deactivate pops one entry when it is the thread's top, and does
  // nothing when the thread context has died.
  void activate();
  void deactivate();

  ProgramMetaData& metaData() noexcept { return metaData_; }
  const std::shared_ptr<ServiceInterface>& service() const noexcept { return service_; }
  const std::shared_ptr<SessionInterface>& session() const noexcept { return session_; }
  kvu::MessageReporter& reporter() const noexcept { return reporter_; }
  // Filled by the host from the request (form data) and the server.
  VariableSet& requestVariables() noexcept { return requestVariables_; }
  VariableSet& serverVariables() noexcept { return serverVariables_; }
  const ProgramConfiguration& programConfiguration() const noexcept { return programConfiguration_; }
  // The values of the request-scoped named expressions of this run.
  CachedValueTable& cachedValues() noexcept { return cachedValues_; }

  int32_t exitCode = 0;
  bool exitCodeSet = false;

 private:
  ProgramMetaData metaData_;
  VariableSet requestVariables_;
  VariableSet serverVariables_;
  std::shared_ptr<ServiceInterface> service_;
  std::shared_ptr<SessionInterface> session_;
  mutable kvu::MessageReporter reporter_;
  std::mutex threadContextMutex_;
  std::weak_ptr<ThreadContextInterface> threadContext_;
  ProgramConfiguration programConfiguration_;
  CachedValueTable cachedValues_;
};

// The program context of the calling thread's active thread context; null
// when none is active.
ProgramContextInterface* currentProgramContext() noexcept;

// Moves the 16-byte pool cell's class and payload into target as raw bytes
// and gives the source's memory back to the calling thread's pool; nothing
// is released. The graph builder fills a reserved graph cell so.
void moveCellInto(EvCell* source, EvCell& target);

}  // namespace FENU_Evaluator
