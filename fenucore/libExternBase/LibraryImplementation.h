#pragma once

// The library side of an extension library (and of a JIT-built module): the
// one registration object that describes it, and the wrappers that turn a
// typed C++ function into an entry the host calls.
//
// A library defines the two hooks of the object and registers its functions
// in order; the frame appends "_libData_":
//
//   void LibraryImplementation::DeinitLibrary() {}
//   void LibraryImplementation::InitLibrary() {
//     *this << "Name" << REG_LIB_FN("f", f, "Help.") << REG_LIB_FN_T("g", g, "( Int -> Int )", "Help.");
//   }
//
// The module links the static library fenuextern and, as objects, the
// exports (fenu_module(... EXTENSION) does both).

#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "fenucore/libExternBase/LibExternBase.h"
#include "fenucore/libExternBase/ValueTraits.h"

namespace FENU_ExternLib {

using RawEntry = void (*)(EvCell* result, EvCell* argumentBase);

// One function to register: what its ExternFunctionEntry points to.
struct FunctionRegistration {
  const char* name;
  RawEntry entry;
  const char* signature;
  const char* help;
};

namespace detail {

template <class F>
struct FunctionShape;
template <class R, class... P>
struct FunctionShape<R (*)(P...)> {
  using Result = std::remove_cvref_t<R>;
  using Parameters = std::tuple<std::remove_cvref_t<P>...>;
};

template <auto Fn, class Result, class... P, std::size_t... I>
void callTyped(EvCell* result, [[maybe_unused]] EvCell* base, std::index_sequence<I...>) {
  [[maybe_unused]] typename CallScopeOf<Result>::type scope;
  // Braces read the arguments in order.
  std::tuple<P...> arguments{ValueTraits<P>::fromArgument(argumentCell(base, I))...};
  ValueTraits<Result>::toResult(result, std::apply(Fn, std::move(arguments)));
}

template <auto Fn, class Shape = FunctionShape<decltype(Fn)>, class Parameters = typename Shape::Parameters>
struct TypedEntry;
template <auto Fn, class Shape, class... P>
struct TypedEntry<Fn, Shape, std::tuple<P...>> {
  static_assert(!std::is_void_v<typename Shape::Result>, "an entry leaves a value in its result");
  static void entry(EvCell* result, EvCell* base) {
    callTyped<Fn, typename Shape::Result, P...>(result, base, std::index_sequence_for<P...>{});
  }
  static const char* signature() {
    static const std::string text = signatureText<typename Shape::Result, P...>();
    return text.c_str();
  }
};

}  // namespace detail

// The entry of fn: fn itself when it is already one (void(EvCell*, EvCell*),
// building its value through the host's table), else a wrapper that
// converts the arguments and the result through ValueTraits.
template <auto Fn>
constexpr RawEntry entryOf() {
  if constexpr (std::is_convertible_v<decltype(Fn), RawEntry>)
    return Fn;
  else
    return &detail::TypedEntry<Fn>::entry;
}

// The signature text of a typed fn, built once.
template <auto Fn>
const char* derivedSignature() {
  return detail::TypedEntry<Fn>::signature();
}

// fn with the signature text given (required for a raw entry).
#define REG_LIB_FN_T(name, fn, signature, help) \
  ::FENU_ExternLib::FunctionRegistration { name, ::FENU_ExternLib::entryOf<fn>(), signature, help }
// A typed fn with the signature text derived from its types.
#define REG_LIB_FN(name, fn, help)                                                                              \
  ::FENU_ExternLib::FunctionRegistration {                                                                      \
    name, ::FENU_ExternLib::entryOf<fn>(), ::FENU_ExternLib::derivedSignature<fn>(), help \
  }

// The registration object of the module, made when the module is loaded.
// Its record describes the library to the host: name, versions, functions.
// Texts the entries point to must live as long as the module.
class LibraryImplementation {
 public:
  LibraryImplementation();
  LibraryImplementation(const LibraryImplementation&) = delete;
  LibraryImplementation& operator=(const LibraryImplementation&) = delete;

  // The module's one object.
  static LibraryImplementation& registration();

  // The library's name.
  LibraryImplementation& operator<<(const char* name);
  // The library's own version.
  LibraryImplementation& operator<<(VersionNumber version);
  // The next function of the table.
  LibraryImplementation& operator<<(const FunctionRegistration& function);

  // The record, made on the first call (InitLibrary, then "_libData_"
  // appended), from any thread; the same record ever after.
  LibraryDataRecord* getLibraryData();

  // Supplied by each library: the name, the version where it has one, and
  // the functions in the order of the table.
  void InitLibrary();
  // Supplied by each library: what ReleaseLibrary undoes.
  void DeinitLibrary();

 private:
  std::vector<ExternFunctionEntry> functions_;  // contiguous: the record points into it
  LibraryDataRecord record_;
  std::once_flag once_;
};

// The entry of "_libData_": the record's name, its library version and its
// build as a record value.
void libraryMetaData(EvCell* result, EvCell* argumentBase);

}  // namespace FENU_ExternLib
