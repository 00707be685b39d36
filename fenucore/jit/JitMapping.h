#pragma once

// The runtime of JIT-built modules: the value types that generated C++
// works with, the read-only array views, the functions of namespace jitlib
// (each the code of its built-in) and the stack macros of recursive
// functions. Generated sources include this header alone; it needs the
// extension-library frame and the evaluator-free kernels of the built-ins.
//
// The value types behave as the interpreter's operators: Int arithmetic
// wraps, / and % raise "Division by zero!" (kvu::Exception, which the host
// catches across the module boundary), Float division raises as well,
// String + joins and comparisons are byte-wise. fBool converts to and from
// bool and leaves && and || to the language: the second operand is not
// evaluated when the first decides.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fenucore/libExternBase/LibraryImplementation.h"
#include "fenucore/libraries/conversion/ConversionKernels.h"
#include "fenucore/libraries/core/IntArithmetic.h"
#include "fenucore/libraries/core/MathKernels.h"
#include "fenucore/libraries/sequence/SliceBounds.h"
#include "fenucore/libraries/string/StringKernels.h"
#include "fenucore/util/DateTime.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Jit {

class fBool {
 public:
  constexpr fBool() noexcept = default;
  constexpr fBool(bool value) noexcept : value_(value) {}  // NOLINT: implicit by design
  constexpr operator bool() const noexcept { return value_; }  // NOLINT: conditions, && and ||

 private:
  bool value_ = false;
};

class fInteger {
 public:
  constexpr fInteger() noexcept = default;
  constexpr explicit fInteger(int64_t value) noexcept : value_(value) {}
  constexpr int64_t value() const noexcept { return value_; }

  friend fInteger operator+(fInteger a, fInteger b) noexcept { return fInteger(FENU_Libraries::wrappingAdd(a.value_, b.value_)); }
  friend fInteger operator-(fInteger a, fInteger b) noexcept { return fInteger(FENU_Libraries::wrappingSub(a.value_, b.value_)); }
  friend fInteger operator*(fInteger a, fInteger b) noexcept { return fInteger(FENU_Libraries::wrappingMul(a.value_, b.value_)); }
  friend fInteger operator/(fInteger a, fInteger b) { return fInteger(FENU_Libraries::intDivide(a.value_, b.value_)); }
  friend fInteger operator%(fInteger a, fInteger b) { return fInteger(FENU_Libraries::intRemainder(a.value_, b.value_)); }
  friend fInteger operator<<(fInteger a, fInteger b) noexcept {
    return fInteger(FENU_Libraries::intShiftLeft(a.value_, b.value_));
  }
  friend fInteger operator>>(fInteger a, fInteger b) noexcept {
    return fInteger(FENU_Libraries::intShiftRight(a.value_, b.value_));
  }
  friend fInteger operator&(fInteger a, fInteger b) noexcept { return fInteger(a.value_ & b.value_); }
  friend fInteger operator|(fInteger a, fInteger b) noexcept { return fInteger(a.value_ | b.value_); }
  friend fInteger operator-(fInteger a) noexcept { return fInteger(FENU_Libraries::wrappingNeg(a.value_)); }
  friend fInteger operator~(fInteger a) noexcept { return fInteger(~a.value_); }
  friend fBool operator==(fInteger a, fInteger b) noexcept { return a.value_ == b.value_; }
  friend fBool operator!=(fInteger a, fInteger b) noexcept { return a.value_ != b.value_; }
  friend fBool operator<(fInteger a, fInteger b) noexcept { return a.value_ < b.value_; }
  friend fBool operator>(fInteger a, fInteger b) noexcept { return a.value_ > b.value_; }
  friend fBool operator<=(fInteger a, fInteger b) noexcept { return a.value_ <= b.value_; }
  friend fBool operator>=(fInteger a, fInteger b) noexcept { return a.value_ >= b.value_; }

 private:
  int64_t value_ = 0;
};

