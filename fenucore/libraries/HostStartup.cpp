/*
 * Brings a host process to the state in which its services can build their libraries. initHost
 * lets one call through to startHost, which records the module name, registers library creators
 * and message tables, and makes the tables and types that cells need. The order arrays hold only
 * library classes; creatorOf turns each class into a creator, asking the host's own additions
 * before the built-in switch. The order of the calls in startHost is also the order in which
 * creators and option names are added.
 */
#include "fenucore/libraries/HostStartup.h"

#include <mutex>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/interpreter/GraphBuilderMessages.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/conversion/ConversionFunctionLibrary.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/libraries/datetime/DateTimeFunctionLibrary.h"
#include "fenucore/libraries/file/FileFunctionLibrary.h"
#include "fenucore/libraries/meta/MetaLibrary.h"
#include "fenucore/libraries/regex/RegexFunctionLibrary.h"
#include "fenucore/libraries/sequence/ArrayFunctionLibrary.h"
#include "fenucore/libraries/sequence/ListFunctionLibrary.h"
#include "fenucore/libraries/sequence/MapFunctionLibrary.h"
#include "fenucore/libraries/sequence/ParallelFunctionLibrary.h"
#include "fenucore/libraries/sequence/SequenceFunctionLibrary.h"
#include "fenucore/libraries/string/StringFunctionLibrary.h"
#include "fenucore/libraries/web/WebSystemLibrary.h"
#include "fenucore/libraries/xml/XmlFunctionLibrary.h"
#include "fenucore/parser/FrontEndMessages.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/util/ModuleInfo.h"

namespace FENU_Libraries {

namespace {

using L = LibraryClass;

// The libraries registered before the option "Par.Eval." is added; the
// rest of each host's order follows it.
constexpr std::size_t kLibrariesBeforeParallelOption = 8;

// Http and Isapi hosts use this order. Its first eight entries go in before the option "Par.Eval."
// and Parallelization comes straight after it, so inserting a library among them means changing
// kLibrariesBeforeParallelOption as well.
constexpr LibraryClass kServerOrder[] = {
    L::Core, L::Meta,     L::Conversion, L::DateTime, L::File, L::List, L::Array, L::Map,
    L::Parallelization, L::Regex, L::Sequence, L::String, L::Web, L::Xml,
};
constexpr LibraryClass kCommandLineOrder[] = {
    L::Core, L::Meta,     L::Conversion, L::DateTime,    L::File, L::List, L::Array, L::Map,
    L::Parallelization, L::Regex, L::Sequence, L::String, L::CommandLine, L::Xml, L::Web,
};

// The creators of the libraries built into fenucore; each library joins
// here when it is built.
FENU_Evaluator::LibraryCreator builtInCreator(LibraryClass library) {
  switch (library) {
    case L::Core: return &CoreSystemLibrary::create;
    case L::Meta: return &MetaLibrary::create;
    case L::Conversion: return &ConversionFunctionLibrary::create;
    case L::DateTime: return &DateTimeFunctionLibrary::create;
    case L::File: return &FileFunctionLibrary::create;
    case L::List: return &ListFunctionLibrary::create;
    case L::Array: return &ArrayFunctionLibrary::create;
    case L::Map: return &MapFunctionLibrary::create;
    case L::Parallelization: return &ParallelFunctionLibrary::create;
    case L::Regex: return &RegexFunctionLibrary::create;
    case L::Sequence: return &SequenceFunctionLibrary::create;
    case L::String: return &StringFunctionLibrary::create;
    case L::Web: return &WebSystemLibrary::create;
    case L::Xml: return &FENU_XML_Fenu_Library::XmlFunctionLibrary::create;
    // CommandLine has no case here, so its creator can only come from the host's additions.
    default: return nullptr;
  }
}

FENU_Evaluator::LibraryCreator creatorOf(LibraryClass library, const HostAdditions& additions) {
  // The first match wins, so a host can replace a built-in library by naming its class. A matching
  // entry with a null creator drops the library, because the built-in switch is then not asked.
  for (const HostLibraryCreator& added : additions.creators)
    if (added.library == library) return added.create;
  return builtInCreator(library);
}

// The order array decides what is registered: an added creator whose class is not in it goes
// unused, as with a CommandLine creator in an Http host, and a class without a creator is passed
// over silently.
void registerCreators(std::span<const LibraryClass> libraries, const HostAdditions& additions) {
  for (LibraryClass library : libraries)
    if (FENU_Evaluator::LibraryCreator create = creatorOf(library, additions))
      FENU_Evaluator::registerLibraryCreator(create);
}

void startHost(HostKind host, const HostAdditions& additions) {
  kvu::ModuleInformation& module = kvu::ModuleInformation::instance();
  const std::string& option = kvu::ModuleInformation::keyOption();
  const std::span<const LibraryClass> order = hostLibraryOrder(host);

  module.set(kvu::ModuleInformation::keyModuleName(), hostModuleName(host));
  registerCreators(order.first(kLibrariesBeforeParallelOption), additions);
  module.add(option, "Par.Eval.");
  registerCreators(order.subspan(kLibrariesBeforeParallelOption), additions);
  module.add(option, "kvuStringPool");
  FENU_Interpreter::registerGraphBuilderMessages();
  module.add(option, "JIT");
  const bool commandLine = host == HostKind::CommandLine;
  // Servers add this name before "Ext.Stack" and the command line adds it last, after the type
  // constants, so the two option lists differ in order.
  if (!commandLine) module.add(option, "HTTP Client");
  FENU_Evaluator::initPrimitiveCellKinds();
  FENU_Evaluator::registerEvaluatorMessages();
  module.add(option, "Ext.Stack");
  // The lexer's, parser's and name binder's messages (1000, 1200, 1500).
  FENU_Parser::registerFrontEndMessages();
  FENU_Parser::Lexer::initOperatorTables();
  if (additions.registerMessages != nullptr) additions.registerMessages();
  typeConstants();
  if (commandLine) module.add(option, "HTTP Client");
}

}  // namespace

const char* hostModuleName(HostKind host) noexcept {
  switch (host) {
    case HostKind::Http: return "Fenu Http Server";
    case HostKind::CommandLine: return "Fenu Command Line Interpreter";
    case HostKind::Isapi: return "Fenu ISAPI Extension";
  }
  return "";
}

std::span<const LibraryClass> hostLibraryOrder(HostKind host) noexcept {
  if (host == HostKind::CommandLine) return kCommandLineOrder;
  return kServerOrder;
}

void initHost(HostKind host, const HostAdditions& additions) {
  static std::once_flag once;
  // Concurrent callers wait here until the running start-up ends. If startHost throws, the flag
  // stays unset and the next call runs it again from the beginning, repeating the registrations
  // already made.
  std::call_once(once, [&] { startHost(host, additions); });
}

}  // namespace FENU_Libraries
