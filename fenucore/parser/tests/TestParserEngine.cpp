#include "fenucore/parser/tests/TestParserEngine.h"

#include "fenucore/parser/FrontEndMessages.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser::testing {

namespace {

// The message tables, before any test of the binary runs.
const bool messagesRegistered = (registerFrontEndMessages(), true);

}  // namespace

TestParserEngine::TestParserEngine(const std::vector<std::pair<std::string, std::string>>& systemNames,
                                   const Options& options)
    : FenuParserEngineInterface(options), signatures_(systemNames.begin(), systemNames.end()) {
  (void)messagesRegistered;
}

SystemFunctionNameDefinition* TestParserEngine::findSystemName(const kvuStdString& name) {
  auto cached = systemDefinitions_.find(name);
  if (cached != systemDefinitions_.end()) return cached->second.get();
  auto signature = signatures_.find(name.str());
  if (signature == signatures_.end()) return nullptr;
  DataType type(FENU_DataTypes::ParseDataType(signature->second.c_str()));
  auto definition = std::make_unique<SystemFunctionNameDefinition>(name, type);
  definition->setTypeFlags(1);
  return systemDefinitions_.emplace(name, std::move(definition)).first->second.get();
}

bool TestParserEngine::queryResultType(DataType& out, const kvuStdString& sql,
                                       const std::vector<kvuStdString>& parameterNames) {
  ++queryQuestions;
  askedSql = sql;
  askedParameterNames = parameterNames;
  out = queryAnswerType;
  return queryAnswer;
}

std::shared_ptr<LocalNameDefinition> TestParserEngine::loaded(const std::string& key) const {
  auto found = modules.find(key);
  return found == modules.end() ? nullptr : found->second;
}

}  // namespace FENU_Parser::testing
