#include "fenucore/evaluator/ServiceInterface.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/util/Environment.h"

namespace FENU_Evaluator {

namespace {

constexpr uint16_t kVerboseServiceLog = 0x400;
constexpr auto kSweepInterval = std::chrono::minutes(1);

}  // namespace

ServiceInterface::ServiceInterface(ServiceConfiguration* configuration, const EvaluatorOptions& options,
                                   int evaluatorWorkers)
    : configuration_(configuration != nullptr ? configuration : new ServiceConfiguration()),
      options_(options),
      libraries_(std::make_unique<ServiceLibraries>()),
      reporter_(std::make_unique<kvu::MessageReporter>(
          configuration != nullptr ? kvu::kvuStdString("Svc_") + configuration->name
                                   : kvu::kvuStdString("fenu_service"),
          0, 4, 3, (options.flags & kVerboseServiceLog) != 0 ? 5 : 4, nullptr, 1)),
      evaluatorQueue_(std::make_unique<kvu::JobProcessingQueue>(evaluatorWorkers, false)) {
  evaluatorQueue_->jobMode = 1;
  // Every job on a worker evaluates with the thread's cell pools, in a
  // thread context whose state the thread keeps from job to job.
  evaluatorQueue_->workerStart = [] { ThreadContextInterface::prepareThread(); };
  // The chunks of a parallel phase are even: one worker to a CPU ends them
  // together.
  evaluatorQueue_->homesWorkers = true;
  initPrimitiveCellKinds();
  if (configuration == nullptr) return;
  serviceVariables_.withLock([&](VariableSet& variables) {
    for (const auto& [name, value] : configuration->applicationSettings) {
      variables.set(name, value);
      variables.setModified(true);
    }
  });
  for (const auto& [name, value] : configuration->environmentSettings) kvu::setEnv(name.c_str(), value.c_str());
}

uint16_t ServiceInterface::optionFlags() const noexcept {
  return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(options_.flags)).load(std::memory_order_relaxed);
}

EvaluatorOptions ServiceInterface::currentOptions() const noexcept {
  // Field by field, so that the flags word is never read plainly.
  static_assert(sizeof(EvaluatorOptions) == 48, "copy every field of EvaluatorOptions here");
  EvaluatorOptions copy;
  copy.flags = optionFlags();
  copy.evaluationMode = options_.evaluationMode;
  copy.modeParameter = options_.modeParameter;
  copy.stackBlockKiB = options_.stackBlockKiB;
  copy.stackThreadLimitMiB = options_.stackThreadLimitMiB;
  copy.stackTotalLimitMiB = options_.stackTotalLimitMiB;
  copy.stackNativeLimitKiB = options_.stackNativeLimitKiB;
  return copy;
}

void ServiceInterface::setDebugMode(bool on) noexcept {
  std::atomic_ref<uint16_t> flags(options_.flags);
  if (on)
    flags.fetch_or(EvaluatorOptions::kDebugMode, std::memory_order_relaxed);
  else
    flags.fetch_and(static_cast<uint16_t>(~EvaluatorOptions::kDebugMode), std::memory_order_relaxed);
}

ServiceInterface::~ServiceInterface() {
  configuration_.reset();
  if (endsWithProcess_)
    kvu::JobProcessingQueue::keepUntilExit(std::move(evaluatorQueue_));
  else
    evaluatorQueue_.reset();
  sessions_.clear();
  sessionsByUse_.clear();
  reporter_.reset();
  if (endsWithProcess_)
    ServiceLibraries::keepUntilExit(std::move(libraries_));
  else
    libraries_->clear();
}

void ServiceInterface::stopJobs() {
  if (endsWithProcess_ && evaluatorQueue_->closeWhenIdle()) return;
  evaluatorQueue_->shutdown(false);
}

ServiceInterface::Clock::time_point ServiceInterface::sessionClock() const { return Clock::now(); }

