// Start-up of a host (the test binary starts as clfenu), the Core library's
// frame and the shared type constants.
#include "fenucore/libraries/HostStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/tests/support/PoolProbe.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/conversion/ConversionFunctionLibrary.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/libraries/datetime/DateTimeFunctionLibrary.h"
#include "fenucore/libraries/file/FileFunctionLibrary.h"
#include "fenucore/libraries/meta/MetaLibrary.h"
#include "fenucore/libraries/regex/RegexFunctionLibrary.h"
#include "fenucore/libraries/sequence/ArrayFunctionLibrary.h"
#include "fenucore/libraries/sequence/ListFunctionLibrary.h"
#include "fenucore/libraries/sequence/MapFunctionLibrary.h"
#include "fenucore/libraries/sequence/ParallelFunctionLibrary.h"
#include "fenucore/libraries/sequence/SequenceFunctionLibrary.h"
#include "fenucore/libraries/string/StringFunctionLibrary.h"
#include "fenucore/libraries/web/WebSystemLibrary.h"
#include "fenucore/libraries/xml/XmlFunctionLibrary.h"
#include "fenucore/libraries/tests/TestBuiltins.h"
#include "fenucore/libraries/tests/TestHost.h"
#include "fenucore/util/MessageLibrary.h"
#include "fenucore/util/ModuleInfo.h"