class fFloat {
 public:
  constexpr fFloat() noexcept = default;
  constexpr explicit fFloat(double value) noexcept : value_(value) {}
  constexpr double value() const noexcept { return value_; }

  friend fFloat operator+(fFloat a, fFloat b) noexcept { return fFloat(a.value_ + b.value_); }
  friend fFloat operator-(fFloat a, fFloat b) noexcept { return fFloat(a.value_ - b.value_); }
  friend fFloat operator*(fFloat a, fFloat b) noexcept { return fFloat(a.value_ * b.value_); }
  friend fFloat operator/(fFloat a, fFloat b) { return fFloat(FENU_Libraries::floatDivide(a.value_, b.value_)); }
  friend fFloat operator-(fFloat a) noexcept { return fFloat(-a.value_); }
  friend fBool operator==(fFloat a, fFloat b) noexcept { return a.value_ == b.value_; }
  friend fBool operator!=(fFloat a, fFloat b) noexcept { return a.value_ != b.value_; }
  friend fBool operator<(fFloat a, fFloat b) noexcept { return a.value_ < b.value_; }
  friend fBool operator>(fFloat a, fFloat b) noexcept { return a.value_ > b.value_; }
  friend fBool operator<=(fFloat a, fFloat b) noexcept { return a.value_ <= b.value_; }
  friend fBool operator>=(fFloat a, fFloat b) noexcept { return a.value_ >= b.value_; }

 private:
  double value_ = 0.0;
};

static_assert(std::is_trivially_copyable_v<fBool> && std::is_trivially_copyable_v<fInteger> &&
              std::is_trivially_copyable_v<fFloat>);
static_assert(sizeof(fInteger) == 8 && sizeof(fFloat) == 8 && sizeof(fBool) == 1);

// A text: the host's string class (one pointer, shared bodies), so its
// bytes and the NULL marker behave as in the interpreter. Made from a
// literal, all of whose bytes count (an escaped zero byte included).
class fString {
 public:
  fString() = default;
  template <std::size_t N>
  fString(const char (&literal)[N]) : text_(literal, N - 1) {}  // NOLINT: fString{"..."}
  explicit fString(kvu::kvuStdString text) noexcept : text_(std::move(text)) {}
  const kvu::kvuStdString& text() const noexcept { return text_; }

  // The NULL marker on the right adds "Null", on the left its own bytes.
  friend fString operator+(const fString& a, const fString& b) {
    kvu::kvuStdString joined = a.text_;
    joined += b.text_;
    return fString(std::move(joined));
  }
  friend fBool operator==(const fString& a, const fString& b) { return kvu::stringsEqual(a.text_, b.text_); }
  friend fBool operator!=(const fString& a, const fString& b) { return !kvu::stringsEqual(a.text_, b.text_); }
  friend fBool operator<(const fString& a, const fString& b) { return FENU_Libraries::compareTexts(a.text_, b.text_) < 0; }
  friend fBool operator>(const fString& a, const fString& b) { return FENU_Libraries::compareTexts(a.text_, b.text_) > 0; }
  friend fBool operator<=(const fString& a, const fString& b) {
    return FENU_Libraries::compareTexts(a.text_, b.text_) <= 0;
  }
  friend fBool operator>=(const fString& a, const fString& b) {
    return FENU_Libraries::compareTexts(a.text_, b.text_) >= 0;
  }

 private:
  kvu::kvuStdString text_;
};

// A DateTime constant, from the text DateTime::toString writes.
class fDateTime {
 public:
  explicit fDateTime(const char* text) : value_(kvu::DateTime::fromString(text)) {}
  const kvu::DateTime& value() const noexcept { return value_; }

 private:
  kvu::DateTime value_;
};

// ---- arrays ----

// Where a view's elements are: the host's 16-byte values (an array argument
// of the call), the host's 8-byte Ints (an Int array argument), or values of
// the element type itself (a constant of the function, a slice of one).
enum class ElementStore : uint8_t { HostCells, HostInts, Native };