std::shared_ptr<SessionInterface> ServiceInterface::getSession(const kvu::kvuStdString& id) {
  // Sessions that leave the map end after the lock is let go: a session's
  // end frees its variables, and every request without a cookie makes a
  // session (drawing its identifier from the system) and, past the limit,
  // ends one. Only the map's own work holds up the other requests.
  ReleasedSessions released;
  Clock::time_point now;
  // No session has an empty or NULL id: a request without a cookie takes
  // the lock only to store its new session.
  if (id.empty() || id.isNull()) {
    now = sessionClock();
  } else {
    const std::lock_guard<std::mutex> lock(sessionsMutex_);
    now = sessionClock();
    if (auto found = sessions_.find(id.view()); found != sessions_.end()) {
      SessionInterface& session = *found->second.session;
      if (now - session.lastUse_ <= sessionIdleTimeout_) {
        session.lastUse_ = now;
        sessionsByUse_.splice(sessionsByUse_.end(), sessionsByUse_, found->second.byUse);
        return found->second.session;
      }
      forget(found, released);
    }
  }
  std::shared_ptr<SessionInterface> session = createSession();
  const std::string_view newId = session->madeId().view();
  session->lastUse_ = now;
  const std::lock_guard<std::mutex> lock(sessionsMutex_);
  store(session, newId, now, released);
  return session;
}

void ServiceInterface::store(const std::shared_ptr<SessionInterface>& session, std::string_view id,
                             Clock::time_point now, ReleasedSessions& released) {
  if (auto old = sessions_.find(id); old != sessions_.end()) forget(old, released);
  // A short idle time sweeps as often, so that it takes effect.
  if (now - lastSweep_ >= std::min<Clock::duration>(kSweepInterval, sessionIdleTimeout_)) {
    lastSweep_ = now;
    sweepExpired(now, released);
  }
  if (sessions_.size() >= sessionLimit_ && !sessionsByUse_.empty()) {
    // At the limit the least recently used session leaves, and its map and
    // list nodes take the new one: nothing is allocated or freed under the
    // lock.
    auto node = sessions_.extract(sessions_.find(sessionsByUse_.front()));
    released.add(std::move(node.mapped().session));
    sessionsByUse_.splice(sessionsByUse_.end(), sessionsByUse_, sessionsByUse_.begin());
    sessionsByUse_.back() = id;
    node.key() = id;
    node.mapped() = SessionEntry{session, std::prev(sessionsByUse_.end())};
    sessions_.insert(std::move(node));
  } else {
    sessionsByUse_.push_back(id);
    sessions_.emplace(id, SessionEntry{session, std::prev(sessionsByUse_.end())});
  }
  while (sessions_.size() > sessionLimit_) forget(sessions_.find(sessionsByUse_.front()), released);
}

void ServiceInterface::forget(SessionMap::iterator entry, ReleasedSessions& released) {
  released.add(std::move(entry->second.session));
  sessionsByUse_.erase(entry->second.byUse);
  sessions_.erase(entry);
}

void ServiceInterface::sweepExpired(Clock::time_point now, ReleasedSessions& released) {
  while (!sessionsByUse_.empty()) {
    auto oldest = sessions_.find(sessionsByUse_.front());
    if (now - oldest->second.session->lastUse_ <= sessionIdleTimeout_) break;
    forget(oldest, released);
  }
}

bool ServiceInterface::removeSession(const kvu::kvuStdString& id) {
  // Declared before the lock, so that the session ends after it is let go,
  // as in getSession.
  ReleasedSessions released;
  const std::lock_guard<std::mutex> lock(sessionsMutex_);
  auto found = sessions_.find(id.view());
  if (found == sessions_.end()) return false;
  forget(found, released);
  return true;
}

void ServiceInterface::setSessionLimits(Clock::duration idleTimeout, std::size_t maxSessions) {
  const std::lock_guard<std::mutex> lock(sessionsMutex_);
  sessionIdleTimeout_ = idleTimeout;
  sessionLimit_ = maxSessions;
}

std::size_t ServiceInterface::sessionCount() const {
  const std::lock_guard<std::mutex> lock(sessionsMutex_);
  return sessions_.size();
}

std::shared_ptr<ProgramContextInterface>& ServiceInterface::makeProgramContext(
    std::shared_ptr<ProgramContextInterface>& out, const std::shared_ptr<SessionInterface>& session,
    ProgramConfiguration configuration) {
  out = createProgramContext(session, std::move(configuration));
  return out;
}

}  // namespace FENU_Evaluator
