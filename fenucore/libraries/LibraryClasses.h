#pragma once

#include <cstddef>

namespace FENU_Libraries {

// The built-in library classes of the system, each with its display name.
// The hosts take their creators in an order of their own (HostStartup.h).
enum class LibraryClass {
  Core,
  Meta,
  Conversion,
  DateTime,
  File,
  List,
  Array,
  Map,
  Parallelization,
  Regex,
  Sequence,
  String,
  Web,
  Xml,
  CommandLine,
};

inline constexpr std::size_t kLibraryClassCount = 15;

// "Core Library", "Meta Library" ... "XML Library", "Command Line Library":
// the name() of the library class.
const char* libraryDisplayName(LibraryClass library) noexcept;

}  // namespace FENU_Libraries