template <class T>
class fArrayView;

// What the arena holds.
struct ArenaHeld {
  virtual ~ArenaHeld() = default;
};

// The per-call arena: the views a call makes (nested levels on access,
// slices) live until the entry that the host called returns.
class CallArena {
 public:
  // A new view, held until the outermost call's scope ends.
  template <class T>
  const fArrayView<T>* view(const void* first, int64_t count, uint32_t stride, ElementStore store) {
    views_.push_back(std::make_unique<fArrayView<T>>(first, count, stride, store));
    return static_cast<const fArrayView<T>*>(views_.back().get());
  }
  std::size_t size() const noexcept { return views_.size(); }
  void releaseFrom(std::size_t mark) noexcept { views_.resize(mark); }

 private:
  std::vector<std::unique_ptr<ArenaHeld>> views_;
};

// The calling thread's arena.
CallArena& callArena() noexcept;

// Raises "Empty array element requested!" as the interpreter's access to an
// empty array does.
[[noreturn]] void throwEmptyArrayElement();

namespace detail {

template <class T>
struct IsArrayPointer : std::false_type {};
template <class U>
struct IsArrayPointer<const fArrayView<U>*> : std::true_type {};

// An element of the host's 16-byte values (or 8-byte Ints) as T.
template <class T>
T hostElement(const std::byte* slot, ElementStore store);

}  // namespace detail

// count elements of type T. Elements are read (and nested levels made) on
// access; an index wraps as the interpreter's array access does.
template <class T>
class fArrayView final : public ArenaHeld {
 public:
  using Element = T;

  fArrayView(const void* first, int64_t count, uint32_t stride, ElementStore store) noexcept
      : first_(static_cast<const std::byte*>(first)), count_(count), stride_(stride), store_(store) {}

  int64_t count() const noexcept { return count_; }
  // Element i, for 0 <= i < count().
  T element(int64_t i) const {
    const std::byte* slot = first_ + uint64_t(i) * stride_;
    if (store_ == ElementStore::Native) {
      if constexpr (std::is_trivially_copyable_v<T>) {
        T value;
        std::memcpy(static_cast<void*>(&value), slot, sizeof value);
        return value;
      } else {
        return *reinterpret_cast<const T*>(slot);
      }
    }
    return detail::hostElement<T>(slot, store_);
  }
  // The wrapped index's element; raises on an empty array.
  T at(int64_t i) const {
    if (count_ == 0) throwEmptyArrayElement();
    if (i < 0 || i >= count_) {
      i %= count_;
      if (i < 0) i += count_;
    }
    return element(i);
  }
  // Elements [from, to) as a view of the same elements.
  const fArrayView* slice(uint64_t from, uint64_t to) const {
    return callArena().view<T>(first_ + from * stride_, int64_t(to - from), stride_, store_);
  }

 private:
  const std::byte* first_;
  int64_t count_;
  uint32_t stride_;
  ElementStore store_;
};

using fArrayInt = fArrayView<fInteger>;
using fArrayInt2 = fArrayView<const fArrayInt*>;
using fArrayInt3 = fArrayView<const fArrayInt2*>;
using fArrayFloat = fArrayView<fFloat>;
using fArrayFloat2 = fArrayView<const fArrayFloat*>;
using fArrayFloat3 = fArrayView<const fArrayFloat2*>;
using fArrayBool = fArrayView<fBool>;
using fArrayBool2 = fArrayView<const fArrayBool*>;
using fArrayBool3 = fArrayView<const fArrayBool2*>;
using fArrayString = fArrayView<fString>;
using fArrayString2 = fArrayView<const fArrayString*>;
using fArrayString3 = fArrayView<const fArrayString2*>;

// A function's static std::array constant as a view (valid for the whole
// run: the constant is static).
template <class T, std::size_t N>
const fArrayView<T>* view(const std::array<T, N>& constant) {
  return callArena().view<T>(constant.data(), int64_t(N), uint32_t(sizeof(T)), ElementStore::Native);
}

