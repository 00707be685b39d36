/*
 * Answers the parser's questions from data that a test supplies. Signatures stay plain text until
 * a name is first looked up; the definition made then is kept, and findLibraryFunction uses the
 * same one. Libraries parsed by addLibrary share one map with those the test enters itself, and
 * loaded serves both. Typed queries get a preset answer while the question is recorded for the
 * test to inspect.
 */
#include "fenucore/parser/tests/TestParserEngine.h"

#include "fenucore/parser/FrontEndMessages.h"
#include "fenucore/parser/Parser.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser::testing {

namespace {

// The message tables, before any test of the binary runs.
const bool messagesRegistered = (registerFrontEndMessages(), true);

}  // namespace

// Signature texts are not parsed here, so a malformed one shows up when its name is first looked
// up. The map holds one signature per name: to change a core signature, edit its entry in the list
// instead of appending a second one.
TestParserEngine::TestParserEngine(const std::vector<std::pair<std::string, std::string>>& systemNames,
                                   const Options& options)
    : FenuParserEngineInterface(options), signatures_(systemNames.begin(), systemNames.end()) {
  (void)messagesRegistered;
}

// The engine owns the definition it returns. Repeated lookups of a name give the same object, so
// whatever is set on it is seen by later lookups.
SystemFunctionNameDefinition* TestParserEngine::findSystemName(const kvuStdString& name) {
  auto cached = systemDefinitions_.find(name);
  if (cached != systemDefinitions_.end()) return cached->second.get();
  auto signature = signatures_.find(name.str());
  // Unknown names are not remembered; the next lookup searches both maps again.
  if (signature == signatures_.end()) return nullptr;
  DataType type(FENU_DataTypes::ParseDataType(signature->second.c_str()));
  auto definition = std::make_unique<SystemFunctionNameDefinition>(name, type);
  definition->setTypeFlags(1);
  // The pointer is read from the stored entry, because the local one has been moved from.
  return systemDefinitions_.emplace(name, std::move(definition)).first->second.get();
}

const DataType* TestParserEngine::findLibraryFunction(const kvuStdString& name, int16_t arity) {
  SystemFunctionNameDefinition* definition = findSystemName(name);
  // The arity must match exactly: length is found with 1 argument and gives null with 2. The type
  // returned lives inside the cached definition and so lasts as long as it does.
  if (definition == nullptr || definition->dataType()->GetArgumentCount() != arity) return nullptr;
  return &definition->dataType();
}

