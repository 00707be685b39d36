// Binding binary extension libraries: what is refused and why, what an
// accepted library's definition holds, and the host callbacks its functions
// make their values with.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/ExternalObjectCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/interpreter/BinaryLibraryDefinitionImp.h"
#include "fenucore/interpreter/ParentContext.h"
#include "fenucore/interpreter/tests/support/EntryCalls.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/ParserModuleLoader.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/TypeCode.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Interpreter::BinaryLibraryDefinitionImp;
using FENU_Parser::BinaryFunctionDefinition;

struct TestExtCounts {
  std::atomic<int> binds;
  std::atomic<int> releases;
  std::atomic<int> objectsReleased;
};

std::string modulePath(const std::string& name) { return std::string(FENU_EXTENSION_DIR) + "/" + name + ".so"; }

// A symbol of a module the host has loaded (the same handle: it is loaded
// already and stays so).
template <class T>
T moduleSymbol(const std::string& name, const char* symbol) {
  void* handle = dlopen(modulePath(name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr) << name;
  T result = handle != nullptr ? reinterpret_cast<T>(dlsym(handle, symbol)) : nullptr;
  if (handle != nullptr) dlclose(handle);
  return result;
}

class BinaryLibrary : public ::testing::Test {
 protected:
  std::unique_ptr<BinaryLibraryDefinitionImp> open(const std::string& name) {
    mark_ = loader_.reporter().recordCount();
    return std::unique_ptr<BinaryLibraryDefinitionImp>(
        BinaryLibraryDefinitionImp::open(loader_, name, {FENU_EXTENSION_DIR}));
  }
  std::string reported() { return loader_.reporter().getMessagesFrom(mark_).str(); }

  static BinaryFunctionDefinition* function(BinaryLibraryDefinitionImp& library, const char* name) {
    return dynamic_cast<BinaryFunctionDefinition*>(library.localContext()->findExported(name));
  }

  // The function's entry called with the argument cells (moved in); the
  // result cell is the caller's.
  template <class... Cells>
  static EvCell* call(BinaryFunctionDefinition& f, Cells&&... arguments) {
    return fenu_test::callEntry(f.entry(), std::forward<Cells>(arguments)...);
  }
  static std::string text(EvCell* cell) { return fenu_test::takeText(cell); }

  FENU_Parser::testing::TestParserEngine engine_;
  FENU_Parser::ParserModuleLoader loader_{engine_};
  uint64_t mark_ = 0;
};

// Refused libraries: the reason, the table already handed over, and no
// ReleaseLibrary.
TEST_F(BinaryLibrary, RefusedLibrariesSayWhy) {
  struct Case {
    const char* module;
    const char* libVersion;
    const char* minHost;
  } cases[] = {
      {"libfTestExtPtr4", "0.6.12 (26071)", "0.6.12 (26000)"},
      {"libfTestExtOldTweak", "0.6.12 (25999)", "0.6.12 (26000)"},
      {"libfTestExtNewHost", "0.6.12 (26071)", "0.6.13 (26000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const std::string path = modulePath(c.module);
    EXPECT_EQ(open(path), nullptr);
    EXPECT_EQ(reported(), "Library not compatible! \n   Library filename =     " + path +
                              "\n   Fenu version =         0.6.12 (26071)"
                              "\n   Min lib version =      0.6.12 (26000)"
                              "\n   Lib version =          " +
                              c.libVersion + "\n   Lib min Fenu version = " + c.minHost);
    auto* counts = moduleSymbol<TestExtCounts* (*)()>(c.module, "testExtCounts")();
    EXPECT_EQ(counts->binds.load(), 1);
    EXPECT_EQ(counts->releases.load(), 0);
  }
  EXPECT_EQ(open(modulePath("libfNoSuchLibrary")), nullptr);
  EXPECT_EQ(reported(), "Cannot open library!");
}

// An empty interface tweak is not compared; a library exporting only
// "_LibraryData" is read (and gets no table); the ".so" is optional.
TEST_F(BinaryLibrary, AcceptedEdgeCases) {
  std::unique_ptr<BinaryLibraryDefinitionImp> noTweak = open(std::string(FENU_EXTENSION_DIR) + "/libfTestExtNoTweak");
  ASSERT_NE(noTweak, nullptr) << reported();
  EXPECT_EQ(noTweak->name().str(), "NoTweak");
  std::unique_ptr<BinaryLibraryDefinitionImp> onlyData = open("libfTestExtOnlyData.so");
  ASSERT_NE(onlyData, nullptr) << reported();
  EXPECT_EQ(onlyData->name().str(), "OnlyData");
  EXPECT_EQ(moduleSymbol<TestExtCounts* (*)()>("libfTestExtOnlyData", "testExtCounts")()->binds.load(), 0);
}

// The definition: version text, functions with parsed types, help and
// entries, the first entry of a name kept, an unparsable signature
// Undefined; one external type name gets one code in two libraries; the
// library is released once when the definition ends.
TEST_F(BinaryLibrary, DefinitionOfAnAcceptedLibrary) {
  std::unique_ptr<BinaryLibraryDefinitionImp> library = open(modulePath("libfTestExt"));
  ASSERT_NE(library, nullptr) << reported();
  EXPECT_EQ(library->name().str(), "TestExt");
  EXPECT_EQ(library->versionText().str(), " : 1.2.3 (t) RELEASE 64b");

  BinaryFunctionDefinition* add = function(*library, "extAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->dataType()->GetText().str(), "(Int * Int -> Int)");
  EXPECT_STREQ(add->helpText(), "Adds two Ints.");
  EXPECT_EQ(text(call(*add, FENU_Evaluator::EvIntegerCell(40), FENU_Evaluator::EvIntegerCell(2))), "42");
  ASSERT_NE(function(*library, "extBroken"), nullptr);
  EXPECT_EQ(function(*library, "extBroken")->dataType()->GetText().str(), "Undefined");

  const int code = moduleSymbol<int (*)()>("libfTestExt", "testExtTypeId")();
  EXPECT_EQ(code, FENU_DataTypes::FindExternalTypeName("Handle"));
  EXPECT_NE(code, 0);
  std::unique_ptr<BinaryLibraryDefinitionImp> twin = open(modulePath("libfTestExtTwin"));
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(moduleSymbol<int (*)()>("libfTestExtTwin", "testExtTypeId")(), code);

  auto* counts = moduleSymbol<TestExtCounts* (*)()>("libfTestExt", "testExtCounts")();
  const int releasesBefore = counts->releases.load();
  library.reset();
  EXPECT_EQ(counts->releases.load(), releasesBefore + 1);
}

// Values made through the table: strings by length, NUL and null text,
// Bools from a word, external objects shown and released by the library.
TEST_F(BinaryLibrary, CallbacksMakeTheValues) {
  std::unique_ptr<BinaryLibraryDefinitionImp> library = open(modulePath("libfTestExt"));
  ASSERT_NE(library, nullptr) << reported();
  BinaryFunctionDefinition& made = *function(*library, "extMadeString");
  const std::string expected[] = {"plain", std::string("a\0b", 3), "", ""};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(text(call(made, FENU_Evaluator::EvIntegerCell(i))), expected[i]) << i;
  EXPECT_EQ(text(call(*function(*library, "extBracket"), FENU_Evaluator::EvStringCell(std::string_view("x")))), "<x>");
  EXPECT_EQ(text(call(*function(*library, "extNot"), FENU_Evaluator::EvBoolCell(true))), "false");

  auto* counts = moduleSymbol<TestExtCounts* (*)()>("libfTestExt", "testExtCounts")();
  const int releasedBefore = counts->objectsReleased.load();
  EvCell* handle = call(*function(*library, "extHandle"), FENU_Evaluator::EvIntegerCell(7));
  kvu::kvuStdString shown, source;
  handle->toText(shown, true);
  handle->toSourceText(source, 0);
  EXPECT_EQ(shown.str(), "Handle#7");
  EXPECT_EQ(source.str(), "[Ext.Object]");
  EvCell copy;
  handle->copyTo(copy);
  EXPECT_EQ(text(call(*function(*library, "extHandleValue"), std::move(copy))), "7");
  EXPECT_EQ(counts->objectsReleased.load(), releasedBefore);
  EvCell::releaseAndFree(handle);
  EXPECT_EQ(counts->objectsReleased.load(), releasedBefore + 1);
}

// An array longer than an array can count is refused, not truncated.
TEST(ParentContextTable, ArraysBeyondTheCountAreRefused) {
  const FENU_ExternLib::ParentContext& table = *FENU_Interpreter::parentContextTable();
  for (size_t n : {size_t{1} << 32, SIZE_MAX}) EXPECT_THROW(table.makeArray(n), FENU_Evaluator::EvException) << n;
  EvCell* array = table.makeArray(2);
  auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell*>(array)->arrayData();
  EXPECT_EQ(data->count(), 2u);
  table.makeInt(&data->element(0), 5);
  table.makeString(&data->element(1), "s", 0);
  kvu::kvuStdString out;
  array->toText(out, true);
  EXPECT_EQ(out.str(), "[# 5, 's' #]");
  EvCell::releaseAndFree(array);
}

// A library reads an array's elements without knowing its class: the
// 8-byte Ints of an array of numbers, the cells of any other, from the
// first element of a view; anything else gives nothing.
TEST(ParentContextTable, ArrayElementsOfEveryKind) {
  using namespace FENU_Evaluator;
  const FENU_ExternLib::ParentContext& table = *FENU_Interpreter::parentContextTable();
  uint64_t count = 99;
  uint8_t kind = 99;

  auto* numbers = EvArrayCellData_Optimized<long long>::create(3);
  for (int i = 0; i < 3; ++i) numbers->elements()[i] = 10 * (i + 1);
  EvArrayCell_Optimized<long long> ints(numbers);
  auto* read = static_cast<const int64_t*>(table.arrayElements(&ints, &count, &kind));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(kind, FENU_ExternLib::kArrayOfInts);
  EXPECT_EQ(read[2], 30);

  auto* texts = EvArrayCellData_Cell::create(60);
  for (int i = 0; i < 60; ++i) new (&texts->element(i)) EvStringCell(std::string_view(std::to_string(i)));
  EvArrayCell_Cell strings(texts);
  auto* cells = static_cast<const EvCell*>(table.arrayElements(&strings, &count, &kind));
  EXPECT_EQ(count, 60u);
  EXPECT_EQ(kind, FENU_ExternLib::kArrayOfCells);
  EXPECT_EQ(cells, &texts->element(0));

  EvArrayCellData_Cell* slice = texts->subArray(5, 55);
  ASSERT_NE(slice->base(), nullptr) << "a view";
  EvArrayCell_Cell view(slice);
  cells = static_cast<const EvCell*>(table.arrayElements(&view, &count, &kind));
  EXPECT_EQ(count, 50u);
  EXPECT_EQ(cells, &texts->element(5));

  EvIntegerCell notAnArray(1);
  EXPECT_EQ(table.arrayElements(&notAnArray, &count, &kind), nullptr);
  EXPECT_EQ(count, 0u);
  view.release();
  strings.release();
  ints.release();
}

}  // namespace