// A host array value as a view.
template <class T>
const fArrayView<T>* hostArrayView(const FENU_ExternLib::EvCell* array) {
  uint64_t count = 0;
  uint8_t kind = FENU_ExternLib::kArrayOfCells;
  const void* first = FENU_ExternLib::parentContext().arrayElements(array, &count, &kind);
  const bool ints = kind == FENU_ExternLib::kArrayOfInts;
  return callArena().view<T>(first, int64_t(count), ints ? 8u : 16u, ints ? ElementStore::HostInts : ElementStore::HostCells);
}

namespace detail {

template <class T>
T hostElement(const std::byte* slot, ElementStore store) {
  using FENU_ExternLib::EvCell;
  const auto* cell = reinterpret_cast<const EvCell*>(slot);
  if constexpr (std::is_same_v<T, fInteger>) {
    if (store == ElementStore::HostInts) {
      int64_t value;
      std::memcpy(&value, slot, sizeof value);
      return fInteger(value);
    }
    return fInteger(int64_t(FENU_ExternLib::payloadOf(cell)));
  } else if constexpr (std::is_same_v<T, fFloat>) {
    return fFloat(FENU_ExternLib::ValueTraits<double>::fromArgument(cell));
  } else if constexpr (std::is_same_v<T, fBool>) {
    return fBool(FENU_ExternLib::ValueTraits<bool>::fromArgument(cell));
  } else if constexpr (std::is_same_v<T, fString>) {
    return fString(kvu::kvuStdString(FENU_ExternLib::stringOf(cell)));
  } else {
    static_assert(IsArrayPointer<T>::value);
    return hostArrayView<typename std::remove_cvref_t<std::remove_pointer_t<T>>::Element>(cell);
  }
}

}  // namespace detail

// ---- calls from the host and the stack ----

// The calling thread's low mark in this module, set from the host's at
// each call the host makes and on every new stack: one load, one compare.
extern constinit thread_local uintptr_t tStackLowMark __attribute__((tls_model("initial-exec")));

[[gnu::always_inline]] inline bool stackLowMarkPassed() noexcept {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < tStackLowMark;
}

// What each entry holds for the length of one call from the host: the low
// mark taken from the host, and the arena's views released afterwards.
class CallScope {
 public:
  CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ~CallScope();

 private:
  uintptr_t savedMark_;
  std::size_t arenaMark_;
};

// Runs call() on a new stack of the host's, the low mark of that stack in
// place while it runs; what it throws passes on.
void runWithNewStack(const std::function<void()>& call);

template <class F>
auto onNewStack(F&& call) -> decltype(call()) {
  std::optional<decltype(call())> result;
  runWithNewStack([&] { result.emplace(call()); });
  return std::move(*result);
}

}  // namespace FENU_Jit

// The first line of a directly recursive function compiled for the
// extendable stack: past the low mark, the call continues on a new stack.
// Its arguments: the call with the parameters, the function's name, then
// the parameter names.
#define JIT_AEG_RECURSIVE_PROLOGUE(call, name, ...) \
  if (::FENU_Jit::stackLowMarkPassed()) [[unlikely]] return ::FENU_Jit::onNewStack([&] { return call; });
// The line after the return statement of the same function.
#define JIT_AEG_RECURSIVE_EPILOGUE()

// ---- the value types in the frame's entries ----

