// The type checker and its failure report on any program that parses and
// binds. The text is read as a program and as a library; whatever the
// checker answers, the report must build and the checked tree must stay
// whole for the printers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/Parser.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/types/TypeChecker.h"
#include "fenucore/util/Exception.h"

namespace {

using namespace FENU_Parser;
using FENU_Interpreter::TypeCheckContext;
using FENU_Interpreter::TypeChecker;
using FENU_Parser::testing::TestParserEngine;

TestParserEngine& engine() {
  static TestParserEngine* made = [] {
    ogm::ExtendableStack::initThread();
    auto* e = new TestParserEngine(TestParserEngine::coreNames());
    e->addLibrary("x", "library x { f(a) = a + 1; g = 2; }");
    return e;
  }();
  made->loads.clear();
  return *made;
}

template <class Parse, class Check>
void checkText(const kvuStdString& text, Parse parse, Check check) {
  try {
    auto definition = parse(*newParserForText(engine(), text, engine().options()));
    TypeCheckContext context;
    (void)check(context, *definition);
    (void)context.buildFailureReport();
    (void)definitionSourceText(*definition);
  } catch (const kvu::Exception& e) {
    // Parse and binding errors: the checker itself throws nothing.
    (void)e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvuStdString text(std::string_view(reinterpret_cast<const char*>(data), size));
  checkText(text, [](Parser& parser) { return parser.parseProgramAndBind(); }, TypeChecker::checkProgramDefinition);
  checkText(text, [](Parser& parser) { return parser.parseLibraryAndBind(); }, TypeChecker::checkLibraryDefinition);
  return 0;
}
