#include "fenucore/interpreter/ProgramLoader.h"

#include <mutex>
#include <utility>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/interpreter/DbHandles.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/FunctionTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TypeMakers.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/util/Exception.h"

namespace FENU_Interpreter {

namespace {

using FENU_DataTypes::DataTypeImp;
using FENU_Parser::FenuParserEngineInterface;
using FENU_Parser::LocalNameDefinition;
using FENU_Parser::SystemFunctionNameDefinition;

// Service evaluator option bits the parser reads.
constexpr uint16_t kOptionDocumentation = 0x1;
constexpr uint16_t kOptionTypedQueries = 0x2;
constexpr uint16_t kOptionEchoLoaderMessages = 0x400;

FenuParserEngineInterface::Options parserOptions(const FENU_Evaluator::ServiceInterface& service) {
  const uint16_t word = service.options().flags;
  FenuParserEngineInterface::Options options;
  options.typedQueries = (word & kOptionTypedQueries) != 0;
  options.echoLoaderMessages = (word & kOptionEchoLoaderMessages) != 0;
  options.documentationComments = (word & kOptionDocumentation) != 0;
  return options;
}

}  // namespace

ProgramLoader::ProgramLoader(FENU_Evaluator::ServiceInterface& service)
    : FenuParserEngineInterface(parserOptions(service)),
      service_(&service),
      reporter_("ProgramLoader", 0, 0, 4, 2, &service.reporter(), 2),
      moduleLoader_(*this, &service.options().flags) {
  reporter_.setRecordLimit(kReporterRecordLimit);
}

ProgramLoader::~ProgramLoader() { clearSystemDefinitions(); }

std::shared_ptr<LocalNameDefinition> ProgramLoader::loadModule(const std::string& path) {
  return moduleLoader_.loadModule(path);
}

std::shared_ptr<LocalNameDefinition> ProgramLoader::loadCommandLineModules(const kvuStdString& text) {
  return moduleLoader_.loadCommandLineModules(text);
}

std::shared_ptr<LocalNameDefinition> ProgramLoader::loadLibraryFile(const std::string& path) {
  return moduleLoader_.loadLibraryFile(path);
}

std::shared_ptr<LocalNameDefinition> ProgramLoader::loadBinaryLibrary(const std::string& name) {
  return moduleLoader_.loadBinaryLibrary(name);
}

std::shared_ptr<LocalNameDefinition> ProgramLoader::loadDbLibrary(const std::string& name) {
  return moduleLoader_.loadDbLibrary(name);
}

std::shared_ptr<LocalNameDefinition> ProgramLoader::loadParametrizedLibrary(const std::string& name) {
  reporter_.report(1, 1, kvuStdString("--- Parametrized library not defined: ") + kvuStdString(name), kvuStdString(),
                   false);
  return nullptr;
}

SystemFunctionNameDefinition* ProgramLoader::findSystemName(const kvuStdString& name) {
  const std::lock_guard<ProgramLoader> lock(*this);
  if (auto cached = systemDefinitions_.find(name); cached != systemDefinitions_.end()) return cached->second.get();
  const DataType* type = service_->libraries().catalog().findDeclaredType(name);
  if (type == nullptr) return nullptr;
  auto definition = std::make_unique<SystemFunctionNameDefinition>(name, *type);
  definition->setTypeFlags(1);
  return systemDefinitions_.emplace(name, std::move(definition)).first->second.get();
}

const DataType* ProgramLoader::findLibraryFunction(const kvuStdString& name, int16_t arity) {
  return service_->libraries().catalog().findByNameAndArity(name, static_cast<uint16_t>(arity));
}

void ProgramLoader::clearSystemDefinitions() {
  const std::lock_guard<ProgramLoader> lock(*this);
  systemDefinitions_.clear();
}

}  // namespace FENU_Interpreter
