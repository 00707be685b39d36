#pragma once

// Functions of the calling program that a library calls back: a function
// argument taken as a std::function, applied by the host on the calling
// thread's evaluation stack (ParentContext::applyFunction).
//
//   ArrayOf<...> keep(std::function<bool(fArrayOfPrimitiveValues<kvu::kvuStdString>)> predicate, ...);
//
// derives the parameter's type text "( Array[String] -> Bool )".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "fenucore/libExternBase/ValueTraits.h"

namespace FENU_ExternLib {

// An array value with elements of a primitive type that the library made
// (makeArray) and owns, handed to a program's function by its cell. Element
// is the type of its elements (for the type text only).
template <class Element>
struct fArrayOfPrimitiveValues {
  EvCell* cell;
};

template <class Element>
struct ValueTraits<fArrayOfPrimitiveValues<Element>> {
  static std::string typeText() { return "Array[" + ValueTraits<Element>::typeText() + "]"; }
  static const EvCell* cellOf(const fArrayOfPrimitiveValues<Element>& value) noexcept { return value.cell; }
};

template <class Signature>
class CallbackWrapper;

// The program's function value, the argument cell in the entry's frame,
// called with values the library holds as cells. Its result is a value that
// owns nothing (Bool, Int, Float), read from the cell the host fills.
template <class R, class... P>
class CallbackWrapper<R(P...)> {
  static_assert(std::is_same_v<R, bool> || std::is_same_v<R, int64_t> || std::is_same_v<R, double>,
                "a callback's result owns nothing");
  static_assert(sizeof...(P) >= 1 && sizeof...(P) <= 255);

 public:
  explicit CallbackWrapper(const EvCell* function) noexcept : function_(const_cast<EvCell*>(function)) {}

  R operator()(const P&... arguments) const {
    // The arguments' 16-byte values side by side: the host copies them.
    alignas(16) std::byte frame[16 * sizeof...(P)];
    std::size_t i = 0;
    ((std::memcpy(frame + 16 * i++, ValueTraits<P>::cellOf(arguments), 16)), ...);
    alignas(16) std::byte result[16];
    parentContext().applyFunction(reinterpret_cast<EvCell*>(result), function_, reinterpret_cast<EvCell*>(frame),
                                  uint8_t(sizeof...(P)));
    return ValueTraits<R>::fromArgument(reinterpret_cast<const EvCell*>(result));
  }

 private:
  EvCell* function_;
};

// A function argument: its type text, and the wrapper around its cell.
template <class R, class... P>
struct ValueTraits<std::function<R(P...)>> {
  static std::string typeText() { return signatureText<R, std::remove_cvref_t<P>...>(); }
  static std::function<R(P...)> fromArgument(const EvCell* cell) {
    return CallbackWrapper<R(std::remove_cvref_t<P>...)>(cell);
  }
};

}  // namespace FENU_ExternLib
