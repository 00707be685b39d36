#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/support/TestService.h"

namespace fenu_test {

// A value cell that records, by its payload, every afterCopy (on the copy)
// and every release; an afterCopy of the payload in throwOnCopyOf throws.
class CountingCell : public FENU_Evaluator::EvValueCell {
 public:
  explicit CountingCell(uint64_t id) : EvValueCell(id) {}

  void afterCopy() override {
    if (static_cast<int64_t>(payload()) == throwOnCopyOf) throw std::runtime_error("copy failed");
    copies.push_back(payload());
    copiedAt.push_back(this);
  }
  void release() override { releases.push_back(payload()); }

  static void reset() {
    copies.clear();
    copiedAt.clear();
    releases.clear();
    throwOnCopyOf = -1;
  }

  static inline std::vector<uint64_t> copies;
  static inline std::vector<const void*> copiedAt;
  static inline std::vector<uint64_t> releases;
  static inline int64_t throwOnCopyOf = -1;
};

// A plain cell that is no value: its defaults evaluate it to an invalid cell.
class PlainCell : public FENU_Evaluator::EvCell {
 public:
  using EvCell::EvCell;
};

// A cell whose value is a CountingCell with the same payload.
class ComputedCell : public FENU_Evaluator::EvCell {
 public:
  explicit ComputedCell(uint64_t id) : EvCell(id) {}
  FENU_Evaluator::EvCell* evaluateToNew() override {
    return new (FENU_Evaluator::allocateThreadCell()) CountingCell(payload());
  }
};

// A thread context made for a test and active on the calling thread while
// the object lives. The service's evaluator queue has the given worker
// maximum (0: the hardware's) and its catalog the given libraries.
class ActiveContext {
 public:
  explicit ActiveContext(const FENU_Evaluator::EvaluatorOptions& options = {}, int evaluatorWorkers = 0,
                         const std::vector<FENU_Evaluator::LibraryCreator>& libraries = {})
      : service(std::make_shared<TestService>(nullptr, options, evaluatorWorkers)),
        program(withLibraries(*service, libraries).createProgramContext(nullptr,
                                                                        FENU_Evaluator::ProgramConfiguration())),
        context(program->createThreadContext()) {
    context->pushOnThread();
  }
  ~ActiveContext() { context->popFromThread(); }

  FENU_Evaluator::EvaluationState& state() { return context->evaluationState(); }

  std::shared_ptr<FENU_Evaluator::ServiceInterface> service;
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> program;
  std::shared_ptr<FENU_Evaluator::ThreadContextInterface> context;

 private:
  static FENU_Evaluator::ServiceInterface& withLibraries(FENU_Evaluator::ServiceInterface& service,
                                                         const std::vector<FENU_Evaluator::LibraryCreator>& libraries) {
    service.libraries().registerLibraries(libraries);
    return service;
  }
};

// The Fibonacci number computed in C++: what a fib graph must give.
inline int64_t plainFib(int64_t n) { return n < 2 ? n : plainFib(n - 1) + plainFib(n - 2); }

}  // namespace fenu_test
