// The program loader as the parser engine of a service: built-in names and
// library functions from the service's own catalog, configured libraries,
// the reporter chain.
#include "fenucore/interpreter/ProgramLoader.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fenucore/interpreter/tests/support/LoaderFixture.h"
#include "fenucore/parser/NameDefinitions.h"

namespace {

using FENU_Parser::SystemFunctionNameDefinition;

class ProgramLoaderTest : public fenu_test::LoaderFixture {};

TEST_F(ProgramLoaderTest, SystemNamesComeFromTheServiceCatalogOncePerName) {
  // No thread context is active: the loader's own service answers.
  SystemFunctionNameDefinition* plus = loader().findSystemName("__operator_bin_+");
  ASSERT_NE(plus, nullptr);
  EXPECT_EQ(loader().findSystemName("__operator_bin_+"), plus);
  EXPECT_EQ(plus->dataType()->GetText().str(), "(Int * Int -> Int)");
  EXPECT_EQ(plus->typeFlags(), 1);
  EXPECT_TRUE(plus->isSystemFunction());
  EXPECT_EQ(loader().findSystemName("noSuchBuiltin"), nullptr);
  EXPECT_EQ(loader().findSystemName("noSuchBuiltin"), nullptr);
  // The cache ends with clearSystemDefinitions; the next lookup makes anew.
  loader().clearSystemDefinitions();
  ASSERT_NE(loader().findSystemName("__operator_bin_+"), nullptr);
}

TEST_F(ProgramLoaderTest, LibraryFunctionsByNameAndArity) {
  ASSERT_NE(loader().findLibraryFunction("__sopSystemIF", 3), nullptr);
  EXPECT_EQ(loader().findLibraryFunction("__sopSystemIF", 3)->Get()->GetText().str(), "(Bool * '1 * '1 -> '1)");
  EXPECT_EQ(loader().findLibraryFunction("__sopSystemIF", 2), nullptr);
  EXPECT_EQ(loader().findLibraryFunction("nothing", 0), nullptr);
}

TEST_F(ProgramLoaderTest, AnUnconfiguredLibraryNameGivesItsExactText) {
  const uint64_t mark = loader().reporter().recordCount();
  EXPECT_EQ(loader().loadParametrizedLibrary("nope"), nullptr);
  EXPECT_EQ(loader().reporter().getMessagesFrom(mark).str(), "--- Parametrized library not defined: nope");
}

// Errors reach the service's reporter; the trace stays in the loader's.
TEST_F(ProgramLoaderTest, ErrorsPassOnToTheServiceReporter) {
  const uint64_t mark = service_->reporter().recordCount();
  EXPECT_EQ(loader().loadModule(path("missing.fenu")), nullptr);
  const std::string forwarded = service_->reporter().getMessagesFrom(mark).str();
  EXPECT_NE(forwarded.find("--- Cannot open file: " + path("missing.fenu")), std::string::npos) << forwarded;
  write("ok.fenu", "1");
  const uint64_t before = service_->reporter().recordCount();
  ASSERT_NE(loader().loadModule(path("ok.fenu")), nullptr);
  EXPECT_EQ(service_->reporter().recordCount(), before);
}

}  // namespace
