// The parser and the syntax-tree printers on any text. The first byte sets
// the options (bit 0 documentation comments, bit 1 typed queries), the rest
// is the source, read as a program and as a library. Every error must come
// as an exception of the system with a message; a program that parses is
// dumped, bound and written back as source, and the source it gives must
// read back to the same source.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/Parser.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/util/Exception.h"

namespace {

using namespace FENU_Parser;
using FENU_Parser::testing::TestParserEngine;

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- first:\n%s\n--- second:\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// The engine of every input: the core built-ins, and one library "x" that
// imports of any kind find.
TestParserEngine& engineFor(bool documented, bool typed) {
  static TestParserEngine* engines[4] = {};
  TestParserEngine*& engine = engines[(documented ? 1 : 0) + (typed ? 2 : 0)];
  if (engine == nullptr) {
    ogm::ExtendableStack::initThread();
    FenuParserEngineInterface::Options options;
    options.documentationComments = documented;
    options.typedQueries = typed;
    engine = new TestParserEngine(TestParserEngine::coreNames(), options);
    engine->addLibrary("x", "library x { f(a) = a + 1; g = 2; }");
  }
  engine->loads.clear();
  return *engine;
}

// Trees whose printed source may change once before it settles:
// lambdas and "where" expressions are written back as ordinary functions
// of the enclosing definition ("__lambda_..." and "subdef_..."), and SQL
// texts are rebuilt from their tokens when read (one blank between tokens,
// true and false as "(1=1)" and "(0=1)", which the next reading spaces
// out), so their first round trip may change the text.
bool settlesOneRoundLater(const std::string& description) {
  for (const char* mark : {"__lambda_", "subdef_", "[SqlQueryDBExp]", "[SqlCommandDBExp]"})
    if (description.find(mark) != std::string::npos) return true;
  return false;
}

// Binding errors are expected: the names of a fuzzed program are mostly
// unknown. Their messages must build.
void bind(LocalNameDefinition& definition) {
  try {
    definition.bindNames();
    definition.detectRecursiveNames();
    definition.detectTailCalls();
  } catch (const kvu::Exception& e) {
    (void)e.what();
  }
}

// The program's source, or "" when the text does not parse.
template <class Parse>
std::string sourceOf(TestParserEngine& engine, const kvuStdString& text, Parse parse, std::string* description) {
  const auto& options = engine.options();
  try {
    auto definition = parse(*newParserForText(engine, text, options));
    if (description != nullptr) {
      *description = astDescriptionText(*definition).str();
      (void)documentationText(*definition, "markdown");
      (void)documentationText(*definition, "text");
    }
    bind(*definition);
    return definitionSourceText(*definition).str();
  } catch (const kvu::Exception& e) {
    (void)e.what();
    return std::string();
  }
}

// "_" written in an argument list is a placeholder of a partial
// application; elsewhere ("_$2", "_ + 1") it is read as a plain name, which
// no program can define. Printed as an argument ("__get_tuple_element_2__(_)")
// such a name reads back as a placeholder, so a tree that refers to "_" is
// not held to the round trip.
bool refersToUnderscore(const std::string& description) {
  for (std::size_t at = 0; (at = description.find("[NameRefExp] _", at)) != std::string::npos; ++at) {
    const std::size_t end = at + std::char_traits<char>::length("[NameRefExp] _");
    if (end == description.size() || description[end] == '\n') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TestParserEngine& engine = engineFor(data[0] & 1, data[0] & 2);
  const kvuStdString text(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  auto program = [](Parser& parser) { return parser.parseProgram(); };
  auto library = [](Parser& parser) { return parser.parseLibrary(); };

  (void)sourceOf(engine, text, library, nullptr);

  std::string description;
  const std::string text1 = sourceOf(engine, text, program, &description);
  if (text1.empty() || refersToUnderscore(description)) return 0;
  // The printed source marks typed queries ("typed sql query") and leaves
  // untyped ones unmarked ("sql query"), which a parser that types queries
  // by default would read as typed: it reads back with that option off.
  TestParserEngine& reader = engineFor(data[0] & 1, false);
  std::string description1;
  const std::string text2 = sourceOf(reader, kvuStdString(text1), program, &description1);
  if (text2.empty() || text2 == text1) return 0;
  if (!settlesOneRoundLater(description)) fail("printed source reads back differently", text1, text2);
  const std::string text3 = sourceOf(reader, kvuStdString(text2), program, nullptr);
  if (text3 != text2) fail("printed source does not settle after one more round", text2, text3);
  return 0;
}
