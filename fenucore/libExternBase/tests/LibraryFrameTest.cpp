// The library side of extension libraries, through a library built on it:
// the record built once, "_libData_", the derived signatures and the
// conversions of the typed entries.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/interpreter/tests/support/BoundModule.h"
#include "fenucore/interpreter/tests/support/EntryCalls.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_ExternLib::ExternFunctionEntry;
using FENU_ExternLib::LibraryDataRecord;

using fenu_test::BoundModule;

// The default version, bound for the whole run.
const BoundModule& frameModule() {
  static const BoundModule* module = &(new BoundModule("libfFrameTest", FENU_FRAME_MODULE_DIR))->bind();
  return *module;
}

// The fields of a "_libData_" result by name.
struct MetaData {
  std::string name, verStrFull, verStrPublic, verTweak, build;
  int64_t verMajor, verMinor, verPatch;
};

MetaData metaDataOf(const BoundModule& module) {
  EvCell* record = fenu_test::callEntry(module.function("_libData_")->entry);
  auto* fields = static_cast<FENU_Evaluator::EvDynamicRecordCell_v2*>(record);
  auto field = [&](const char* name) -> EvCell& { return fields->element(fields->recordNames()->at(name)); };
  auto text = [&](const char* name) {
    kvu::kvuStdString out;
    field(name).asString(out);
    return out.str();
  };
  MetaData data{text("name"),
                text("verStrFull"),
                text("verStrPublic"),
                text("verTweak"),
                text("build"),
                field("verMajor").asInt(),
                field("verMinor").asInt(),
                field("verPatch").asInt()};
  EXPECT_EQ(fields->recordNames()->size(), 8u);
  EvCell::releaseAndFree(record);
  return data;
}

// The record is built once: the same pointer and table on every call, also
// after "_libData_" ran; "_libData_" is the last of n + 1 entries.
TEST(LibraryFrame, RecordIsBuiltOnce) {
  const BoundModule& module = frameModule();
  LibraryDataRecord* first = module.libraryData();
  ASSERT_NE(first, nullptr);
  const int64_t count = first->functionCount;
  const ExternFunctionEntry* table = first->functions;
  metaDataOf(module);
  metaDataOf(module);
  LibraryDataRecord* second = module.libraryData();
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->functionCount, count);
  EXPECT_EQ(second->functions, table);
  ASSERT_EQ(count, 10 + 1);
  EXPECT_STREQ(table[count - 1].name, "_libData_");
  EXPECT_STREQ(table[count - 1].help, "Get the library meta-data.");
  EXPECT_STREQ(table[0].name, "sameText");
  EXPECT_EQ(first->recordSize, 400);
  EXPECT_EQ(first->pointerSize, 8);
  EXPECT_STREQ(first->buildConfiguration, "RELEASE");
  EXPECT_EQ(first->typeCount, 0);
  EXPECT_EQ(first->apiVersion.fullText, "0.6.12 (26071)");
  EXPECT_EQ(first->minHostVersion.fullText, "0.6.12 (26000)");
}

