#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fenucore/libExternBase/LibExternBase.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/util/DynamicLibrary.h"

namespace FENU_Parser {
class ParserModuleLoader;
}

namespace FENU_Interpreter {

using kvu::kvuStdString;

// A bound binary extension library: its module, its data record and one
// BinaryFunctionDefinition per exported function in its name context.
//
// Binding hands the library the host's callback table before its record is
// checked; a refused library is unloaded without ReleaseLibrary. An accepted
// one gets ReleaseLibrary when its definition ends. The module stays mapped
// after that (modules are never unmapped), but the definition must still
// outlive every graph that calls its functions.
class BinaryLibraryDefinitionImp final : public FENU_Parser::BinaryLibraryDefinition {
 public:
  // The host's own version and the lowest library interface it accepts.
  static const FENU_ExternLib::VersionNumber& programVersion();
  static const FENU_ExternLib::VersionNumber& minimumLibraryVersion();

  // Opens the module at path (looked for in directories, ".so" appended
  // when that fails), binds and checks it. Null when it cannot be opened,
  // has no record or does not fit this host; the reason is an INFO record of
  // the loader's reporter. The caller owns the result.
  static BinaryLibraryDefinitionImp* open(FENU_Parser::ParserModuleLoader& loader, const std::string& path,
                                          const std::vector<std::string>& directories);

  ~BinaryLibraryDefinitionImp() override;

  // " : " + the library's version, its build configuration and pointer bits.
  kvuStdString versionText() const override;

  const FENU_ExternLib::LibraryDataRecord* libraryData() const { return libraryData_; }
  const std::string& path() const { return path_; }

 private:
  BinaryLibraryDefinitionImp(const kvuStdString& name, std::shared_ptr<kvu::DynamicLibraryImp> library,
                             std::string path, FENU_ExternLib::LibraryDataRecord* record);

  std::shared_ptr<kvu::DynamicLibraryImp> library_;
  std::string path_;
  FENU_ExternLib::LibraryDataRecord* libraryData_;
};

}  // namespace FENU_Interpreter
