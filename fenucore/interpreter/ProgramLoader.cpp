/*
 * Connects one service's parser to its module loader, library catalog, configuration and database.
 * Load requests pass to the module loader, though a parametrized library's name is first turned
 * into a file through the configuration. Built-in names and library functions come from the
 * service's catalog, and SQL text is typed by a session of the current thread's transaction
 * context. Graph builds take the module loader's mutex before this loader's own, an order that
 * other code needing both must follow.
 */
#include "fenucore/interpreter/ProgramLoader.h"

#include <mutex>
#include <utility>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/interpreter/DbDriverInterface.h"
#include "fenucore/interpreter/DbHandles.h"
#include "fenucore/interpreter/ProgramMetaDataImp.h"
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

// Each bit is tested on its own: a word of 0x402 gives typed queries and echoed loader messages
// but no documentation comments. The constructor calls this for its base class, before any member
// is set, so it may use only its argument.
FenuParserEngineInterface::Options parserOptions(const FENU_Evaluator::ServiceInterface& service) {
  const uint16_t word = service.options().flags;
  FenuParserEngineInterface::Options options;
  options.typedQueries = (word & kOptionTypedQueries) != 0;
  options.echoLoaderMessages = (word & kOptionEchoLoaderMessages) != 0;
  options.documentationComments = (word & kOptionDocumentation) != 0;
  return options;
}

// The type of a column or parameter text; Undefined when it does not parse.
DataType parsedType(const std::string& text) { return DataType(FENU_DataTypes::ParseDataType(text.c_str())); }

}  // namespace

// The parser options are a snapshot of the flags, whereas the module loader receives the address
// of the service's own flag word. Members initialise in declaration order, so reporter_ already
// exists when moduleLoader_ is given this still unfinished object.
ProgramLoader::ProgramLoader(FENU_Evaluator::ServiceInterface& service)
    : FenuParserEngineInterface(parserOptions(service)),
      service_(&service),
      reporter_("ProgramLoader", 0, 0, 4, 2, &service.reporter(), 2),
      moduleLoader_(*this, &service.options().flags) {
  reporter_.setRecordLimit(kReporterRecordLimit);
  librarySearchPath() = service.configuration().librarySearchPath();
}

// Asks the configuration at each call, unlike the library search path, which is the loader's own
// copy.
const std::vector<std::string>& ProgramLoader::moduleSearchPath() const {
  return service_->configuration().moduleSearchPath();
}

ProgramLoader::~ProgramLoader() { clearSystemDefinitions(); }

std::shared_ptr<LocalNameDefinition> ProgramLoader::loadModule(const std::string& path) {
  return moduleLoader_.loadModule(path);
}

std::shared_ptr<LocalNameDefinition> ProgramLoader::loadModule(const std::string& path, const struct stat* seen) {
  return moduleLoader_.loadModule(path, seen);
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
  const std::string file = service_->configuration().findLibraryFile(kvuStdString(name));
  if (!file.empty()) return moduleLoader_.loadLibrary(file);
  reporter_.report(1, 1, kvuStdString("--- Parametrized library not defined: ") + kvuStdString(name), kvuStdString(),
                   false);
  return nullptr;
}

// One lock spans both the search and the insertion, so two threads asking for the same new name
// get the same definition. The returned pointer stays usable until clearSystemDefinitions runs,
// because the map owns the object. An undeclared name is not remembered, so the catalog is asked
// again next time.
SystemFunctionNameDefinition* ProgramLoader::findSystemName(const kvuStdString& name) {
  const std::lock_guard<ProgramLoader> lock(*this);
  if (auto cached = systemDefinitions_.find(name); cached != systemDefinitions_.end()) return cached->second.get();
  const DataType* type = service_->libraries().catalog().findDeclaredType(name.view());
  if (type == nullptr) return nullptr;
  auto definition = std::make_unique<SystemFunctionNameDefinition>(name, *type);
  definition->setTypeFlags(1);
  return systemDefinitions_.emplace(name, std::move(definition)).first->second.get();
}

// The cast wraps a negative arity: -1 is looked up as 65535.
const DataType* ProgramLoader::findLibraryFunction(const kvuStdString& name, int16_t arity) {
  return service_->libraries().catalog().findByNameAndArity(name.view(), static_cast<uint16_t>(arity));
}

