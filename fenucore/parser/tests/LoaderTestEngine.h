#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fenucore/parser/ParserModuleLoader.h"
#include "fenucore/parser/tests/TestParserEngine.h"

namespace FENU_Parser::testing {

// The test engine with its loads going to a module loader of the given
// class, as a service's engine does, and a module search path of its own.
template <class Loader = ParserModuleLoader>
class LoaderTestEngine : public TestParserEngine {
 public:
  LoaderTestEngine() : TestParserEngine(TestParserEngine::coreNames()) {}

  std::shared_ptr<LocalNameDefinition> loadModule(const std::string& path) override { return loader.loadModule(path); }
  std::shared_ptr<LocalNameDefinition> loadCommandLineModules(const kvuStdString& text) override {
    return loader.loadCommandLineModules(text);
  }
  std::shared_ptr<LocalNameDefinition> loadLibraryFile(const std::string& path) override {
    return loader.loadLibraryFile(path);
  }
  std::shared_ptr<LocalNameDefinition> loadBinaryLibrary(const std::string& name) override {
    return loader.loadBinaryLibrary(name);
  }
  std::shared_ptr<LocalNameDefinition> loadDbLibrary(const std::string& name) override {
    return loader.loadDbLibrary(name);
  }
  const std::vector<std::string>& moduleSearchPath() const override { return modulePath; }

  std::vector<std::string> modulePath{"."};
  Loader loader{*this};
};

}  // namespace FENU_Parser::testing
