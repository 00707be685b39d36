// The program loader as the parser engine of a service: built-in names and
// library functions from the service's own catalog, configured libraries,
// the reporter chain.
#include "fenucore/interpreter/ProgramLoader.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/interpreter/ProgramMetaDataImp.h"
#include "fenucore/interpreter/tests/support/LoaderFixture.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_Parser::SystemFunctionNameDefinition;

// Overrides nothing, so these tests run on the configuration that LoaderFixture supplies;
// ServiceFileLoader below replaces it with one read from a file.
class ProgramLoaderTest : public fenu_test::LoaderFixture {};

TEST_F(ProgramLoaderTest, SystemNamesComeFromTheServiceCatalogOncePerName) {
  // No thread context is active: the loader's own service answers.
  SystemFunctionNameDefinition* plus = loader().findSystemName("__operator_bin_+");
  ASSERT_NE(plus, nullptr);
  // The same pointer is expected, not just an equal definition: the loader makes one definition
  // per name and hands it out again.
  EXPECT_EQ(loader().findSystemName("__operator_bin_+"), plus);
  EXPECT_EQ(plus->dataType()->GetText().str(), "(Value['1] * Value['1] -> Value['1])");
  EXPECT_EQ(plus->typeFlags(), 1);
  EXPECT_TRUE(plus->isSystemFunction());
  EXPECT_EQ(loader().findSystemName("noSuchBuiltin"), nullptr);
  // Asked twice so that a first miss is seen to leave no entry that a second lookup would return.
  EXPECT_EQ(loader().findSystemName("noSuchBuiltin"), nullptr);
  // The cache ends with clearSystemDefinitions; the next lookup makes anew.
  loader().clearSystemDefinitions();
  // The old pointer plus is not touched after the clear. Only non-null is checked, since a new
  // definition might get the same address as the old one.
  ASSERT_NE(loader().findSystemName("__operator_bin_+"), nullptr);
}

TEST_F(ProgramLoaderTest, LibraryFunctionsByNameAndArity) {
  // The number of arguments is part of the key: the signature takes Bool, '1 and '1, so arity 3
  // finds the function and arity 2 gives null for the same name.
  ASSERT_NE(loader().findLibraryFunction("__sopSystemIF", 3), nullptr);
  EXPECT_EQ(loader().findLibraryFunction("__sopSystemIF", 3)->Get()->GetText().str(), "(Bool * '1 * '1 -> '1)");
  EXPECT_EQ(loader().findLibraryFunction("__sopSystemIF", 2), nullptr);
  EXPECT_EQ(loader().findLibraryFunction("nothing", 0), nullptr);
}

TEST_F(ProgramLoaderTest, AnUnconfiguredLibraryNameGivesItsExactText) {
  // Taken before the call, so that the text read from this mark holds what the failed load
  // reported and nothing older. The exact comparison below depends on that.
  const uint64_t mark = loader().reporter().recordCount();
  EXPECT_EQ(loader().loadParametrizedLibrary("nope"), nullptr);
  EXPECT_EQ(loader().reporter().getMessagesFrom(mark).str(), "--- Parametrized library not defined: nope");
}

// Errors reach the service's reporter; the trace stays in the loader's.
TEST_F(ProgramLoaderTest, ErrorsPassOnToTheServiceReporter) {
  // The mark is on the service's reporter, not the loader's, because the point is what gets passed
  // on.
  const uint64_t mark = service_->reporter().recordCount();
  EXPECT_EQ(loader().loadModule(path("missing.fenu")), nullptr);
  const std::string forwarded = service_->reporter().getMessagesFrom(mark).str();
  EXPECT_NE(forwarded.find("--- Cannot open file: " + path("missing.fenu")), std::string::npos) << forwarded;
  write("ok.fenu", "1");
  // The count is compared instead of the text, so a forwarded record would show up whatever it
  // contained.
  const uint64_t before = service_->reporter().recordCount();
  ASSERT_NE(loader().loadModule(path("ok.fenu")), nullptr);
  EXPECT_EQ(service_->reporter().recordCount(), before);
}

// A service read from its description file: the test database, and a
// library configured by name with a Windows-style path.
class ServiceFileLoader : public fenu_test::LoaderFixture {
 protected:
  // Writes the description file into the scratch directory and reads it back. The raw string keeps
  // the backslash in sub\named.flib as a real character. EXPECT_TRUE is used because gtest's
  // ASSERT macros return without a value and cannot stand in a function that returns a pointer.
  FENU_Evaluator::ServiceConfiguration* configuration() override {
    const std::string file = writeFile("www.fsvc",
                                       R"(<fenuservice name="files"><directories serviceroot="." workingpath="."/>)"
                                       R"(<database driver="Test" alias="DB" username="u" password="s3cret"/>)"
                                       R"(<library name="named" file="sub\named.flib"/></fenuservice>)");
    auto* configuration = new FENU_Evaluator::ServiceConfiguration();
    EXPECT_TRUE(configuration->readServiceFile(kvu::kvuStdString(file)));
    return configuration;
  }
};

