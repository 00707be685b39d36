#pragma once

// How an extension library reads the values the host hands to its entries
// and makes the values it returns. Only the host's callback table touches
// host data; this header needs the utility library alone, so JIT-built
// sources include it as well.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "fenucore/libExternBase/LibExternBase.h"
#include "fenucore/util/DateTime.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_ExternLib {

// The host's table, set by BindToParentContext; null before.
extern const ParentContext* tParentContext;
inline const ParentContext& parentContext() noexcept { return *tParentContext; }

// The 16-byte value of argument i (from 0) of the frame at base.
inline const EvCell* argumentCell(const EvCell* base, unsigned i) noexcept {
  return reinterpret_cast<const EvCell*>(reinterpret_cast<const std::byte*>(base) + 16 * (i + 1));
}

// The 8-byte payload of a value: an Int, a Float's bits, a Bool in its
// lowest byte, a packed DateTime or a pointer into host data.
inline uint64_t payloadOf(const EvCell* cell) noexcept {
  uint64_t payload;
  std::memcpy(&payload, reinterpret_cast<const std::byte*>(cell) + 8, sizeof payload);
  return payload;
}

// The bytes of a String value; its length counts, NULs included. Valid while
// the host holds the value (for an argument, the whole call).
inline std::string_view stringOf(const EvCell* cell) noexcept {
  const auto* body = reinterpret_cast<const kvu::kvuStdString::tBaseString*>(payloadOf(cell));
  return body->text;
}

inline std::string_view stringArgument(const EvCell* base, unsigned i) noexcept {
  return stringOf(argumentCell(base, i));
}

// Field index of a record value that makeRecord made: the fields follow the
// payload, 16 bytes each.
inline EvCell* recordField(EvCell* record, int index) noexcept {
  return reinterpret_cast<EvCell*>(payloadOf(record) + 16 * uint64_t(index));
}

// Moves the value of a cell that a host operation made (makeArray) into
// result and gives the cell back to the calling thread's 16-byte pool.
void moveToResult(EvCell* result, EvCell* cell) noexcept;

// A new array value that an entry made with makeArray and filled: returned
// from a typed entry, its value moves into the result. Element is the type
// of its elements (for the type text only). Never taken as an argument.
template <class Element>
struct ArrayOf {
  EvCell* cell;
};

// One specialisation per C++ type that an entry takes or returns:
//   static std::string typeText();                    the type in Fenu's syntax
//   static T fromArgument(const EvCell* cell);        for parameter types
//   static void toResult(EvCell* result, const T& v); for result types
// Other modules (the JIT runtime) add their own types the same way.
template <class T>
struct ValueTraits;

// A string argument as a copy of all its bytes.
template <>
struct ValueTraits<kvu::kvuStdString> {
  static std::string typeText() { return "String"; }
  static kvu::kvuStdString fromArgument(const EvCell* cell) { return kvu::kvuStdString(stringOf(cell)); }
  static void toResult(EvCell* result, const kvu::kvuStdString& value) {
    parentContext().makeString(result, value.c_str(), value.size());
  }
};

template <>
struct ValueTraits<std::string> {
  static std::string typeText() { return "String"; }
  static std::string fromArgument(const EvCell* cell) { return std::string(stringOf(cell)); }
  static void toResult(EvCell* result, const std::string& value) {
    parentContext().makeString(result, value.c_str(), value.size());
  }
};

// A string argument without a copy, valid for the call; no result type,
// since it would outlive what it views.
template <>
struct ValueTraits<std::string_view> {
  static std::string typeText() { return "String"; }
  static std::string_view fromArgument(const EvCell* cell) noexcept { return stringOf(cell); }
};

template <>
struct ValueTraits<int64_t> {
  static std::string typeText() { return "Int"; }
  static int64_t fromArgument(const EvCell* cell) noexcept { return int64_t(payloadOf(cell)); }
  static void toResult(EvCell* result, int64_t value) { parentContext().makeInt(result, value); }
};

template <>
struct ValueTraits<double> {
  static std::string typeText() { return "Float"; }
  static double fromArgument(const EvCell* cell) noexcept {
    const uint64_t bits = payloadOf(cell);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  static void toResult(EvCell* result, double value) { parentContext().makeFloat(result, value); }
};

template <>
struct ValueTraits<bool> {
  static std::string typeText() { return "Bool"; }
  static bool fromArgument(const EvCell* cell) noexcept { return (payloadOf(cell) & 0xFF) != 0; }
  static void toResult(EvCell* result, bool value) { parentContext().makeBool(result, value ? 1 : 0); }
};

template <>
struct ValueTraits<kvu::DateTime> {
  static std::string typeText() { return "DateTime"; }
  static kvu::DateTime fromArgument(const EvCell* cell) noexcept { return kvu::DateTime::fromPacked(payloadOf(cell)); }
  static void toResult(EvCell* result, const kvu::DateTime& value) {
    parentContext().makeDateTime(result, value.toPacked());
  }
};

template <class Element>
struct ValueTraits<ArrayOf<Element>> {
  static std::string typeText() { return "Array[" + ValueTraits<Element>::typeText() + "]"; }
  static void toResult(EvCell* result, const ArrayOf<Element>& value) { moveToResult(result, value.cell); }
};

// What an entry holds for the length of one call when its result type's
// traits name it (using CallScope = ...): made before the arguments are
// read, ended after the result is made. Nothing otherwise.
template <class T, class = void>
struct CallScopeOf {
  struct type {};
};
template <class T>
struct CallScopeOf<T, std::void_t<typename ValueTraits<T>::CallScope>> {
  using type = typename ValueTraits<T>::CallScope;
};

// "( P1 * P2 -> R )"; without parameters "(  -> R )".
template <class R, class... P>
std::string signatureText() {
  std::string text = "( ";
  [[maybe_unused]] const char* separator = "";
  ((text += separator, text += ValueTraits<P>::typeText(), separator = " * "), ...);
  return text + " -> " + ValueTraits<R>::typeText() + " )";
}

}  // namespace FENU_ExternLib
