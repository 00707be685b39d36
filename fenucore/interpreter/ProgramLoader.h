#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/interpreter/InterpreterModuleLoader.h"
#include "fenucore/parser/ParserEngineInterface.h"
#include "fenucore/util/LockableAsMutex.h"
#include "fenucore/util/MessageReporter.h"

namespace FENU_Evaluator {
class ServiceInterface;
}

namespace FENU_Parser {
class SystemFunctionNameDefinition;
}

namespace FENU_Interpreter {

using FENU_DataTypes::DataType;
using kvu::kvuStdString;

// The parser engine of one service, shared by all its jobs: it loads
// programs and libraries through its module loader (which type-checks
// them), resolves built-in names and configured libraries, types SQL
// queries from the database and collects the messages of loading and
// checking in its "ProgramLoader" reporter, under the service's reporter.
//
// Built-in names and library functions are looked up in the catalog of the
// loader's own service, so loading works on any thread, with or without an
// active program context.
//
// Its recursive mutex guards the system-name cache and the graph builds;
// loads run under the module loader's own mutex.
class ProgramLoader final : public FENU_Parser::FenuParserEngineInterface, public kvu::LockableAsMutex {
 public:
  // The reporter keeps at most this many records, dropping the oldest.
  static constexpr std::size_t kReporterRecordLimit = 10000;
  static constexpr std::size_t kMaxQueryParameters = 16;

  // The service must outlive the loader; its evaluator options and
  // reporter are read now.
  explicit ProgramLoader(FENU_Evaluator::ServiceInterface& service);
  ~ProgramLoader() override;

  std::shared_ptr<FENU_Parser::LocalNameDefinition> loadModule(const std::string& path) override;
  // With the caller's stat of the absolute path (ParserModuleLoader::loadModule).
  std::shared_ptr<FENU_Parser::LocalNameDefinition> loadModule(const std::string& path, const struct stat* seen);
  std::shared_ptr<FENU_Parser::LocalNameDefinition> loadCommandLineModules(const kvuStdString& text) override;
  std::shared_ptr<FENU_Parser::LocalNameDefinition> loadLibraryFile(const std::string& path) override;
  std::shared_ptr<FENU_Parser::LocalNameDefinition> loadBinaryLibrary(const std::string& name) override;
  std::shared_ptr<FENU_Parser::LocalNameDefinition> loadDbLibrary(const std::string& name) override;
  // The configured file of name as a library; null and an ERROR record
  // "--- Parametrized library not defined: " + name when none is configured.
  std::shared_ptr<FENU_Parser::LocalNameDefinition> loadParametrizedLibrary(const std::string& name) override;
  // Made once per name and kept until the loader ends; null (nothing kept)
  // for a name the catalog does not declare.
  FENU_Parser::SystemFunctionNameDefinition* findSystemName(const kvuStdString& name) override;
  kvu::MessageReporter* messageReporter() override { return &reporter_; }
  // The query's type from the database of the current thread context: a
  // function of one argument per parameter (a type variable where the
  // database tells none) to a list of row records, the reported columns
  // plus "counter" (Int). When the database cannot tell: the type
  // List[Map[String][String]], its messages as one error in the thread's
  // reporter, and false. Without a current thread context the "no session"
  // evaluation error is thrown; more than 16 parameters are refused with a
  // kvu::Exception.
  bool queryResultType(DataType& out, const kvuStdString& sql, const std::vector<kvuStdString>& parameterNames) override;
  const DataType* findLibraryFunction(const kvuStdString& name, int16_t arity) override;
  // The configuration's search paths. The library search path is copied
  // from it at construction.
  const std::vector<std::string>& moduleSearchPath() const override;

  // Deletes every cached system-name definition.
  void clearSystemDefinitions();

  // The interpreter job's build step: the program's graph cell, owned by
  // the module loader's build cache; null when the program has none (or is
  // no program definition). Holds the module loader's mutex, then this
  // loader's, for the whole build. While graph information is kept (option
  // 0x1000) the current program context gets new program metadata over the
  // cell origins first (std::logic_error without an active program context).
  FENU_Evaluator::EvCell* buildProgramGraph(FENU_Parser::LocalNameDefinition& program);

  FENU_Evaluator::ServiceInterface& service() const noexcept { return *service_; }
  InterpreterModuleLoader& moduleLoader() noexcept { return moduleLoader_; }
  kvu::MessageReporter& reporter() noexcept { return reporter_; }

 private:
  FENU_Evaluator::ServiceInterface* service_;
  kvu::MessageReporter reporter_;
  InterpreterModuleLoader moduleLoader_;
  std::map<kvuStdString, std::unique_ptr<FENU_Parser::SystemFunctionNameDefinition>> systemDefinitions_;
};

}  // namespace FENU_Interpreter