namespace FENU_ExternLib {

template <>
struct ValueTraits<FENU_Jit::fInteger> {
  using CallScope = FENU_Jit::CallScope;
  static std::string typeText() { return "Int"; }
  static FENU_Jit::fInteger fromArgument(const EvCell* cell) noexcept {
    return FENU_Jit::fInteger(ValueTraits<int64_t>::fromArgument(cell));
  }
  static void toResult(EvCell* result, FENU_Jit::fInteger value) { ValueTraits<int64_t>::toResult(result, value.value()); }
};

template <>
struct ValueTraits<FENU_Jit::fFloat> {
  using CallScope = FENU_Jit::CallScope;
  static std::string typeText() { return "Float"; }
  static FENU_Jit::fFloat fromArgument(const EvCell* cell) noexcept {
    return FENU_Jit::fFloat(ValueTraits<double>::fromArgument(cell));
  }
  static void toResult(EvCell* result, FENU_Jit::fFloat value) { ValueTraits<double>::toResult(result, value.value()); }
};

template <>
struct ValueTraits<FENU_Jit::fBool> {
  using CallScope = FENU_Jit::CallScope;
  static std::string typeText() { return "Bool"; }
  static FENU_Jit::fBool fromArgument(const EvCell* cell) noexcept { return ValueTraits<bool>::fromArgument(cell); }
  static void toResult(EvCell* result, FENU_Jit::fBool value) { ValueTraits<bool>::toResult(result, bool(value)); }
};

template <>
struct ValueTraits<FENU_Jit::fString> {
  using CallScope = FENU_Jit::CallScope;
  static std::string typeText() { return "String"; }
  static FENU_Jit::fString fromArgument(const EvCell* cell) {
    return FENU_Jit::fString(ValueTraits<kvu::kvuStdString>::fromArgument(cell));
  }
  static void toResult(EvCell* result, const FENU_Jit::fString& value) {
    ValueTraits<kvu::kvuStdString>::toResult(result, value.text());
  }
};

// An array parameter is a view of the host's array; an array result is
// made a host array, level by level.
template <class T>
struct ValueTraits<const FENU_Jit::fArrayView<T>*> {
  using CallScope = FENU_Jit::CallScope;
  static std::string typeText() { return "Array[" + ValueTraits<std::remove_cv_t<T>>::typeText() + "]"; }
  static const FENU_Jit::fArrayView<T>* fromArgument(const EvCell* cell) { return FENU_Jit::hostArrayView<T>(cell); }
  static void toResult(EvCell* result, const FENU_Jit::fArrayView<T>* value) {
    const ParentContext& host = parentContext();
    const int64_t n = value->count();
    EvCell* array = host.makeArray(size_t(n));
    auto* cells = static_cast<std::byte*>(host.arrayElements(array, nullptr, nullptr));
    for (int64_t i = 0; i < n; ++i) ValueTraits<T>::toResult(reinterpret_cast<EvCell*>(cells + 16 * i), value->element(i));
    moveToResult(result, array);
  }
};

}  // namespace FENU_ExternLib

// ---- the built-ins ----