namespace {

using FENU_Libraries::HostKind;
using FENU_Libraries::typeConstants;

// Maps a host's library order to display names without creating a library, so the order can be
// checked for hosts other than the one this binary started as.
std::vector<std::string> libraryNames(HostKind host) {
  std::vector<std::string> names;
  for (FENU_Libraries::LibraryClass library : FENU_Libraries::hostLibraryOrder(host))
    names.emplace_back(FENU_Libraries::libraryDisplayName(library));
  return names;
}

// Both server hosts are compared with one list, and the command line list is derived from it so
// that the difference between the two stays visible.
TEST(HostStartup, EachHostTakesItsLibrariesInItsOrder) {
  // The vectors are compared element by element, so position counts as well as presence.
  const std::vector<std::string> server = {
      "Core Library",          "Meta Library",  "Conversion Library", "DateTime Library", "File Library",
      "List Library",          "Array Library", "Map Library",        "Parallelization Library",
      "Regex Library",         "Sequence Library", "String Library",  "Web Library",      "XML Library"};
  EXPECT_EQ(libraryNames(HostKind::Http), server);
  EXPECT_EQ(libraryNames(HostKind::Isapi), server);
  // Drops the last two of the 14 server names, Web and XML, and keeps the 12 they have in common.
  std::vector<std::string> commandLine(server.begin(), server.end() - 2);
  // Three names follow the 12, which makes 15. XML now stands before Web, the reverse of the
  // server order.
  commandLine.insert(commandLine.end(), {"Command Line Library", "XML Library", "Web Library"});
  EXPECT_EQ(libraryNames(HostKind::CommandLine), commandLine);
  EXPECT_STREQ(FENU_Libraries::hostModuleName(HostKind::Http), "Fenu Http Server");
  EXPECT_STREQ(FENU_Libraries::hostModuleName(HostKind::Isapi), "Fenu ISAPI Extension");
}

// Reads process-wide registries without filling them, so start-up as the command line host must
// have happened before this test runs.
TEST(HostStartup, RegistersTheBuiltCreatorsAndOptionsOnce) {
  using Creators = std::vector<FENU_Evaluator::LibraryCreator>;
  // Function addresses are compared in sequence, so a missing, repeated or moved creator fails.
  // The host's own createHostLibrary holds the 13th place, between String and XML, where the
  // command line order has its Command Line Library.
  const Creators expected = {&FENU_Libraries::CoreSystemLibrary::create, &FENU_Libraries::MetaLibrary::create,
                             &FENU_Libraries::ConversionFunctionLibrary::create,
                             &FENU_Libraries::DateTimeFunctionLibrary::create,
                             &FENU_Libraries::FileFunctionLibrary::create,
                             &FENU_Libraries::ListFunctionLibrary::create,
                             &FENU_Libraries::ArrayFunctionLibrary::create,
                             &FENU_Libraries::MapFunctionLibrary::create,
                             &FENU_Libraries::ParallelFunctionLibrary::create,
                             &FENU_Libraries::RegexFunctionLibrary::create,
                             &FENU_Libraries::SequenceFunctionLibrary::create,
                             &FENU_Libraries::StringFunctionLibrary::create, &fenu_test::createHostLibrary,
                             &FENU_XML_Fenu_Library::XmlFunctionLibrary::create,
                             &FENU_Libraries::WebSystemLibrary::create};
  EXPECT_EQ(FENU_Evaluator::libraryCreators(), expected);
  kvu::ModuleInformation& module = kvu::ModuleInformation::instance();
  EXPECT_EQ(module.getModuleName(), "Fenu Command Line Interpreter");
  // The options are joined in the order they were registered, so this one string checks their
  // number, wording and order.
  EXPECT_EQ(module.getJoined(kvu::ModuleInformation::keyOption(), ""), "Par.Eval., kvuStringPool, JIT, Ext.Stack, HTTP Client");
  // A second start-up, of any host, changes nothing.
  FENU_Libraries::initHost(HostKind::Http);
  // The Http host has 14 libraries of its own. Had the second call registered them too, the list
  // would now hold 29 creators instead of 15.
  EXPECT_EQ(FENU_Evaluator::libraryCreators(), expected);
  // The first host also keeps the module name; it does not become "Fenu Http Server".
  EXPECT_EQ(module.getModuleName(), "Fenu Command Line Interpreter");
}

// Looks up messages by number in the process-wide message library. A number whose table was not
// registered at start-up could not give its text here.
TEST(HostStartup, RegistersTheMessageTables) {
  const kvu::MessageLibrary& messages = kvu::MessageLibrary::instance();
  EXPECT_EQ(messages.getMessage(1006).str(), "Integer too large!");
  EXPECT_EQ(messages.getMessage(1257).str(), "Symbol is not an operator!");
  EXPECT_EQ(messages.getMessage(1302).str(), "Function implementation not found!");
  // The extra argument is put into the message text, here after "Unknown name: ".
  EXPECT_EQ(messages.getMessage(1501, "total").str(), "Unknown name: total");
  EXPECT_EQ(messages.getMessage(2023, "chunk 3 failed").str(), "Error in parallel evaluation:\nchunk 3 failed");
  // The host adds messages of its own, numbered from kHostMessageBase, beside those of the
  // libraries.
  EXPECT_EQ(messages.getMessage(fenu_test::kHostMessageBase + 1, "x").str(), "Host message: x");
}

// Goes one step further than comparing creators: it lets a service run them and asks the resulting
// library objects for their names.
TEST(HostStartup, AServiceHoldsTheBuiltLibraries) {
  auto service = std::make_shared<fenu_test::TestService>(nullptr, FENU_Evaluator::EvaluatorOptions{});
  // The libraries are created in the order of the creators, and the service's container keeps that
  // order.
  service->libraries().registerLibraries(FENU_Evaluator::libraryCreators());
  const auto& libraries = service->libraries().libraries();
  std::vector<std::string> names;
  for (const auto& library : libraries) names.emplace_back(library->name());
  // These names come from name() of the real objects, whereas the order test above uses
  // libraryDisplayName(). Renaming a library means changing both places.
  EXPECT_EQ(names, (std::vector<std::string>{"Core Library", "Meta Library", "Conversion Library",
                                             "DateTime Library", "File Library", "List Library", "Array Library",
                                             "Map Library", "Parallelization Library", "Regex Library",
                                             "Sequence Library", "String Library", "Command Line Library",
                                             "XML Library", "Web Library"}));
  // A directly constructed library already has its name; the name does not depend on the
  // registration groups having run.
  EXPECT_STREQ(FENU_Libraries::CoreSystemLibrary().name(), "Core Library");
  // Guards against a registration group being dropped from the list or added without notice.
  EXPECT_EQ(FENU_Libraries::CoreSystemLibrary::groups().size(), 9u);
}

// Blocks in use in the calling thread's pool of N cells.
using fenu_test::poolInUse;

// A group that succeeds. Its two entries give a later failure something to clean up, and their
// number is checked in the second half of the test. A null help text is accepted.
void registerTwo(FENU_Evaluator::LowLevelLibrary& library) {
  library.registerFunction<fenu_test::sopTestAdd>("add", typeConstants().intIntToInt, "Sum.");
  library.registerFunction<fenu_test::sopTestCounter>("counter", typeConstants().toInt, nullptr);
}
// Registers one function before throwing, so the failure comes while the library is partly filled
// by this very group as well as by the earlier one.
void registerThenFail(FENU_Evaluator::LowLevelLibrary& library) {
  library.registerFunction<fenu_test::sopTestInt>("int", typeConstants().intToInt, nullptr);
  throw std::runtime_error("group failed");
}
// Groups are passed as plain function addresses, which cannot carry state, so laterGroup reports
// through this variable. Nothing sets it back to false, so the check that the group did not run
// has to come before the run in which it does.
bool laterGroupRan = false;
void laterGroup(FENU_Evaluator::LowLevelLibrary&) { laterGroupRan = true; }

// The first half checks that a throwing group leaves the pools as they were; the second builds and
// destroys a complete library against the same counts.
TEST(CoreSystemLibrary, AGroupThatThrowsLeavesNoLibraryAndNoCells) {
  // The counts are taken before a library exists, so a cell left over from the failed attempt
  // shows up as a difference.
  const uint64_t cells = poolInUse<1>(), twoCellBlocks = poolInUse<2>(), oneCellBlocks = poolInUse<1>();
  // The null entry is passed over: the run still reaches registerThenFail behind it. laterGroup
  // stands after the failure and must not be called.
  const FENU_Libraries::CoreRegistrationGroup groups[] = {&registerTwo, nullptr, &registerThenFail, &laterGroup};
  // The group's own exception type comes through unchanged, and since nothing is returned the
  // caller has no half-built library to delete.
  EXPECT_THROW(FENU_Libraries::CoreSystemLibrary::createWith(groups), std::runtime_error);
  EXPECT_FALSE(laterGroupRan);
  // Cells taken for entries that were registered before the throw must be back in their pools by
  // now.
  EXPECT_EQ(poolInUse<1>(), cells);
  EXPECT_EQ(poolInUse<2>(), twoCellBlocks);
  EXPECT_EQ(poolInUse<1>(), oneCellBlocks);

  // Without the failing group the library holds the groups' entries in order.
  const FENU_Libraries::CoreRegistrationGroup good[] = {&registerTwo, &laterGroup};
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library(FENU_Libraries::CoreSystemLibrary::createWith(good));
  EXPECT_TRUE(laterGroupRan);
  // Both entries come from registerTwo; laterGroup adds none.
  EXPECT_EQ(library->functionEntries().size(), 2u);
  EXPECT_STREQ(library->name(), "Core Library");
  // The library has to be destroyed before the pools are counted again, because its entries may
  // still hold cells.
  library.reset();
  EXPECT_EQ(poolInUse<1>(), cells);
  EXPECT_EQ(poolInUse<2>(), twoCellBlocks);
}

// Type texts differ in how they are spaced, so comparisons are made on the bare characters: "Map[
// String ]" becomes "Map[String]". Just the blank is removed; a tab or line break would stay and
// count as a difference.
std::string withoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// The constants must refer to the very type objects that the shared accessors return, and the
// basic types must print as expected.
TEST(TypeConstants, ShapeTablesAreTheParsersTables) {
  const FENU_Libraries::TypeConstants& constants = typeConstants();
  // The index is the number of elements. Size 0 has no tuple type, and its slot holds the
  // undefined type.
  EXPECT_EQ(constants.closedTupleTypes[0]->Get(), FENU_DataTypes::UndefinedDataType.Get());
  // The table holds pointers to DataType, hence the dereference before the arrow. Size 3 gives a
  // tuple over the type variables '1 to '3.
  EXPECT_EQ(withoutBlanks((*constants.closedTupleTypes[3])->GetText().str()), "Tuple['1,'2,'3]");
  // The upper bound is included: kShapeTableArity is itself a valid index.
  for (unsigned k = 0; k <= FENU_DataTypes::kShapeTableArity; ++k) {
    // Addresses are compared, not type texts, so an equal copy of the shared object would fail.
    EXPECT_EQ(constants.closedTupleTypes[k], &FENU_DataTypes::SharedPolymorphicTupleType(k));
    EXPECT_EQ(constants.polymorphicFunctionTypes[k], &FENU_DataTypes::SharedPolymorphicFunctionType(k));
    EXPECT_EQ(constants.applicationTypes[k], &FENU_DataTypes::SharedFunctionApplicationType(k));
  }
  struct Case {
    // A reference, so the case looks at the constant itself rather than at a copy of it.
    const FENU_DataTypes::DataType& type;
    const char* text;
  };
  for (const Case& c : {Case{constants.typeVariable1, "'1"}, Case{constants.intType, "Int"},
                        Case{constants.floatType, "Float"}, Case{constants.boolType, "Bool"},
                        Case{constants.stringType, "String"}, Case{constants.dateTimeType, "DateTime"},
                        Case{constants.listType, "List['1]"}, Case{constants.arrayType, "Array['1]"},
                        Case{constants.mapType, "Map['1]['2]"},
                        Case{constants.untypedQueryType, "List[Map[String][String]]"}})
    EXPECT_EQ(withoutBlanks(c.type->GetText().str()), c.text);
}

// Goes from text to type and back to text, which would reveal a signature that was parsed wrongly
// or stored in the wrong field.
TEST(TypeConstants, EverySignaturePrintsBackToItsText) {
  // The loop below passes for a table of whatever length, even an empty one, so the size is fixed
  // here. A new signature constant needs this number raised.
  ASSERT_EQ(FENU_Libraries::signatureConstants().size(), 29u);
  // signature.field is a pointer to member: it names the field of TypeConstants that must hold the
  // type parsed from signature.text. Blanks are dropped on both sides because printing spaces a
  // type differently.
  for (const FENU_Libraries::SignatureConstant& signature : FENU_Libraries::signatureConstants())
    EXPECT_EQ(withoutBlanks((typeConstants().*signature.field)->GetText().str()), withoutBlanks(signature.text));
}

}  // namespace

