#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/EvOperatorCell.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/RefCountedData.h"
#include "fenucore/libraries/conversion/ConversionKernels.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/util/DateTime.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// The date of a day number (the low 32 bits of day, as a signed number) at
// the given milliseconds after midnight; the time is present, also at 0.
kvu::DateTime dateTimeOfDay(int64_t day, uint32_t milliseconds = 0);
// A Float as a date: day floor(x), the fraction as milliseconds, truncated.
kvu::DateTime dateTimeOfFloat(double x);

// A pool cell (a value from evaluateToNew or applyToNew) that the scope
// owns: released and given back to the thread's pool when the scope ends,
// also on an exception, unless taken out first.
class TakenCell {
 public:
  explicit TakenCell(FENU_Evaluator::EvCell* cell) noexcept : cell_(cell) {}
  ~TakenCell() {
    if (cell_ != nullptr) FENU_Evaluator::EvCell::releaseAndFree(cell_);
  }
  TakenCell(const TakenCell&) = delete;
  TakenCell& operator=(const TakenCell&) = delete;

  FENU_Evaluator::EvCell& operator*() const noexcept { return *cell_; }
  FENU_Evaluator::EvCell* operator->() const noexcept { return cell_; }
  FENU_Evaluator::EvCell* get() const noexcept { return cell_; }
  // The cell leaves the scope's ownership.
  FENU_Evaluator::EvCell* take() noexcept { return std::exchange(cell_, nullptr); }
  void reset(FENU_Evaluator::EvCell* cell) noexcept {
    if (cell_ != nullptr) FENU_Evaluator::EvCell::releaseAndFree(cell_);
    cell_ = cell;
  }

 private:
  FENU_Evaluator::EvCell* cell_;
};

// An argument's value as a new pool cell, evaluated with room on the stack.
inline FENU_Evaluator::EvCell* newValueOf(FENU_Evaluator::EvCell& argument) {
  return ogm::withStackSpace([&] { return argument.evaluateToNew(); });
}

// An argument's text (its asString), read with room on the stack.
inline kvu::kvuStdString argumentText(FENU_Evaluator::EvCell& argument) {
  kvu::kvuStdString text;
  ogm::withStackSpace([&] { argument.asString(text); });
  return text;
}

// The result kinds of the typed bases: the type compute gives and how each
// typed operation turns it into what the caller asked for. A String
// computation writes its text into the string it is given.
struct BoolResult {
  using Value = bool;
};
struct IntResult {
  using Value = int64_t;
};
struct FloatResult {
  using Value = double;
};
struct StringResult {
  using Value = kvu::kvuStdString;
};
// Viewed through its day number (asInt, and asBool: not 0), its day count
// (asFloat) and its text (asString).
struct DateTimeResult {
  using Value = kvu::DateTime;
};
// A value of any kind (a list, an array, a map, a tuple, a fold's result):
// compute gives a new pool cell holding it. evaluate and evaluateTo move the
// value out (the emptied cell goes back to the pool unreleased),
// evaluateToNew hands the cell over; the scalar reads are EvCell's, which
// read the payload of that cell.
struct CellResult {
  using Value = FENU_Evaluator::EvCell*;
};

// The nine evaluating operations of a built-in from its one computation,
// Derived::compute(arguments) (String: compute(arguments, text); Cell: a
// new pool cell), expanded in each. Base is EvOperatorCell<N,E> or sopUndeterministic (whose
// arguments are null). Each operation checks the stack's low mark before the
// arguments are evaluated and continues on a new stack block when it is
// passed, so that expressions of any depth evaluate.
template <class Derived, class Base, class Result>
class TypedBuiltin : public Base {
 public:
  using Base::Base;

  void evaluate() override {
    if constexpr (std::is_same_v<Result, CellResult>) {
      FENU_Evaluator::pushPoolValue(value());
    } else if constexpr (std::is_same_v<Result, StringResult>) {
      FENU_Evaluator::EvStringCell cell(stringResult());
      try {
        FENU_Evaluator::currentEvaluationState().pushMoved(cell);
      } catch (...) {
        cell.release();
        throw;
      }
    } else {
      alignas(FENU_Evaluator::EvCell) unsigned char storage[sizeof(FENU_Evaluator::EvCell)];
      FENU_Evaluator::currentEvaluationState().pushMoved(*makeCell(storage, value()));
    }
  }

  void evaluateTo(FENU_Evaluator::EvCell& out) override {
    if constexpr (std::is_same_v<Result, CellResult>) {
      FENU_Evaluator::EvCell::moveTo(value(), out);
    } else if constexpr (std::is_same_v<Result, StringResult>) {
      kvu::kvuStdString text = stringResult();
      new (&out) FENU_Evaluator::EvStringCell(std::move(text));
    } else {
      makeCell(&out, value());
    }
  }

