#pragma once

// Graphs of the real Core library's cells built by hand, as the graph
// builder will: each call cell comes from the service's catalog by name and
// function type, its argument cells are filled by moves. Every node is a
// pool cell owned by the node it was moved into; the caller owns the root.
#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"

namespace fenu_test {

using FENU_Evaluator::EvCell;

// An active thread context on a test service that holds the host's
// libraries (the Core library among them).
class CoreContext : public ActiveContext {
 public:
  explicit CoreContext(const FENU_Evaluator::EvaluatorOptions& options = {}) : ActiveContext(options) {
    service->libraries().registerLibraries(FENU_Evaluator::libraryCreators());
  }

  const FENU_Evaluator::UnifiedLibrary& catalog() const { return service->libraries().catalog(); }

  // A new cell of name for the function type of the signature, with its
  // arguments moved in; null when the catalog has none (the arguments are
  // then released).
  EvCell* call(const char* name, const char* signatureText, std::initializer_list<EvCell*> arguments) const {
    EvCell* cell = catalog().newFunctionCell(name, signature(signatureText));
    if (cell == nullptr) {
      for (EvCell* argument : arguments) EvCell::releaseAndFree(argument);
      return nullptr;
    }
    fill(cell, arguments);
    return cell;
  }

  static EvCell* fill(EvCell* closure, std::initializer_list<EvCell*> arguments) {
    auto* block = closure->payloadPointer<EvCell>();
    unsigned i = 0;
    for (EvCell* argument : arguments) EvCell::moveTo(argument, block[i++]);
    return closure;
  }
};

inline EvCell* integer(int64_t value) {
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(value);
}
inline EvCell* floating(double value) {
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvFloatCell(value);
}
inline EvCell* boolean(bool value) {
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvBoolCell(value);
}
inline EvCell* text(std::string_view value) {
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(value);
}
inline EvCell* argument(int16_t index) { return FENU_Evaluator::newArgumentCell(index); }

// Owns a root cell for the scope.
class Root {
 public:
  explicit Root(EvCell* cell) : cell_(cell) {}
  ~Root() {
    if (cell_ != nullptr) EvCell::releaseAndFree(cell_);
  }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  EvCell* operator->() const { return cell_; }
  EvCell& operator*() const { return *cell_; }
  EvCell* get() const { return cell_; }

 private:
  EvCell* cell_;
};

// The signature of an Int operator.
inline constexpr const char* kIntOp = "( Int * Int -> Int )";

// Definitions with their bodies; function values and calls refer to them.
class Functions {
 public:
  Functions() = default;
  Functions(const Functions&) = delete;
  Functions& operator=(const Functions&) = delete;
  ~Functions() {
    for (EvCell* d : definitions_) EvCell::releaseAndFree(d);
  }
  EvCell* define(EvCell* body) {
    EvCell* d = FENU_Evaluator::newUpdatableSelfProxyCell();
    EvCell::moveTo(body, *d);
    definitions_.push_back(d);
    return d;
  }
  // A function value of the definition of body.
  EvCell* value(EvCell* body) { return FENU_Evaluator::newFunctionReferenceCell(define(body)); }

 private:
  std::vector<EvCell*> definitions_;
};

}  // namespace fenu_test