// Every name of the later groups and of the Meta library is declared with a
// signature that parses (no Undefined part) and has its help text.
TEST(CoreSystemLibrary, LaterGroupsDeclareParsedSignaturesWithHelp) {
  // Both libraries must outlive the case table, which keeps bare pointers to them.
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> core(FENU_Libraries::CoreSystemLibrary::create());
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> meta(FENU_Libraries::MetaLibrary::create());
  struct Case {
    const FENU_Evaluator::LowLevelLibrary* library;
    const char* name;
    const char* typeText;  // a part of the declared type's text
  };
  // The third column is a fragment that has to occur somewhere in the printed type, not the full
  // signature. A single quote, as for debugOn, just asks for a type variable.
  const Case cases[] = {
      {core.get(), "RemoveFromValueSet", "Map[String][String]"},
      {core.get(), "UpdateValueSet", "String * String"},
      {core.get(), "JoinValueSets", "Map[String][String]"},
      {core.get(), "EncodeUrlQuery", "-> String"},
      {core.get(), "__set_session_var__", "Value['"},
      {core.get(), "__reset_session_var__", "String -> Bool"},
      {core.get(), "debugOn", "'"},
      {core.get(), "debugOff", "'"},
      {core.get(), "debugIsOn", "Bool"},
      {core.get(), "debugState", "String"},
      {core.get(), "sysLargestFreeMemoryBlock", "Int"},
      {core.get(), "sysLastError", "String"},
      {core.get(), "sysLibContent", "String"},
      {core.get(), "sysEnvDetails", "minInt"},
      {core.get(), "dynSqlQuery", "errCode"},
      {core.get(), "dynSqlCommand", "String -> Bool"},
      {meta.get(), "metaGetSource", "String"},
      {meta.get(), "metaGetTypeName", "String"},
      {meta.get(), "metaWaitUntil", "Bool"},
      {meta.get(), "metaName", "String"},
      {meta.get(), "metaArgCount", "Int"},
      {meta.get(), "metaArg", "MetaType"},
      {meta.get(), "metaDefinition", "MetaType"},
      {meta.get(), "metaEvalArg", "MetaType"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto declared = c.library->declaredFunctions().find(c.name);
    // Needed before the iterator is dereferenced. A missing name ends the whole test, so the rows
    // after it are not checked in that run.
    ASSERT_NE(declared, c.library->declaredFunctions().end());
    const std::string text = (*declared->second)->GetText().str();
    // A part of a signature that does not parse turns into the undefined type, which prints as
    // "Undefined" inside the otherwise normal text.
    EXPECT_EQ(text.find("Undefined"), std::string::npos) << text;
    EXPECT_NE(text.find(c.typeText), std::string::npos) << text;
    const auto help = c.library->helpTexts().find(c.name);
    ASSERT_NE(help, c.library->helpTexts().end());
    // One help text for each name; a second registration of the text would make it two.
    EXPECT_EQ(help->second.size(), 1u);
  }
  EXPECT_STREQ(meta->name(), "Meta Library");
}
