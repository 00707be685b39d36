#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/ParserEngineInterface.h"

namespace FENU_Parser::testing {

// A parser engine for tests: built-in names from signature texts (found by
// findSystemName and, with their arity, by findLibraryFunction), modules
// and libraries handed in by the test or parsed from source text, and a
// settable answer for typed queries.
class TestParserEngine : public FenuParserEngineInterface {
 public:
  // name -> signature text, such as {"length", "( String -> Int )"}.
  explicit TestParserEngine(const std::vector<std::pair<std::string, std::string>>& systemNames = {},
                            const Options& options = {});

  // Every load answers the definition registered under its path or name,
  // or null, and is recorded in loads as "<kind>:<key>" (kinds module,
  // text, file, binary, db, param).
  std::shared_ptr<LocalNameDefinition> loadModule(const std::string& path) override {
    return loaded("module", path);
  }
  std::shared_ptr<LocalNameDefinition> loadCommandLineModules(const kvuStdString& text) override {
    return loaded("text", text.str());
  }
  std::shared_ptr<LocalNameDefinition> loadLibraryFile(const std::string& path) override {
    return loaded("file", path);
  }
  std::shared_ptr<LocalNameDefinition> loadBinaryLibrary(const std::string& name) override {
    return loaded("binary", name);
  }
  std::shared_ptr<LocalNameDefinition> loadDbLibrary(const std::string& name) override { return loaded("db", name); }
  std::shared_ptr<LocalNameDefinition> loadParametrizedLibrary(const std::string& name) override {
    return loaded("param", name);
  }
  SystemFunctionNameDefinition* findSystemName(const kvuStdString& name) override;
  const DataType* findLibraryFunction(const kvuStdString& name, int16_t arity) override;
  bool queryResultType(DataType& out, const kvuStdString& sql, const std::vector<kvuStdString>& parameterNames) override;

  // The operators, if and the other built-ins the parser names (element
  // access, slices, tuple elements 1 to 20, command-line arguments, session
  // variables) and a few sequence functions, with their signatures.
  static std::vector<std::pair<std::string, std::string>> coreNames();

  // Parses and binds a library file's text with this engine and makes it
  // what every load of key answers. Parse errors pass to the caller.
  void addLibrary(const std::string& key, const kvuStdString& source);

  std::map<std::string, std::shared_ptr<LocalNameDefinition>> modules;
  std::vector<std::string> loads;

  // What queryResultType answers: its result and the type it gives.
  bool queryAnswer = false;
  DataType queryAnswerType;
  // What it was last asked.
  kvuStdString askedSql;
  std::vector<kvuStdString> askedParameterNames;
  int queryQuestions = 0;

 private:
  std::shared_ptr<LocalNameDefinition> loaded(const char* kind, const std::string& key);

  std::map<std::string, std::string> signatures_;
  std::map<kvuStdString, std::unique_ptr<SystemFunctionNameDefinition>> systemDefinitions_;
};

}  // namespace FENU_Parser::testing
