/*
 * Sets up the state an engine starts with, and gives the answers that hold until a derived engine
 * overrides them: no query types and no library function types.
 */
#include "fenucore/parser/ParserEngineInterface.h"

#include "fenucore/parser/NameContexts.h"
#include "fenucore/util/Files.h"

namespace FENU_Parser {

FenuParserEngineInterface::FenuParserEngineInterface(const Options& options)
    : rootContext_(std::make_unique<RootNameContext>(this)),
      moduleSearchPath_{".", kvu::getCurrentDirectory()},
      librarySearchPath_{":ref:", ":ref:/lib"},
      options_(options) {}

// Defined here, where RootNameContext is complete, because the unique_ptr must delete it.
FenuParserEngineInterface::~FenuParserEngineInterface() = default;

bool FenuParserEngineInterface::queryResultType(DataType&, const kvuStdString&, const std::vector<kvuStdString>&) {
  return false;
}

const DataType* FenuParserEngineInterface::findLibraryFunction(const kvuStdString&, int16_t) { return nullptr; }

}  // namespace FENU_Parser