// "_libData_" of the default version and of 0.6.12 without a tweak.
TEST(LibraryFrame, MetaDataOfBothVersions) {
  BoundModule plain("libfFrameTestPlain", FENU_FRAME_MODULE_DIR);
  plain.bind();
  const struct {
    const BoundModule& module;
    const char* tweak;
    const char* full;
  } cases[] = {{frameModule(), "26071", "0.6.12 (26071)"}, {plain, "", "0.6.12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    const MetaData data = metaDataOf(c.module);
    EXPECT_EQ(data.name, "FrameTest");
    EXPECT_EQ(data.verMajor, 0);
    EXPECT_EQ(data.verMinor, 6);
    EXPECT_EQ(data.verPatch, 12);
    EXPECT_EQ(data.verTweak, c.tweak);
    EXPECT_EQ(data.verStrPublic, "0.6.12");
    EXPECT_EQ(data.verStrFull, c.full);
    EXPECT_EQ(data.build, "RELEASE 64b");
  }
}

// Signature texts derived from the C++ types, each one the host can read.
TEST(LibraryFrame, DerivedSignatures) {
  const struct {
    const char* function;
    const char* signature;
  } cases[] = {
      {"sameText", "( String * String -> Bool )"},
      {"answer", "(  -> Int )"},
      {"sum", "( Int * Int -> Int )"},
      {"scaled", "( Float * Int * Bool -> Float )"},
      {"sameDateTime", "( DateTime -> DateTime )"},
      {"joined", "( String * String -> String )"},
      {"bytesOf", "( String -> Array[String] )"},
      {"square", "( Int -> Array[Array[String]] )"},
      {"rawLength", "( String -> Int )"},
      {"_libData_",
       "(  -> Record[ build: String, name:String, verStrFull : String, verMajor : Int, verMinor : Int, verPatch : "
       "Int, verStrPublic : String, verTweak : String ] )"},
  };
  for (const auto& c : cases) {
    const ExternFunctionEntry* entry = frameModule().function(c.function);
    ASSERT_NE(entry, nullptr) << c.function;
    EXPECT_STREQ(entry->signature, c.signature);
    FENU_DataTypes::DataType type(FENU_DataTypes::ParseDataType(entry->signature));
    EXPECT_NE(type->GetText().str(), "Undefined") << c.signature;
  }
}

// Arguments read from their payloads (strings whole, a Bool by its lowest
// byte), results made through the host's table, arrays moved in.
TEST(LibraryFrame, TypedEntriesConvert) {
  using namespace FENU_Evaluator;
  auto call = [](const char* name, auto&&... arguments) {
    return fenu_test::takeText(fenu_test::callEntry(frameModule().function(name)->entry, std::move(arguments)...));
  };
  const std::string_view withNul("a\0b", 3);
  EXPECT_EQ(call("sameText", EvStringCell(withNul), EvStringCell(withNul)), "true");
  EXPECT_EQ(call("sameText", EvStringCell(withNul), EvStringCell(std::string_view("a\0c", 3))), "false");
  EXPECT_EQ(call("answer"), "42");
  EXPECT_EQ(call("sum", EvIntegerCell(40), EvIntegerCell(2)), "42");
  EXPECT_EQ(call("scaled", EvFloatCell(1.5), EvIntegerCell(4), EvBoolCell(true)), "-6.");
  // Only the lowest byte of a Bool counts.
  EXPECT_EQ(call("scaled", EvFloatCell(1.5), EvIntegerCell(2), EvIntegerCell(0x100)), "3.");
  EXPECT_EQ(call("scaled", EvFloatCell(1.5), EvIntegerCell(2), EvIntegerCell(0x101)), "-3.");
  const kvu::DateTime t = kvu::DateTime::fromString("2024-02-29 13:14:15.016");
  EXPECT_EQ(call("sameDateTime", EvDateTimeCell(t)), t.toString());
  EXPECT_EQ(call("joined", EvStringCell(withNul), EvStringCell(std::string_view("c"))), std::string("a\0b|c", 5));
  EXPECT_EQ(call("bytesOf", EvStringCell(std::string_view("ab"))), "[# a, b #]");
  EXPECT_EQ(call("bytesOf", EvStringCell(std::string_view())), "[#  #]");
  EXPECT_EQ(call("square", EvIntegerCell(2)), "[# [# a, a #], [# b, b #] #]");
  EXPECT_EQ(call("rawLength", EvStringCell(withNul)), "3");
  try {
    call("failing", EvIntegerCell(7));
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Frame failure 7!");
  }
}

// The cell of an array that an entry made and moved into its result goes
// back to the calling thread's pool of the host, the next cell it hands out
// (the pool gives the cell freed last first).
TEST(LibraryFrame, MovedValuesGiveTheirCellsBack) {
  using namespace FENU_Evaluator;
  void* first = allocateCells<1>();
  void* second = allocateCells<1>();
  freeCells<1>(first);
  freeCells<1>(second);
  // The result cell takes second; the array made inside takes first.
  EvCell* result = fenu_test::callEntry(frameModule().function("bytesOf")->entry, EvStringCell(std::string_view("ab")));
  void* next = allocateCells<1>();
  EXPECT_EQ(next, first);
  freeCells<1>(next);
  EXPECT_EQ(fenu_test::takeText(result), "[# a, b #]");
}

// Eight threads ask a fresh module for its record and "_libData_" at once:
// it is built once, and every thread sees the same.
TEST(LibraryFrame, MetaDataThreaded) {
  BoundModule module("libfFrameTestPlain", FENU_FRAME_MODULE_DIR);
  module.bind();
  std::vector<LibraryDataRecord*> records(8);
  std::vector<MetaData> data(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      records[i] = module.libraryData();
      data[i] = metaDataOf(module);
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(records[i], records[0]);
    EXPECT_EQ(records[i]->functionCount, 11);
    EXPECT_EQ(data[i].verStrFull, "0.6.12");
    EXPECT_EQ(data[i].name, "FrameTest");
  }
}

}  // namespace
