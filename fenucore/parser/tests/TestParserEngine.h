#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/ParserEngineInterface.h"

namespace FENU_Parser::testing {

// A parser engine for tests: built-in names from signature texts, modules
// and libraries handed in by the test, and a settable answer for typed
// queries.
class TestParserEngine : public FenuParserEngineInterface {
 public:
  // name -> signature text, such as {"length", "( String -> Int )"}.
  explicit TestParserEngine(const std::vector<std::pair<std::string, std::string>>& systemNames = {},
                            const Options& options = {});

  // Every load answers the definition registered under its path or name,
  // or null.
  std::shared_ptr<LocalNameDefinition> loadModule(const std::string& path) override { return loaded(path); }
  std::shared_ptr<LocalNameDefinition> loadCommandLineModules(const kvuStdString& text) override {
    return loaded(text.str());
  }
  std::shared_ptr<LocalNameDefinition> loadLibraryFile(const std::string& path) override { return loaded(path); }
  std::shared_ptr<LocalNameDefinition> loadBinaryLibrary(const std::string& name) override { return loaded(name); }
  std::shared_ptr<LocalNameDefinition> loadDbLibrary(const std::string& name) override { return loaded(name); }
  std::shared_ptr<LocalNameDefinition> loadParametrizedLibrary(const std::string& name) override {
    return loaded(name);
  }
  SystemFunctionNameDefinition* findSystemName(const kvuStdString& name) override;
  bool queryResultType(DataType& out, const kvuStdString& sql, const std::vector<kvuStdString>& parameterNames) override;

  std::map<std::string, std::shared_ptr<LocalNameDefinition>> modules;

  // What queryResultType answers: its result and the type it gives.
  bool queryAnswer = false;
  DataType queryAnswerType;
  // What it was last asked.
  kvuStdString askedSql;
  std::vector<kvuStdString> askedParameterNames;
  int queryQuestions = 0;

 private:
  std::shared_ptr<LocalNameDefinition> loaded(const std::string& key) const;

  std::map<std::string, std::string> signatures_;
  std::map<kvuStdString, std::unique_ptr<SystemFunctionNameDefinition>> systemDefinitions_;
};

}  // namespace FENU_Parser::testing
