#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "fenucore/evaluator/SharedVariableSet.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

class EvCell;
class ServiceInterface;

// One session of a service (a browser session of the web service): its
// variables, its id and its interaction key. Hosts derive their sessions
// from it; they are held by shared pointers.
class SessionInterface : public std::enable_shared_from_this<SessionInterface> {
 public:
  // The service is not owned; it outlives its sessions.
  explicit SessionInterface(ServiceInterface* service);
  virtual ~SessionInterface();
  SessionInterface(const SessionInterface&) = delete;
  SessionInterface& operator=(const SessionInterface&) = delete;

  // Hooks of the hosts. Whether the session keeps a program's result cell
  // for itself (false here).
  virtual bool claimResult(EvCell& result);
  // The pending interaction's cell, and the answer to a question; null here.
  virtual EvCell* pendingInteraction();
  virtual EvCell* answer(const kvu::kvuStdString& question);

  // 32 lower-case hexadecimal digits (128 bits from the secure random
  // source), made on first use and never changed.
  kvu::kvuStdString sessionId();
  // The session id, ".", eight characters of [0-9a-z] from the secure
  // source and "8"; made on first use, new after ask.
  kvu::kvuStdString interactionKey();
  // answer(question); the interaction key is then forgotten, so the next
  // interaction gets a new one.
  EvCell* ask(const kvu::kvuStdString& question);

  ServiceInterface* service() const noexcept { return service_; }
  SharedVariableSet& variables() noexcept { return variables_; }

 private:
  friend class ServiceInterface;

  // The id, made on first use under the mutex. Once made its bytes stay
  // where they are until the session ends: the service's map keys view them.
  const kvu::kvuStdString& madeId();

  ServiceInterface* service_;
  SharedVariableSet variables_;
  std::mutex mutex_;  // guards the id and the key
  kvu::kvuStdString id_;
  kvu::kvuStdString interactionKey_;
  // The service's bookkeeping, under the service's session mutex.
  std::chrono::steady_clock::time_point lastUse_{};
};

}  // namespace FENU_Evaluator
