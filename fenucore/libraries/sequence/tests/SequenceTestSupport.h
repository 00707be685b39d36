#pragma once

// What the sequence tests build on: a function value that runs a C++
// lambda and notes each call, the shapes of lists and arrays, the values of
// kernel results, and the blocks the pools have handed out.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/memory/MemoryPool.h"
#include "fenucore/memory/MemoryPoolRegistry.h"

namespace fenu_test {

using FENU_Evaluator::EvCell;

// A function of the program, in C++: body gets the Int values of the
// frame's arguments (in order) and gives an Int result. Every call is noted;
// the call numbered raiseAt (from 1) throws instead.
// When a trace is given, each call also appends name(arguments) to it, so
// that the calls of several functions show in one order. Calls may come
// from several threads at once (chunk jobs): each call also notes the
// thread context it ran in, kept alive so that every context noted stays
// distinct, and body runs outside the lock.
struct NativeFunction {
  std::function<int64_t(const std::vector<int64_t>&)> body;
  std::vector<std::vector<int64_t>> calls;
  std::size_t raiseAt = 0;
  std::vector<std::string>* trace = nullptr;
  const char* name = "f";
  std::vector<std::shared_ptr<FENU_Evaluator::ThreadContextInterface>> contexts;
  std::mutex mutex;

  int64_t call() {
    FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
    std::vector<int64_t> arguments;
    for (uint32_t k = 1; k <= state.currentArgumentCount(); ++k) arguments.push_back(state.argument(k).payloadInt());
    {
      std::lock_guard<std::mutex> lock(mutex);
      FENU_Evaluator::ThreadContextInterface* context = FENU_Evaluator::ThreadContextInterface::active();
      contexts.push_back(context == nullptr ? nullptr : context->shared_from_this());
      calls.push_back(arguments);
      record(arguments);
    }
    return body(arguments);
  }
  // The first argument of each call.
  std::vector<int64_t> firstArguments() const {
    std::vector<int64_t> firsts;
    for (const auto& c : calls) firsts.push_back(c.empty() ? 0 : c[0]);
    return firsts;
  }

 private:
  void record(const std::vector<int64_t>& arguments) {
    if (trace != nullptr) {
      std::string text = std::string(name) + "(";
      for (std::size_t i = 0; i < arguments.size(); ++i) text += (i > 0 ? "," : "") + std::to_string(arguments[i]);
      trace->push_back(text + ")");
    }
    if (calls.size() == raiseAt) throw std::runtime_error("raised by the function");
  }
};

// The function value over a NativeFunction (not owned): its apply
// operations read the current frame. The result is an Int cell.
class NativeFunctionCell final : public EvCell {
 public:
  explicit NativeFunctionCell(NativeFunction& f) : EvCell(reinterpret_cast<uintptr_t>(&f)) {}

  void apply() override { FENU_Evaluator::currentEvaluationState().pushMoved(FENU_Evaluator::EvIntegerCell(run())); }
  void applyTo(EvCell& out) override { new (&out) FENU_Evaluator::EvIntegerCell(run()); }
  EvCell* applyToNew() override {
    const int64_t v = run();
    return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(v);
  }
  int64_t applyAsInt() override { return run(); }
  bool applyAsBool() override { return run() != 0; }
  // As an argument of a built-in, the function value is itself.
  EvCell* evaluateToNew() override {
    return new (FENU_Evaluator::allocateCells<1>()) NativeFunctionCell(*payloadPointer<NativeFunction>());
  }
  void evaluateTo(EvCell& out) override { new (&out) NativeFunctionCell(*payloadPointer<NativeFunction>()); }

 private:
  int64_t run() { return payloadPointer<NativeFunction>()->call(); }
};

// A function of the given body, and its cell.
struct Function {
  explicit Function(std::function<int64_t(const std::vector<int64_t>&)> body, const char* name = "f",
                    std::vector<std::string>* trace = nullptr)
      : cell(native) {
    native.body = std::move(body);
    native.name = name;
    native.trace = trace;
  }
  NativeFunction native;
  NativeFunctionCell cell;
};

// Int cells of the values, in order.
inline std::vector<OwnedCell> cellsOf(const std::vector<int64_t>& values) {
  std::vector<OwnedCell> cells;
  for (int64_t v : values) cells.push_back(intCell(v));
  return cells;
}

// The Int values of a list or an array, in order.
inline std::vector<int64_t> intsOf(EvCell& value) {
  std::vector<int64_t> ints;
  FENU_Libraries::withElements(value, [&](const auto& range) {
    using R = std::decay_t<decltype(range)>;
    for (auto p = range.begin(); p != range.end(); R::next(p)) ints.push_back(R::valueAt(p).payloadInt());
  });
  return ints;
}

// A list of one array segment that starts at start inside its array.
inline OwnedCell segmentListFrom(std::vector<OwnedCell> cells, uint32_t start) {
  using namespace FENU_Evaluator;
  return makeCell<EvListCell>(EvArrayListElement::create(arrayOf(std::move(cells)), start));
}

// The Int payloads of array data (null: none), which is given back.
inline std::vector<int64_t> takeInts(FENU_Evaluator::EvArrayCellData_Cell* data) {
  std::vector<int64_t> values;
  if (data == nullptr) return values;
  for (uint64_t i = 0; i < data->count(); ++i) values.push_back(data->element(i).payloadInt());
  data->addReference();
  data->releaseReference();
  return values;
}

// The blocks in use over the cell pools and the size classes of the
// universal pools, on every thread.
inline int64_t poolBlocksInUse() {
  int64_t inUse = 0;
  ogm::MemoryPoolRegistry::instance().forEachPool([&](const std::string&, const ogm::MemoryPool& pool) {
    const ogm::MemoryPoolInfo& info = pool.getInfo();
    const bool cellPool = info.name.starts_with("Seq./Op. Pool ") || info.name.starts_with("UMPB_");
    if (cellPool && info.counters != nullptr)
      inUse += static_cast<int64_t>(info.counters[1]) - static_cast<int64_t>(info.counters[2]);
  });
  return inUse;
}

}  // namespace fenu_test
