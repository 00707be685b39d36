#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/types/DataType.h"
#include "fenucore/util/kvuStdString.h"

namespace kvu {
class MessageReporter;
}

namespace FENU_Parser {

using FENU_DataTypes::DataType;
using kvu::kvuStdString;

class LocalNameDefinition;
class RootNameContext;
class SystemFunctionNameDefinition;

// The parser engine of a service: everything outside the parser that the
// parser, its module loader, the name contexts and the interpreter reach,
// through one object. It owns the root name context. A definition that a
// load answers is shared: whoever holds a library keeps it alive.
class FenuParserEngineInterface {
 public:
  // The option bits copied from a service's evaluator options.
  struct Options {
    bool typedQueries = false;          // 0x2: SQL queries typed unless marked untyped
    bool echoLoaderMessages = false;    // 0x400: the module loader echoes its messages to its log
    bool documentationComments = false; // 0x1: the lexer keeps documentation comments
  };

  // A new root context over this engine; the module search path ".", then
  // the working directory (empty when it cannot be had); the library search
  // path ":ref:" and ":ref:/lib", where ":ref:" stands for the directory of
  // the module being loaded.
  explicit FenuParserEngineInterface(const Options& options);
  FenuParserEngineInterface(const FenuParserEngineInterface&) = delete;
  FenuParserEngineInterface& operator=(const FenuParserEngineInterface&) = delete;
  virtual ~FenuParserEngineInterface();

  virtual std::shared_ptr<LocalNameDefinition> loadModule(const std::string& path) = 0;
  // A program given as source text.
  virtual std::shared_ptr<LocalNameDefinition> loadCommandLineModules(const kvuStdString& text) = 0;
  virtual std::shared_ptr<LocalNameDefinition> loadLibraryFile(const std::string& path) = 0;
  virtual std::shared_ptr<LocalNameDefinition> loadBinaryLibrary(const std::string& name) = 0;
  virtual std::shared_ptr<LocalNameDefinition> loadDbLibrary(const std::string& name) = 0;
  // A library configured by name.
  virtual std::shared_ptr<LocalNameDefinition> loadParametrizedLibrary(const std::string& name) = 0;
  // The definition of a built-in function's name, the same object for every
  // lookup of the name; null when there is no such built-in.
  virtual SystemFunctionNameDefinition* findSystemName(const kvuStdString& name) = 0;
  virtual kvu::MessageReporter* messageReporter() { return nullptr; }
  // The type of a typed query as a function from its parameters to its
  // rows; false (out holding a fallback) when it cannot be had.
  virtual bool queryResultType(DataType& out, const kvuStdString& sql, const std::vector<kvuStdString>& parameterNames);
  // The registered type of a built-in of exactly arity arguments, or null.
  virtual const DataType* findLibraryFunction(const kvuStdString& name, int16_t arity);
  virtual const std::vector<std::string>& moduleSearchPath() const { return moduleSearchPath_; }
  virtual const std::vector<std::string>& librarySearchPath() const { return librarySearchPath_; }
  virtual std::vector<std::string>& librarySearchPath() { return librarySearchPath_; }

  RootNameContext& rootContext() { return *rootContext_; }
  const Options& options() const { return options_; }

 private:
  std::unique_ptr<RootNameContext> rootContext_;
  std::vector<std::string> moduleSearchPath_;
  std::vector<std::string> librarySearchPath_;
  Options options_;
};

}  // namespace FENU_Parser
