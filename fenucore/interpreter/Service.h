#pragma once

#include <exception>
#include <memory>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/interpreter/DbHandles.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/util/ResourcePool.h"

namespace FENU_Service {

// The base of the hosts' services (the web service, the command-line
// service): a service as the evaluator sees it, with its program loader and
// its pool of database sessions. Built with its configuration and
// evaluator options, it registers the process's built-in libraries into
// its catalog. A service is always owned by a shared pointer; destroying it
// closes the idle sessions, then the loader, then the rest.
class Service : public FENU_Evaluator::ServiceInterface {
 public:
  // The open database sessions of the service, reused most recent first.
  // New sessions are opened one at a time in the whole process, with the
  // configuration's database parameters; a password typed at the console
  // prompt is remembered for the process's later sessions of the same
  // driver, alias and user. A session given back is rolled back first; one
  // whose rollback throws is dropped and logged instead of being pooled.
  class DbSessionPool final : public kvu::ResourcePool<FENU_DB_Interface::DbSessionHandle> {
   public:
    explicit DbSessionPool(Service& service) : service_(&service) {}

   protected:
    Pointer create() override;
    void recycle(FENU_DB_Interface::DbSessionHandle& session) override;
    void discarded(std::exception_ptr error) noexcept override;

   private:
    Service* service_;
  };

  ~Service() override;

  FENU_Interpreter::ProgramLoader* programLoader() override { return &loader_; }
  // A pooled session, or a new one; null when none can be opened.
  std::shared_ptr<FENU_DB_Interface::DbSessionHandle> acquireDbSession() override { return dbSessionPool_.acquire(); }
  // Never throws (it runs in destructors).
  void releaseDbSession(std::shared_ptr<FENU_DB_Interface::DbSessionHandle> session) override {
    dbSessionPool_.release(std::move(session));
  }

  FENU_Interpreter::ProgramLoader& loader() noexcept { return loader_; }
  DbSessionPool& dbSessionPool() noexcept { return dbSessionPool_; }

 protected:
  // Takes the configuration over (null: the default one).
  // evaluatorWorkers: the evaluator queue's worker maximum, 0 for the
  // hardware's. workersAhead: for a host whose work goes parallel at once,
  // the queue's workers start in the background while the libraries
  // register (the most that can take jobs, its maximum + 1): they are
  // running before the first parallel work, which also keeps their starts
  // away from its page faults (each thread's stack mapping waits for them,
  // and holds them up).
  Service(FENU_Evaluator::ServiceConfiguration* configuration, const FENU_Evaluator::EvaluatorOptions& options,
          int evaluatorWorkers = 0, bool workersAhead = false);

 private:
  // Runs every registered library creator in order, keeping the libraries
  // and merging them into the catalog.
  void registerServiceLibraries();

  FENU_Interpreter::ProgramLoader loader_;
  DbSessionPool dbSessionPool_;
};

}  // namespace FENU_Service