  FENU_Evaluator::EvCell* evaluateToNew() override {
    if constexpr (std::is_same_v<Result, CellResult>) {
      return value();
    } else if constexpr (std::is_same_v<Result, StringResult>) {
      kvu::kvuStdString text = stringResult();
      return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(std::move(text));
    } else {
      const auto v = value();
      return makeCell(FENU_Evaluator::allocateCells<1>(), v);
    }
  }

  int64_t asInt() override {
    if constexpr (std::is_same_v<Result, CellResult>)
      return Base::asInt();
    else if constexpr (std::is_same_v<Result, StringResult>)
      return kvu::toInt64(stringResult().c_str());
    else if constexpr (std::is_same_v<Result, FloatResult>)
      return doubleToInt(value());
    else if constexpr (std::is_same_v<Result, DateTimeResult>)
      return value().getDays();
    else
      return static_cast<int64_t>(value());
  }

  double asFloat() override {
    if constexpr (std::is_same_v<Result, CellResult>)
      return Base::asFloat();
    else if constexpr (std::is_same_v<Result, StringResult>)
      return kvu::toDouble(stringResult().c_str());
    else if constexpr (std::is_same_v<Result, DateTimeResult>)
      return value().dayCount();
    else
      return static_cast<double>(value());
  }

  bool asBool() override {
    if constexpr (std::is_same_v<Result, CellResult>) {
      return Base::asBool();
    } else if constexpr (std::is_same_v<Result, StringResult>) {
      return FENU_Evaluator::stringToBool(stringResult());
    } else if constexpr (std::is_same_v<Result, FloatResult>) {
      const double x = value();
      return !(x > -1.0 && x < 1.0);
    } else if constexpr (std::is_same_v<Result, DateTimeResult>) {
      return value().getDays() != 0;
    } else {
      return value() != 0;
    }
  }

  kvu::DateTime asDateTime() override {
    if constexpr (std::is_same_v<Result, CellResult>)
      return Base::asDateTime();
    else if constexpr (std::is_same_v<Result, StringResult>)
      return kvu::DateTime::fromString(stringResult().str());
    else if constexpr (std::is_same_v<Result, FloatResult>)
      return dateTimeOfFloat(value());
    else if constexpr (std::is_same_v<Result, DateTimeResult>)
      return value();
    else
      return dateTimeOfDay(static_cast<int64_t>(value()));
  }

  void asString(kvu::kvuStdString& io) override {
    if constexpr (std::is_same_v<Result, CellResult>) {
      Base::asString(io);
    } else if constexpr (std::is_same_v<Result, StringResult>) {
      ogm::withStackSpace([&] { static_cast<Derived*>(this)->compute(this->arguments(), io); });
    } else if constexpr (std::is_same_v<Result, BoolResult>) {
      io = value() ? "1" : "0";
    } else if constexpr (std::is_same_v<Result, IntResult>) {
      kvu::int64ToString(value(), io);
    } else if constexpr (std::is_same_v<Result, DateTimeResult>) {
      io.str() = value().toString();
    } else {
      kvu::floatToDefaultText(value(), io);
    }
  }

 private:
  // The computation inline in each operation, its move to a new stack block
  // out of line: the fast path then keeps nothing in the frame.
  [[gnu::always_inline]] typename Result::Value value() {
    if (ogm::stackLowMarkPassed()) [[unlikely]] return valueOnNewBlock();
    return computedValue();
  }

  [[gnu::always_inline]] typename Result::Value computedValue() {
    return static_cast<typename Result::Value>(static_cast<Derived*>(this)->compute(this->arguments()));
  }

  [[gnu::noinline]] typename Result::Value valueOnNewBlock() {
    return ogm::ExtendableStack::runOnNewBlock([this] { return computedValue(); });
  }

  kvu::kvuStdString stringResult() {
    kvu::kvuStdString text;
    ogm::withStackSpace([&] { static_cast<Derived*>(this)->compute(this->arguments(), text); });
    return text;
  }

  static FENU_Evaluator::EvCell* makeCell(void* at, bool v) { return new (at) FENU_Evaluator::EvBoolCell(v); }
  static FENU_Evaluator::EvCell* makeCell(void* at, int64_t v) { return new (at) FENU_Evaluator::EvIntegerCell(v); }
  static FENU_Evaluator::EvCell* makeCell(void* at, double v) { return new (at) FENU_Evaluator::EvFloatCell(v); }
  static FENU_Evaluator::EvCell* makeCell(void* at, kvu::DateTime v) {
    return new (at) FENU_Evaluator::EvDateTimeCell(v);
  }
};

// The base of built-ins with N arguments and E extra bytes: its arguments
// as the array that the typed operations hand to compute.
template <unsigned N, unsigned E>
class BuiltinOperatorCell : public FENU_Evaluator::EvOperatorCell<N, E> {
 public:
  FENU_Evaluator::EvCell* arguments() const noexcept { return this->subCells(); }
};