// One function per built-in name of the graph generator's table, with an
// overload per signature of the built-in whose types the JIT has; each runs
// the built-in's own kernel. Request-dependent built-ins (random) are
// never compiled: the module's random source is not the request's.
namespace FENU_Jit::jitlib {

namespace kernels = FENU_Libraries;
using kernels::textOf::Case;

// -- conversions --
inline fInteger asInt(fFloat x) noexcept { return fInteger(kernels::roundHalfUp(x.value())); }
inline fInteger asInt(fBool x) noexcept { return fInteger(x ? 1 : 0); }
inline fInteger asInt(const fString& x) { return fInteger(kernels::convert::textToInt(x.text())); }
inline fFloat asFloat(fInteger x) noexcept { return fFloat(double(x.value())); }
inline fFloat asFloat(fBool x) noexcept { return fFloat(x ? 1.0 : 0.0); }
inline fFloat asFloat(const fString& x) { return fFloat(kernels::convert::textToFloat(x.text())); }
inline fBool asBool(fInteger x) noexcept { return x.value() != 0; }
inline fBool asBool(fFloat x) noexcept { return kernels::floatToBool(x.value()); }
inline fBool asBool(const fString& x) noexcept { return kernels::textToBool(x.text().view()); }
inline fString asString(fInteger x) { return fString(kernels::convert::intToText(x.value())); }
inline fString asString(fFloat x) { return fString(kernels::convert::floatToText(x.value())); }
inline fString asString(fBool x) { return fString(kernels::convert::boolToText(x)); }
inline fString asString(const fString& x) { return x; }

// -- math --
inline fFloat sqrt(fFloat x) { return fFloat(kernels::mathOp::sqrt(x.value())); }
inline fFloat exp(fFloat x) { return fFloat(kernels::mathOp::exp(x.value())); }
inline fFloat ln(fFloat x) { return fFloat(kernels::mathOp::ln(x.value())); }
inline fFloat log(fFloat x) { return fFloat(kernels::mathOp::log10(x.value())); }
inline fFloat log2(fFloat x) { return fFloat(kernels::mathOp::log2(x.value())); }
inline fFloat sin(fFloat x) { return fFloat(kernels::mathOp::sin(x.value())); }
inline fFloat cos(fFloat x) { return fFloat(kernels::mathOp::cos(x.value())); }
inline fFloat tan(fFloat x) { return fFloat(kernels::mathOp::tan(x.value())); }
inline fFloat asin(fFloat x) { return fFloat(kernels::mathOp::asin(x.value())); }
inline fFloat acos(fFloat x) { return fFloat(kernels::mathOp::acos(x.value())); }
inline fFloat atan(fFloat x) { return fFloat(kernels::mathOp::atan(x.value())); }
inline fFloat atan2(fFloat y, fFloat x) { return fFloat(kernels::mathOp::atan2(y.value(), x.value())); }
inline fFloat abs(fFloat x) { return fFloat(kernels::mathOp::abs(x.value())); }
inline fInteger abs(fInteger x) noexcept { return fInteger(kernels::mathOp::intAbs(x.value())); }
inline fFloat sgn(fFloat x) { return fFloat(kernels::mathOp::sign(x.value())); }
inline fInteger sgn(fInteger x) noexcept { return fInteger(kernels::mathOp::intSign(x.value())); }
// pow, and the operator **.
inline fFloat pow(fFloat x, fFloat y) noexcept { return fFloat(kernels::floatPower(x.value(), y.value())); }
inline fInteger pow(fInteger x, fInteger y) noexcept { return fInteger(kernels::intPower(x.value(), y.value())); }
// The operator %%: from 0 to abs(b) - 1.
inline fInteger modx(fInteger a, fInteger b) { return fInteger(kernels::intModulus(a.value(), b.value())); }
inline fInteger random(fInteger n) { return fInteger(kernels::randomBelow(n.value())); }
inline fFloat roundTo(fFloat x, fFloat step) { return fFloat(kernels::mathOp::roundTo(x.value(), step.value())); }
inline fBool between(fFloat x, fFloat a, fFloat b) noexcept { return a <= x && x <= b; }
inline fBool between(fInteger x, fInteger a, fInteger b) noexcept { return a <= x && x <= b; }

// -- strings --
inline fString subStr(const fString& s, fInteger position, fInteger length) {
  kvu::kvuStdString text = s.text();
  kernels::stringSlice(text, position.value(), kernels::subEnd(position.value(), length.value()));
  return fString(std::move(text));
}
inline fString ifNull(const fString& x, const fString& c) { return fString(kernels::textOf::ifNull(x.text(), c.text())); }
inline fBool isNull(const fString& x) noexcept { return kernels::textOf::isNull(x.text()); }
inline fString strCat(const fString& a, const fString& b) { return a + b; }
inline fBool strBeg(const fString& s, const fString& t) { return kernels::textOf::beginsWith(s.text(), t.text()); }
inline fBool strEnd(const fString& s, const fString& t) { return kernels::textOf::endsWith(s.text(), t.text()); }
inline fInteger strCountSub(const fString& s, const fString& t) {
  return fInteger(kernels::textOf::countSub(s.text(), t.text(), Case::Exact, false));
}
inline fInteger strCountSubI(const fString& s, const fString& t) {
  return fInteger(kernels::textOf::countSub(s.text(), t.text(), Case::Ignored, false));
}
inline fInteger strCountSubDis(const fString& s, const fString& t) {
  return fInteger(kernels::textOf::countSub(s.text(), t.text(), Case::Exact, true));
}
inline fInteger strCountSubDisI(const fString& s, const fString& t) {
  return fInteger(kernels::textOf::countSub(s.text(), t.text(), Case::Ignored, true));
}
inline fString strEncodeHtml(const fString& s) { return fString(s.text().encodeHtml()); }
inline fString strEncodeSql(const fString& s) { return fString(s.text().encodeSql()); }
inline fString strEncodeUri(const fString& s) { return fString(s.text().encodeUri()); }
inline fString strEncodeFenu(const fString& s) { return fString(s.text().encodeLiteral()); }
inline fBool strHasSub(const fString& s, const fString& t) { return kernels::textOf::hasSub(s.text(), t.text(), Case::Exact); }
inline fBool strHasSubI(const fString& s, const fString& t) {
  return kernels::textOf::hasSub(s.text(), t.text(), Case::Ignored);
}
inline fInteger strPos(const fString& s, const fString& t) {
  return fInteger(kernels::textOf::position(s.text(), t.text(), Case::Exact));
}
inline fInteger strPosI(const fString& s, const fString& t) {
  return fInteger(kernels::textOf::position(s.text(), t.text(), Case::Ignored));
}
inline fInteger strNextPos(const fString& s, const fString& t, fInteger p) {
  return fInteger(kernels::textOf::nextPosition(s.text(), t.text(), p.value(), Case::Exact));
}
inline fInteger strNextPosI(const fString& s, const fString& t, fInteger p) {
  return fInteger(kernels::textOf::nextPosition(s.text(), t.text(), p.value(), Case::Ignored));
}
inline fInteger strLastPos(const fString& s, const fString& t) {
  return fInteger(kernels::textOf::lastPosition(s.text(), t.text(), Case::Exact));
}
inline fInteger strLastPosI(const fString& s, const fString& t) {
  return fInteger(kernels::textOf::lastPosition(s.text(), t.text(), Case::Ignored));
}
inline fInteger strNextLastPos(const fString& s, const fString& t, fInteger p) {
  return fInteger(kernels::textOf::previousPosition(s.text(), t.text(), p.value(), Case::Exact));
}
inline fInteger strNextLastPosI(const fString& s, const fString& t, fInteger p) {
  return fInteger(kernels::textOf::previousPosition(s.text(), t.text(), p.value(), Case::Ignored));
}
inline fString strLeft(const fString& s, fInteger n) { return fString(kernels::textOf::left(s.text(), n.value())); }
inline fString strRight(const fString& s, fInteger n) { return fString(kernels::textOf::right(s.text(), n.value())); }
inline fString strLTrim(const fString& s) { return fString(kernels::textOf::trimLeft(s.text())); }
inline fString strRTrim(const fString& s) { return fString(kernels::textOf::trimRight(s.text())); }
inline fString strTrim(const fString& s) { return fString(kernels::textOf::trim(s.text())); }
inline fString strLowerCase(const fString& s) { return fString(s.text().toLower()); }
inline fString strUpperCase(const fString& s) { return fString(s.text().toUpper()); }
inline fString strReverse(const fString& s) { return fString(s.text().reversed()); }
inline fString strReplace(const fString& s, const fString& t, const fString& w, fInteger n) {
  return fString(kernels::textOf::replaceNth(s.text(), t.text(), w.text(), n.value(), Case::Exact));
}
inline fString strReplaceI(const fString& s, const fString& t, const fString& w, fInteger n) {
  return fString(kernels::textOf::replaceNth(s.text(), t.text(), w.text(), n.value(), Case::Ignored));
}
inline fString strReplaceAll(const fString& s, const fString& t, const fString& w) {
  return fString(kernels::textOf::replaceAll(s.text(), t.text(), w.text(), Case::Exact));
}
inline fString strReplaceAllI(const fString& s, const fString& t, const fString& w) {
  return fString(kernels::textOf::replaceAll(s.text(), t.text(), w.text(), Case::Ignored));
}

// -- elements and slices (arrays, array constants, texts) --
template <class T>
T get_element(const fArrayView<T>* a, fInteger i) {
  return a->at(i.value());
}
// A constant's element without a view: the arena does not grow in a loop.
template <class T, std::size_t N>
T get_element(const std::array<T, N>& a, fInteger i) {
  if constexpr (N == 0) {
    throwEmptyArrayElement();
  } else {
    int64_t k = i.value();
    if (k < 0 || k >= int64_t(N)) {
      k %= int64_t(N);
      if (k < 0) k += int64_t(N);
    }
    return a[std::size_t(k)];
  }
}
inline fString get_element(const fString& s, fInteger i) { return fString(kernels::textOf::byteAt(s.text(), i.value())); }

template <class T>
const fArrayView<T>* sliceSegment(const fArrayView<T>* a, fInteger from, fInteger to) {
  const std::optional<kernels::SliceRange> range = kernels::sliceBounds(uint64_t(a->count()), from.value(), to.value());
  return range ? a->slice(range->from, range->to) : a->slice(0, 0);
}
template <class T>
const fArrayView<T>* slicePrefix(const fArrayView<T>* a, fInteger n) {
  return sliceSegment(a, fInteger(0), n);
}
template <class T>
const fArrayView<T>* sliceSuffix(const fArrayView<T>* a, fInteger n) {
  return sliceSegment(a, n, fInteger(kernels::kUnboundedEnd));
}
template <class T, std::size_t N>
const fArrayView<T>* sliceSegment(const std::array<T, N>& a, fInteger from, fInteger to) {
  return sliceSegment(view(a), from, to);
}
template <class T, std::size_t N>
const fArrayView<T>* slicePrefix(const std::array<T, N>& a, fInteger n) {
  return slicePrefix(view(a), n);
}
template <class T, std::size_t N>
const fArrayView<T>* sliceSuffix(const std::array<T, N>& a, fInteger n) {
  return sliceSuffix(view(a), n);
}
inline fString sliceSegment(const fString& s, fInteger from, fInteger to) {
  kvu::kvuStdString text = s.text();
  kernels::stringSlice(text, from.value(), to.value());
  return fString(std::move(text));
}
inline fString slicePrefix(const fString& s, fInteger n) { return sliceSegment(s, fInteger(0), n); }
inline fString sliceSuffix(const fString& s, fInteger n) { return sliceSegment(s, n, fInteger(kernels::kUnboundedEnd)); }

}  // namespace FENU_Jit::jitlib

namespace FENU_Jit {
// Functions compiled from the syntax tree call the built-ins by their
// names in the language: those of jitlib, and the element access and
// slices under the names the parser gives them.
using namespace jitlib;  // NOLINT
template <class... A>
auto __get_element__(A&&... a) -> decltype(jitlib::get_element(std::forward<A>(a)...)) {
  return jitlib::get_element(std::forward<A>(a)...);
}
template <class... A>
auto __slice_segment__(A&&... a) -> decltype(jitlib::sliceSegment(std::forward<A>(a)...)) {
  return jitlib::sliceSegment(std::forward<A>(a)...);
}
template <class... A>
auto __slice_prefix__(A&&... a) -> decltype(jitlib::slicePrefix(std::forward<A>(a)...)) {
  return jitlib::slicePrefix(std::forward<A>(a)...);
}
template <class... A>
auto __slice_suffix__(A&&... a) -> decltype(jitlib::sliceSuffix(std::forward<A>(a)...)) {
  return jitlib::sliceSuffix(std::forward<A>(a)...);
}
}  // namespace FENU_Jit