TEST_F(ServiceFileLoader, AProgramIsFoundOnTheConfiguredSearchPath) {
  write("prog.fenu", "testExtra(2) * 3");
  // A directory that the search path does not name; the bare file name below must therefore not be
  // found, although the file exists.
  write("elsewhere/other.fenu", "1");
  auto program = loader().loadModule("prog.fenu");
  ASSERT_NE(program, nullptr) << messages();
  EXPECT_EQ(program->dataType()->GetText().str(), "Int");
  EXPECT_EQ(loader().loadModule("other.fenu"), nullptr);
}

TEST_F(ServiceFileLoader, AConfiguredLibraryLoadsFromItsFile) {
  // Written with a slash while the description names it with a backslash, so the load succeeds
  // only if the configured separator was converted.
  write("sub/named.flib", "library named { twice(a) = a * 2; }");
  std::shared_ptr<FENU_Parser::LocalNameDefinition> library = loader().loadParametrizedLibrary("named");
  ASSERT_NE(library, nullptr) << messages();
  EXPECT_EQ(library->name().str(), "named");
  // The program reaches the library by its configured name alone, under the alias n; twice(4) is 4
  // * 2 and so has type Int.
  write("uses.fenu", "using n = param named; n::twice(4)");
  auto program = loader().loadModule("uses.fenu");
  ASSERT_NE(program, nullptr) << messages();
  EXPECT_EQ(program->dataType()->GetText().str(), "Int");
}

// Typed queries take their types from the database of the current thread
// context.
TEST_F(ServiceFileLoader, QueryTypesComeFromTheDatabase) {
  const kvu::kvuStdString items("SELECT name, price FROM items WHERE id = :id");
  FENU_DataTypes::DataType type;
  // Without an active program there is no database to ask, and the call throws instead of falling
  // back to a default type.
  EXPECT_THROW(loader().queryResultType(type, items, {"id"}), kvu::Exception) << "no thread context";

  // Must come before the loop: from here to the end of the test the thread has a context, through
  // which the queries are typed.
  fenu_test::ActiveRuntimeProgram active(service_);
  // One query with the names of its parameters. In the first case id gets the reported type Int,
  // while other is not reported and stays the type variable '3. For the rejected query the result
  // is false, yet a type is still delivered: a list of string maps.
  struct Case {
    const char* what;
    const char* sql;
    std::vector<kvu::kvuStdString> parameters;
    bool typed;
    const char* type;
  } cases[] = {
      {"one reported parameter of two", "SELECT name, price FROM items WHERE id = :id", {"id", "other"}, true,
       "(Int * '3 -> List[Record[counter:Int, name:String, price:Float]])"},
      {"no parameters", "SELECT name, price FROM items WHERE id = :id", {}, true,
       "( -> List[Record[counter:Int, name:String, price:Float]])"},
      {"a rejected query", "SELECT secrets", {"a"}, false, "List[Map[String][String]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Query errors are expected in the running program's reporter; a mark per case keeps the text
    // of one case out of the next.
    const uint64_t mark = active.program->reporter().recordCount();
    FENU_DataTypes::DataType out;
    EXPECT_EQ(loader().queryResultType(out, kvu::kvuStdString(c.sql), c.parameters), c.typed);
    EXPECT_EQ(out->GetText().str(), c.type);
    const std::string reported = active.program->reporter().getMessagesFrom(mark).str();
    if (c.typed)
      EXPECT_EQ(reported, "");
    else
      EXPECT_NE(reported.find(std::string("Unknown statement: ") + c.sql), std::string::npos) << reported;
  }

  // One more than the accepted 16. The query text itself is the valid one from above, so the
  // parameter count alone causes the exception.
  const std::vector<kvu::kvuStdString> seventeen(17, kvu::kvuStdString("p"));
  // A try block instead of EXPECT_THROW, because the message is compared too; ADD_FAILURE is
  // reached only when nothing was thrown.
  try {
    loader().queryResultType(type, items, seventeen);
    ADD_FAILURE() << "17 parameters accepted";
  } catch (const kvu::Exception& e) {
    EXPECT_STREQ(e.what(), "Queries with more than 16 parameters are not supported!");
  }
}

// The program metadata finds a built cell's origin in the loader's cell
// origins, a placeholder through the cell it stands for.
TEST_F(ProgramLoaderTest, ProgramMetaDataReadsTheCellOrigins) {
  FENU_Interpreter::ProgramMetaDataImp metaData(service_);
  FENU_Evaluator::EvIntegerCell built(7);
  FENU_Evaluator::EvStaticProxyCell other(&built);
  FENU_DataTypes::DataType out;
  // No origin has been entered for the cell yet, so the answer is false.
  EXPECT_FALSE(metaData.originDataType(built, out));
  // Enters the origin by hand under the cell's identity, the key by which the metadata must look
  // it up. The signature's inner blanks are gone when the type is printed again: ( '1 -> '1 )
  // becomes ('1 -> '1).
  loader().moduleLoader().cellOrigins[FENU_Evaluator::cellIdentity(built)] =
      FENU_Evaluator::CellOrigin{nullptr, FENU_Evaluator::typeFromSignature("( '1 -> '1 )")};
  ASSERT_TRUE(metaData.originDataType(built, out));
  EXPECT_EQ(out->GetText().str(), "('1 -> '1)");
  // The proxy refers to built, whose origin is known by now, and still gets none.
  EXPECT_FALSE(metaData.originDataType(other, out)) << "only a build placeholder is looked through";
  EXPECT_FALSE(metaData.isKept());
}

}  // namespace