bool ProgramLoader::queryResultType(DataType& out, const kvuStdString& sql,
                                    const std::vector<kvuStdString>& parameterNames) {
  // Checked before any session is borrowed; 16 names pass and 17 throw.
  if (parameterNames.size() > kMaxQueryParameters)
    throw kvu::Exception("Queries with more than 16 parameters are not supported!");
  FENU_Evaluator::ThreadContextInterface* thread = FENU_Evaluator::ThreadContextInterface::active();
  if (thread == nullptr) {
    const FENU_Evaluator::EvException error(14, -1);
    error.log(service_->configuration().name.str());
    throw kvu::Exception(error);
  }

  FENU_DB_Driver::DbColumnTypes parameterTypes;
  FENU_DB_Driver::DbColumnTypes columnTypes;
  bool typed = false;
  kvuStdString databaseMessages;
  {
    // The block limits how long this function holds the session. The messages are therefore
    // fetched inside it and reported only after the handle is dropped.
    const std::shared_ptr<FENU_DB_Interface::DbSessionHandle> session =
        thread->transactionContext().getDbSession();
    typed = session->getQueryType(sql, parameterTypes, columnTypes);
    if (!typed && session->messageReporter() != nullptr)
      databaseMessages = session->messageReporter()->getAllMessages();
  }
  // out is assigned even though the result is false, so a caller still has a usable row type, with
  // each column read as a string.
  if (!typed) {
    out.assign(FENU_DataTypes::MakeListType(
        DataType(FENU_DataTypes::MakeMapType(FENU_DataTypes::StringDataType, FENU_DataTypes::StringDataType))));
    if (kvu::MessageReporter* reporter = thread->evaluationState().reporter()) reporter->reportError(databaseMessages);
    return false;
  }

  // Slot 0 of the function type is the result and the arguments start at 1, hence i + 1 below:
  // with two parameters, i = 0 fills slot 1 and i = 1 fills slot 2. The type is built in a local,
  // so an exception on the way leaves out unchanged.
  DataType function(FENU_DataTypes::MakePolymorphicFunctionType(static_cast<unsigned>(parameterNames.size())));
  for (std::size_t i = 0; i < parameterNames.size(); ++i) {
    // Matched by name, not by position; a parameter the database did not report keeps its type
    // variable.
    auto reported = parameterTypes.types.find(parameterNames[i]);
    if (reported != parameterTypes.types.end())
      function->GetArgumentType(static_cast<unsigned>(i + 1)) = parsedType(reported->second.typeText);
  }
  FENU_DataTypes::RecordFieldMap fields;
  for (const auto& [column, typeText] : columnTypes.types) fields[column] = parsedType(typeText.typeText);
  // Written after the reported columns, so a column that is itself called "counter" ends up as
  // Int. Columns "id" and "name" give a record of three fields.
  fields[kvuStdString("counter")] = FENU_DataTypes::IntDataType;
  function->GetArgumentType(0) =
      DataType(FENU_DataTypes::MakeListType(FENU_DataTypes::MakeExactRecordTypeFrom(fields)));
  out = std::move(function);
  return true;
}

void ProgramLoader::clearSystemDefinitions() {
  const std::lock_guard<ProgramLoader> lock(*this);
  systemDefinitions_.clear();
}

FENU_Evaluator::EvCell* ProgramLoader::buildProgramGraph(FENU_Parser::LocalNameDefinition& program) {
  const std::lock_guard<FENU_Parser::ParserModuleLoader> loaderLock(moduleLoader_);
  const std::lock_guard<ProgramLoader> lock(*this);
  // The metadata is replaced before the graph is built, and also when the program turns out below
  // to be no program definition. Only metadata that reports itself as kept survives;
  // ProgramMetaDataImp answers false, so each build replaces it.
  if ((service_->options().flags & 0x1000) != 0) {
    FENU_Evaluator::ProgramMetaData::Imp* current = FENU_Evaluator::currentProgramMetaData();
    if (current == nullptr || !current->isKept())
      FENU_Evaluator::setProgramMetaData(new ProgramMetaDataImp(service_->shared_from_this()));
  }
  auto* definition = dynamic_cast<FENU_Parser::ProgramDefinition*>(&program);
  if (definition == nullptr) return nullptr;
  return moduleLoader_.buildProgram(*definition);
}

}  // namespace FENU_Interpreter