// The typed bases of one- and two-argument built-ins; the suffix is the
// result type. A built-in derives from one with itself as Derived and gives
// a static or member compute over the argument array.
template <class D>
class sopUnaryBool : public TypedBuiltin<D, BuiltinOperatorCell<1, 0>, BoolResult> {};
template <class D>
class sopUnaryInt : public TypedBuiltin<D, BuiltinOperatorCell<1, 0>, IntResult> {};
template <class D>
class sopUnaryFloat : public TypedBuiltin<D, BuiltinOperatorCell<1, 0>, FloatResult> {};
template <class D>
class sopUnaryString : public TypedBuiltin<D, BuiltinOperatorCell<1, 0>, StringResult> {};
template <class D>
class sopBinaryBool : public TypedBuiltin<D, BuiltinOperatorCell<2, 0>, BoolResult> {};
template <class D>
class sopBinaryInt : public TypedBuiltin<D, BuiltinOperatorCell<2, 0>, IntResult> {};
template <class D>
class sopBinaryFloat : public TypedBuiltin<D, BuiltinOperatorCell<2, 0>, FloatResult> {};
template <class D>
class sopBinaryString : public TypedBuiltin<D, BuiltinOperatorCell<2, 0>, StringResult> {};
template <class D>
class sopUnaryDateTime : public TypedBuiltin<D, BuiltinOperatorCell<1, 0>, DateTimeResult> {};
template <class D>
class sopBinaryDateTime : public TypedBuiltin<D, BuiltinOperatorCell<2, 0>, DateTimeResult> {};
// Built-ins of N arguments with a cell result; compute(arguments) returns
// the new pool cell.
template <class D, unsigned N>
class sopCellResult : public TypedBuiltin<D, BuiltinOperatorCell<N, 0>, CellResult> {};

// The base of built-ins without arguments whose result is not constant (the
// clock, the session, the debug state): no block, payload 0. Such a result
// depends on the request, so it is never kept across requests.
class sopUndeterministic : public FENU_Evaluator::EvClosureBaseCell {
 public:
  static constexpr bool kRequestDependent = true;

  sopUndeterministic() noexcept = default;

  FENU_Evaluator::EvCell* arguments() const noexcept { return nullptr; }

  // A pool cell of the same class, payload 0.
  FENU_Evaluator::EvCell* newInstance() override;
  void release() override;
  void afterCopy() override;
  int32_t argumentCount() override;
  void accept(FENU_Evaluator::AegVisitor& visitor) override;
};

static_assert(sizeof(sopUndeterministic) == 16);

// An argument-less built-in whose result kind is Result.
template <class D, class Result>
class sopUndeterministicOf : public TypedBuiltin<D, sopUndeterministic, Result> {};

// A built-in whose copies share one counted Data object (an
// EvRefCountedDataBase), held in the 8 extra bytes of the argument block.
// A new instance has none until the derived class gives it one (setData);
// the last copy to be released ends it.
template <unsigned N, class Data>
class EvRefCountOperatorCell : public BuiltinOperatorCell<N, 8> {
  using Closure = FENU_Evaluator::EvClosureCell<N, 8>;

 public:
  EvRefCountOperatorCell() { storeData(nullptr); }

  Data* data() const noexcept {
    if (this->subCells() == nullptr) return nullptr;
    Data* d;
    std::memcpy(&d, this->extraData(), sizeof d);
    return d;
  }

  // The cell takes one reference on d (the only one of a new object) and
  // gives up the data it held.
  void setData(Data* d) {
    if (d != nullptr) d->addReference();
    Data* old = data();
    storeData(d);
    if (old != nullptr) old->releaseReference();
  }

  FENU_Evaluator::EvCell* newInstance() override {
    auto* instance = static_cast<EvRefCountOperatorCell*>(BuiltinOperatorCell<N, 8>::newInstance());
    instance->storeData(nullptr);
    return instance;
  }

  void destroy(bool freeObject) override {
    dropData();
    Closure::destroy(freeObject);
  }

  void release() override {
    dropData();
    Closure::release();
  }

  // The copy shares the data: one more reference, taken before the block is
  // copied and given back when the copy fails.
  void afterCopy() override {
    Data* d = data();
    if (d != nullptr) d->addReference();
    try {
      Closure::afterCopy();
    } catch (...) {
      if (d != nullptr) d->releaseReference();
      throw;
    }
    storeData(d);
  }

 private:
  void storeData(Data* d) noexcept {
    if (this->subCells() != nullptr) std::memcpy(this->extraData(), &d, sizeof d);
  }

  void dropData() noexcept {
    Data* d = data();
    if (d == nullptr) return;
    storeData(nullptr);
    d->releaseReference();
  }
};

// The base of the Meta library's functions: built-ins that work on the
// program's definitions rather than on values.
template <unsigned N>
class EvMetaOperatorCell : public BuiltinOperatorCell<N, 0> {
 public:
  bool isMetaFunction() override { return true; }
};

}  // namespace FENU_Libraries
