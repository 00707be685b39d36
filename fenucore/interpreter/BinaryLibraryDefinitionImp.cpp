/*
 * Loads a binary extension library and turns its data record into a definition whose name context
 * holds the exported functions. Opening goes in fixed steps: load the module, fetch the record,
 * hand over the host's table, check compatibility, register types, then add functions. The small
 * helpers look up the module's entry points by name and call them. Once a definition exists, its
 * destructor is what calls the library's release entry.
 */
#include "fenucore/interpreter/BinaryLibraryDefinitionImp.h"

#include <utility>

#include "fenucore/interpreter/ParentContext.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/ParserModuleLoader.h"
#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Interpreter {

namespace {

using FENU_ExternLib::LibraryDataRecord;
using FENU_ExternLib::VersionNumber;

// The first of the two names the module exports (each also tried with a
// leading '_').
void* entryOf(const kvu::DynamicLibraryImp& library, const char* name) {
  if (!library.isLoaded()) return nullptr;
  // "LibraryData", for example, is looked up as "_LibraryData" first, and the plain name is used
  // only when that is missing.
  if (void* symbol = library.findSymbol(std::string("_") + name)) return symbol;
  return library.findSymbol(name);
}

LibraryDataRecord* libraryDataOf(const kvu::DynamicLibraryImp& library) {
  using LibraryDataFn = LibraryDataRecord* (*)();
  auto* entry = reinterpret_cast<LibraryDataFn>(entryOf(library, "LibraryData"));
  return entry != nullptr ? entry() : nullptr;
}

void bindToParentContext(const kvu::DynamicLibraryImp& library) {
  using BindFn = void (*)(const FENU_ExternLib::ParentContext*);
  // This entry is optional: a library that does not export it is simply not given the table, and
  // opening goes on.
  if (auto* entry = reinterpret_cast<BindFn>(entryOf(library, "BindToParentContext"))) entry(parentContextTable());
}

void releaseLibrary(const kvu::DynamicLibraryImp& library) {
  using ReleaseFn = void (*)();
  if (auto* entry = reinterpret_cast<ReleaseFn>(entryOf(library, "ReleaseLibrary"))) entry();
}

bool compatible(const LibraryDataRecord& record) {
  // The record size and pointer size must match exactly, while the version bounds are inclusive: a
  // library is refused only when its interface is older than the minimum or it asks for a newer
  // host than this one.
  return record.recordSize == 400 && record.pointerSize == 8 &&
         !(record.apiVersion < BinaryLibraryDefinitionImp::minimumLibraryVersion()) &&
         !(BinaryLibraryDefinitionImp::programVersion() < record.minHostVersion);
}

}  // namespace

const VersionNumber& BinaryLibraryDefinitionImp::programVersion() {
  static const VersionNumber version(0, 6, 12, "26071");
  return version;
}

const VersionNumber& BinaryLibraryDefinitionImp::minimumLibraryVersion() {
  static const VersionNumber version(0, 6, 12, "26000");
  return version;
}

BinaryLibraryDefinitionImp::BinaryLibraryDefinitionImp(const kvuStdString& name,
                                                       std::shared_ptr<kvu::DynamicLibraryImp> library,
                                                       std::string path, LibraryDataRecord* record)
    : BinaryLibraryDefinition(name, FENU_Parser::SourcePosition{}),
      library_(std::move(library)),
      path_(std::move(path)),
      libraryData_(record) {}

BinaryLibraryDefinitionImp::~BinaryLibraryDefinitionImp() {
  // The release entry is optional too, and is looked up only while the module is loaded.
  if (library_ != nullptr && library_->isLoaded()) releaseLibrary(*library_);
}

BinaryLibraryDefinitionImp* BinaryLibraryDefinitionImp::open(FENU_Parser::ParserModuleLoader& loader,
                                                             const std::string& path,
                                                             const std::vector<std::string>& directories) {
  // The rewritten path is the one searched for and kept in the definition; the incompatibility
  // message shows the path as it was given.
  const std::string file = kvu::toBackslashes(path);
  std::shared_ptr<kvu::DynamicLibraryImp> library(kvu::createDynamicLibrary());
  if (!library->loadFromPaths(file, directories)) {
    loader.logText("Cannot open library!");
    return nullptr;
  }
  LibraryDataRecord* record = libraryDataOf(*library);
  // Null stands for both cases: the entry is not exported, or it returned no record.
  if (record == nullptr) {
    loader.logText("Invalid library!");
    return nullptr;
  }
  // The table goes to the library before its record is judged.
  bindToParentContext(*library);
  if (!compatible(*record)) {
    loader.logText("Library not compatible! \n   Library filename =     " + path + "\n   Fenu version =         " +
                   programVersion().fullText + "\n   Min lib version =      " + minimumLibraryVersion().fullText +
                   "\n   Lib version =          " + record->apiVersion.fullText +
                   "\n   Lib min Fenu version = " + record->minHostVersion.fullText);
    return nullptr;
  }

  // Held by unique_ptr until the end, so an exception while types or functions are added destroys
  // the definition, which also releases the library. Plain new is needed because the constructor
  // is private.
  std::unique_ptr<BinaryLibraryDefinitionImp> definition(
      new BinaryLibraryDefinitionImp(kvuStdString(record->name), library, file, record));
  // Each id is written back into the library's own record. Types come before functions so that
  // their names are registered by the time the signatures are parsed. A null table is skipped
  // whatever its count says.
  for (int64_t i = 0; i < record->typeCount && record->types != nullptr; ++i)
    record->types[i].typeId = FENU_DataTypes::RegisterExternalTypeName(record->types[i].name);
  FENU_Parser::NameContext& context = *definition->localContext();
  for (int64_t i = 0; i < record->functionCount && record->functions != nullptr; ++i) {
    const FENU_ExternLib::ExternFunctionEntry& entry = record->functions[i];
    if (entry.name == nullptr) continue;
    // A missing signature gives a null type and missing help an empty text, so only the name is
    // required. The context takes ownership only when it accepts the definition; a refused one is
    // still ours to delete.
    auto* function = new FENU_Parser::BinaryFunctionDefinition(
        kvuStdString(entry.name),
        FENU_Parser::DataType(entry.signature != nullptr ? FENU_DataTypes::ParseDataType(entry.signature) : nullptr),
        kvuStdString(entry.help != nullptr ? entry.help : ""), entry.entry);
    // The first entry of a name wins.
    if (!context.addDefinition(function)) delete function;
  }
  return definition.release();
}

kvuStdString BinaryLibraryDefinitionImp::versionText() const {
  // Version text "1.2.3" with configuration "Release" and 8-byte pointers gives " : 1.2.3 Release
  // 64b". Without a configuration, two spaces stand between the version and the bits.
  const LibraryDataRecord& record = *libraryData_;
  return kvuStdString(" : " + record.libraryVersion.fullText + " " +
                      (record.buildConfiguration != nullptr ? record.buildConfiguration : "") + " " +
                      std::to_string(8 * record.pointerSize) + "b");
}

}  // namespace FENU_Interpreter
