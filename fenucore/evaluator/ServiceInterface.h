#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/SessionInterface.h"
#include "fenucore/evaluator/SharedVariableSet.h"
#include "fenucore/interpreter/DbHandles.h"
#include "fenucore/util/JobProcessingQueue.h"
#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Interpreter {
class ProgramLoader;
}

namespace FENU_Evaluator {

// One running service as the evaluator sees it: its configuration, service
// variables, evaluator options, built-in libraries with their catalog,
// reporter, sessions and evaluator job queue.
// The service runtime and the hosts implement the abstract operations; a
// service is always held by shared pointers.
class ServiceInterface : public std::enable_shared_from_this<ServiceInterface> {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kDefaultSessionIdleTimeout = std::chrono::minutes(30);
  static constexpr std::size_t kDefaultSessionLimit = 10000;

  virtual ~ServiceInterface();
  ServiceInterface(const ServiceInterface&) = delete;
  ServiceInterface& operator=(const ServiceInterface&) = delete;

  virtual std::shared_ptr<SessionInterface> createSession() = 0;
  virtual std::shared_ptr<ProgramContextInterface> createProgramContext(
      const std::shared_ptr<SessionInterface>& session, ProgramConfiguration configuration) = 0;
  virtual FENU_Interpreter::ProgramLoader* programLoader() = 0;
  // Stops the evaluator queue: each worker ends after its current job (or,
  // for a service that ends with its process, sleeps on in a closed queue).
  virtual void stopJobs();
  // A pooled database session; null when none can be had.
  virtual std::shared_ptr<FENU_DB_Interface::DbSessionHandle> acquireDbSession() = 0;
  virtual void releaseDbSession(std::shared_ptr<FENU_DB_Interface::DbSessionHandle> session) = 0;

  // The session stored under id. An unknown or empty id, or the id of a
  // session unused for longer than the idle timeout, gives a new session
  // under a new id. Past the session limit the least recently used session
  // leaves the map; whoever holds it may go on using it. Expired sessions
  // are swept when a session is made, at most once a minute (once per idle
  // timeout when that is shorter). createSession runs outside the
  // service's session mutex, and a session leaving the map ends after it.
  std::shared_ptr<SessionInterface> getSession(const kvu::kvuStdString& id);
  // Takes the session with the id out of the map (its holders keep it);
  // false when no session has the id.
  bool removeSession(const kvu::kvuStdString& id);
  void setSessionLimits(Clock::duration idleTimeout, std::size_t maxSessions);
  std::size_t sessionCount() const;

  // out = createProgramContext(session, configuration); returns out.
  std::shared_ptr<ProgramContextInterface>& makeProgramContext(std::shared_ptr<ProgramContextInterface>& out,
                                                               const std::shared_ptr<SessionInterface>& session,
                                                               ProgramConfiguration configuration);

  const ServiceConfiguration& configuration() const noexcept { return *configuration_; }
  // The options given at construction. Their flags word is changed at run
  // time (the debug bit): threads that may run beside a change read it
  // through optionFlags or currentOptions.
  const EvaluatorOptions& options() const noexcept { return options_; }
  // The flags word, read atomically.
  uint16_t optionFlags() const noexcept;
  // A copy of the options with the flags word read atomically.
  EvaluatorOptions currentOptions() const noexcept;
  // Debug mode: bit kDebugMode of the flags word, set and cleared
  // atomically, without a lock.
  bool debugMode() const noexcept { return (optionFlags() & EvaluatorOptions::kDebugMode) != 0; }
  void setDebugMode(bool on) noexcept;
  // For a host whose process ends with the service: its end keeps the
  // libraries and the catalog until exit (ServiceLibraries::keepUntilExit)
  // instead of clearing them, and the evaluator queue with its idle workers
  // asleep (JobProcessingQueue::keepUntilExit); stopJobs closes the queue
  // when it is idle instead of joining the workers.
  void endWithProcess() noexcept { endsWithProcess_ = true; }
  // Filled once while the service is set up, then only read.
  ServiceLibraries& libraries() noexcept { return *libraries_; }
  const ServiceLibraries& libraries() const noexcept { return *libraries_; }
  kvu::MessageReporter& reporter() const noexcept { return *reporter_; }
  SharedVariableSet& serviceVariables() noexcept { return serviceVariables_; }
  kvu::JobProcessingQueue& evaluatorQueue() const noexcept { return *evaluatorQueue_; }

 protected:
  // Takes the configuration over (null: the default one). The reporter is
  // "Svc_" + the configuration's name ("fenu_service" without one). The
  // configuration's "param" settings become service variables and its
  // "envparam" settings process environment variables.
  ServiceInterface(ServiceConfiguration* configuration, const EvaluatorOptions& options)
      : ServiceInterface(configuration, options, 0) {}
  // evaluatorWorkers: the queue's worker maximum, 0 for the hardware's.
  ServiceInterface(ServiceConfiguration* configuration, const EvaluatorOptions& options, int evaluatorWorkers);

  // The clock of the sessions' last use.
  virtual Clock::time_point sessionClock() const;

 private:
  struct SessionEntry {
    std::shared_ptr<SessionInterface> session;
    std::list<std::string_view>::iterator byUse;
  };
  // Keyed by views of the sessions' own ids (SessionInterface::madeId),
  // which an entry's session keeps in place.
  using SessionMap = std::unordered_map<std::string_view, SessionEntry>;

  // The sessions that leave the map under the mutex, let go by the caller
  // after it. A request ends at most one session in the steady state (the
  // one that makes room at the limit), which takes no allocation.
  struct ReleasedSessions {
    std::shared_ptr<SessionInterface> first;
    std::vector<std::shared_ptr<SessionInterface>> more;

    void add(std::shared_ptr<SessionInterface>&& session) {
      if (first == nullptr)
        first = std::move(session);
      else
        more.push_back(std::move(session));
    }
  };

  // Under sessionsMutex_.
  void store(const std::shared_ptr<SessionInterface>& session, std::string_view id, Clock::time_point now,
             ReleasedSessions& released);
  void forget(SessionMap::iterator entry, ReleasedSessions& released);
  void sweepExpired(Clock::time_point now, ReleasedSessions& released);

  std::unique_ptr<ServiceConfiguration> configuration_;
  SharedVariableSet serviceVariables_;
  EvaluatorOptions options_;
  std::unique_ptr<ServiceLibraries> libraries_;
  bool endsWithProcess_ = false;
  std::unique_ptr<kvu::MessageReporter> reporter_;

  mutable std::mutex sessionsMutex_;
  SessionMap sessions_;
  std::list<std::string_view> sessionsByUse_;  // least recently used first
  Clock::duration sessionIdleTimeout_ = kDefaultSessionIdleTimeout;
  std::size_t sessionLimit_ = kDefaultSessionLimit;
  Clock::time_point lastSweep_{};

  std::unique_ptr<kvu::JobProcessingQueue> evaluatorQueue_;
};

}  // namespace FENU_Evaluator
