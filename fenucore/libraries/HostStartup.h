#pragma once

#include <span>
#include <vector>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/libraries/LibraryClasses.h"

namespace FENU_Libraries {

enum class HostKind { Http, CommandLine, Isapi };

// A library creator that the host itself brings, with its place in the
// host's library order.
struct HostLibraryCreator {
  LibraryClass library;
  FENU_Evaluator::LibraryCreator create;
};

// What a host adds to the process-wide start-up: the creators of its own
// libraries (the Command Line Library of clfenu) and the registration of its
// own message tables.
struct HostAdditions {
  std::vector<HostLibraryCreator> creators;
  void (*registerMessages)() = nullptr;
};

// The process-wide start-up of a host, called first in its main function
// (and by test binaries): the module name and the optional components, the
// library creators in the host's order, the message tables, the primitive
// cell kinds, the operator texts and the type constants. It runs once per
// process; later calls, with any host, do nothing.
void initHost(HostKind host, const HostAdditions& additions = {});

// "Fenu Http Server", "Fenu Command Line Interpreter", "Fenu ISAPI Extension".
const char* hostModuleName(HostKind host) noexcept;
// The host's library order: the order in which its services build their
// libraries (and list them).
std::span<const LibraryClass> hostLibraryOrder(HostKind host) noexcept;

}  // namespace FENU_Libraries
