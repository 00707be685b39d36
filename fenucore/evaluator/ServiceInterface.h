#pragma once

#include <memory>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/util/MessageReporter.h"

namespace FENU_Evaluator {

// A running service as the evaluator sees it. So far what a new thread
// context reads of it, the service's copy of the evaluator options, and its
// built-in libraries with their catalog.
class ServiceInterface : public std::enable_shared_from_this<ServiceInterface> {
 public:
  explicit ServiceInterface(const EvaluatorOptions& options);
  virtual ~ServiceInterface();
  ServiceInterface(const ServiceInterface&) = delete;
  ServiceInterface& operator=(const ServiceInterface&) = delete;

  const EvaluatorOptions& options() const noexcept { return options_; }
  // Filled once while the service is set up, then only read.
  ServiceLibraries& libraries() noexcept { return libraries_; }
  const ServiceLibraries& libraries() const noexcept { return libraries_; }

 private:
  EvaluatorOptions options_;
  ServiceLibraries libraries_;
};

// The context of one program run. So far what a new thread context reads of
// it: the service and the program's reporter "Prg", the parent of each
// thread context's reporter.
class ProgramContextInterface : public std::enable_shared_from_this<ProgramContextInterface> {
 public:
  explicit ProgramContextInterface(std::shared_ptr<ServiceInterface> service);
  virtual ~ProgramContextInterface();
  ProgramContextInterface(const ProgramContextInterface&) = delete;
  ProgramContextInterface& operator=(const ProgramContextInterface&) = delete;

  const std::shared_ptr<ServiceInterface>& service() const noexcept { return service_; }
  kvu::MessageReporter& reporter() const noexcept { return *reporter_; }

 private:
  std::shared_ptr<ServiceInterface> service_;
  std::unique_ptr<kvu::MessageReporter> reporter_;
};

}  // namespace FENU_Evaluator