// The same symbol can have a prefix and a binary entry, as - and * do, told apart by un_pre and
// bin in the key. A repeated '1 ties places of one signature together: both branches of
// __sopSystemIF and its result share a type. The list is returned by value, so a test can alter it
// before building an engine.
std::vector<std::pair<std::string, std::string>> TestParserEngine::coreNames() {
  std::vector<std::pair<std::string, std::string>> names = {
      {"__operator_un_pre_!", "( Bool -> Bool )"},
      {"__operator_un_pre_-", "( Numeric['1] -> Numeric['1] )"},
      {"__operator_un_pre_~", "( Int -> Int )"},
      {"__operator_un_pre_*", "( List['1] -> '1 )"},
      {"__operator_un_pre_%", "( List['1] -> List['1] )"},
      {"__operator_un_post_$", "( '1 -> String )"},
      {"__operator_bin_&&", "( Bool * Bool -> Bool )"},
      {"__operator_bin_||", "( Bool * Bool -> Bool )"},
      {"__operator_bin_&", "( Int * Int -> Int )"},
      {"__operator_bin_|", "( Int * Int -> Int )"},
      {"__operator_bin_<<", "( Int * Int -> Int )"},
      {"__operator_bin_>>", "( Int * Int -> Int )"},
      {"__operator_bin_+", "( Value['1] * Value['1] -> Value['1] )"},
      {"__operator_bin_-", "( Numeric['1] * Numeric['1] -> Numeric['1] )"},
      {"__operator_bin_*", "( Numeric['1] * Numeric['1] -> Numeric['1] )"},
      {"__operator_bin_/", "( Numeric['1] * Numeric['1] -> Numeric['1] )"},
      {"__operator_bin_%", "( Int * Int -> Int )"},
      {"__operator_bin_%%", "( Int * Int -> Int )"},
      {"__operator_bin_**", "( Numeric['1] * Numeric['1] -> Numeric['1] )"},
      {"__operator_bin_==", "( '1 * '1 -> Bool )"},
      {"__operator_bin_!=", "( '1 * '1 -> Bool )"},
      {"__operator_bin_<", "( Value['1] * Value['1] -> Bool )"},
      {"__operator_bin_<=", "( Value['1] * Value['1] -> Bool )"},
      {"__operator_bin_>", "( Value['1] * Value['1] -> Bool )"},
      {"__operator_bin_>=", "( Value['1] * Value['1] -> Bool )"},
      {"__operator_bin_:", "( '1 * List['1] -> List['1] )"},
      {"__operator_bin_..", "( Int * Int -> List[Int] )"},
      {"__operator_bin_++", "( String * String -> String )"},
      {"__sopSystemIF", "( Bool * '1 * '1 -> '1 )"},
      {"__sopSystemSwitch", "( '1 * List[List['1]] * List['2] -> '2 )"},
      {"__get_element__", "( List['1] * Int -> '1 )"},
      {"__slice_prefix__", "( List['1] * Int -> List['1] )"},
      {"__slice_suffix__", "( List['1] * Int -> List['1] )"},
      {"__slice_segment__", "( List['1] * Int * Int -> List['1] )"},
      {"__set_session_var__", "( String * String -> Bool )"},
      {"__reset_session_var__", "( String -> Bool )"},
      {"cmdLineArgs", "( -> List[String] )"},
      {"cmdLineArgsCount", "( -> Int )"},
      {"length", "( List['1] -> Int )"},
      {"map", "( ( '1 -> '2 ) * List['1] -> List['2] )"},
      {"filter", "( ( '1 -> Bool ) * List['1] -> List['1] )"},
      {"foldl", "( ( '2 * '1 -> '2 ) * '2 * List['1] -> '2 )"},
  };
  // The result '2 is not tied to the argument '1, so these signatures alone do not say which type
  // an element has.
  for (int n = 1; n <= 20; ++n) names.emplace_back("__get_tuple_element_" + std::to_string(n) + "__", "( '1 -> '2 )");
  return names;
}

void TestParserEngine::addLibrary(const std::string& key, const kvuStdString& source) {
  // The parser asks this same engine, so libraries that the source loads must be registered
  // beforehand.
  std::unique_ptr<Parser> parser = newParserForText(*this, source, options());
  // The right side is evaluated first, so a parse error leaves modules unchanged. The shared
  // pointer frees the tree through deleteTreeObject, and a library already under this key is
  // replaced.
  modules[key] = std::shared_ptr<LocalNameDefinition>(parser->parseLibraryAndBind().release(),
                                                      [](LocalNameDefinition* library) { deleteTreeObject(library); });
}

bool TestParserEngine::queryResultType(DataType& out, const kvuStdString& sql,
                                       const std::vector<kvuStdString>& parameterNames) {
  ++queryQuestions;
  askedSql = sql;
  askedParameterNames = parameterNames;
  // The type is written even when queryAnswer is false.
  out = queryAnswerType;
  return queryAnswer;
}

std::shared_ptr<LocalNameDefinition> TestParserEngine::loaded(const char* kind, const std::string& key) {
  // Recorded before the search, so failed loads are listed too. The kind goes into the record
  // alone: a module and a database library with the same key get the same definition.
  loads.push_back(std::string(kind) + ":" + key);
  auto found = modules.find(key);
  return found == modules.end() ? nullptr : found->second;
}

}  // namespace FENU_Parser::testing
