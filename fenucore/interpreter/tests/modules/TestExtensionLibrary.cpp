// An extension library as the host sees one: it makes values only through
// the host's table. One source, built as several modules; the compile
// definitions choose what the record says and what is exported.
//   EXT_NAME             the library's name
//   EXT_POINTER_SIZE     the record's pointer size (8 unless given)
//   EXT_API_TWEAK        the interface version's tweak ("26071" unless given)
//   EXT_MIN_HOST_PATCH   the patch of the lowest host version (12 unless given)
//   EXT_ONLY_DATA        export only "_LibraryData"
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fenucore/libExternBase/LibExternBase.h"
#include "fenucore/util/Export.h"

#ifndef EXT_POINTER_SIZE
#define EXT_POINTER_SIZE 8
#endif
#ifndef EXT_API_TWEAK
#define EXT_API_TWEAK "26071"
#endif
#ifndef EXT_MIN_HOST_PATCH
#define EXT_MIN_HOST_PATCH 12
#endif

using FENU_ExternLib::EvCell;
using FENU_ExternLib::ExternFunctionEntry;
using FENU_ExternLib::ExternTypeEntry;
using FENU_ExternLib::LibraryDataRecord;
using FENU_ExternLib::ParentContext;
using FENU_ExternLib::VersionNumber;

struct TestExtCounts {
  std::atomic<int> binds{0};
  std::atomic<int> releases{0};
  std::atomic<int> objectsReleased{0};
};

namespace {

const ParentContext* host = nullptr;
TestExtCounts counts;

const char* stringArgument(EvCell* base, unsigned i, size_t& length) {
  const char* cell = reinterpret_cast<const char*>(base) + 16 * (i + 1);
  kvu::kvuStdString::tBaseString* body;
  std::memcpy(&body, cell + 8, sizeof body);
  length = body->text.size();
  return body->text.data();
}

int64_t intArgument(EvCell* base, unsigned i) {
  int64_t value;
  std::memcpy(&value, reinterpret_cast<const char*>(base) + 16 * (i + 1) + 8, sizeof value);
  return value;
}

// ( Int * Int -> Int )
void add(EvCell* result, EvCell* base) { host->makeInt(result, intArgument(base, 0) + intArgument(base, 1)); }

// ( String -> String ): "<" + s + ">"
void bracket(EvCell* result, EvCell* base) {
  size_t length;
  const char* text = stringArgument(base, 0, length);
  const std::string out = "<" + std::string(text, length) + ">";
  host->makeString(result, out.data(), out.size());
}

// ( Int -> String ): the string of makeString's case n: 0 a NUL-ended text,
// 1 three bytes with a NUL inside, 2 a null text with a length, 3 a null
// text without.
void madeString(EvCell* result, EvCell* base) {
  static const char withNul[] = {'a', '\0', 'b'};
  switch (intArgument(base, 0)) {
    case 0:
      host->makeString(result, "plain", 0);
      break;
    case 1:
      host->makeString(result, withNul, 3);
      break;
    case 2:
      host->makeString(result, nullptr, 5);
      break;
    default:
      host->makeString(result, nullptr, 0);
      break;
  }
}

// The external object: an Int it shows as "Handle#n".
void releaseObject(void* object) {
  delete static_cast<int64_t*>(object);
  counts.objectsReleased.fetch_add(1);
}

kvu::kvuStdString::tBaseString* objectText(void* object) {
  return new kvu::kvuStdString::tBaseString("Handle#" + std::to_string(*static_cast<int64_t*>(object)));
}

const FENU_ExternLib::ExternalObjectType objectType{nullptr, nullptr, &releaseObject, &objectText};

// ( Int -> Handle )
void makeHandle(EvCell* result, EvCell* base) {
  host->makeExternalObject(result, new int64_t(intArgument(base, 0)), &objectType);
}

// ( Handle -> Int )
void handleValue(EvCell* result, EvCell* base) {
  const EvCell* cell = reinterpret_cast<const EvCell*>(reinterpret_cast<const char*>(base) + 16);
  host->makeInt(result, *static_cast<int64_t*>(host->getExternalObject(cell)));
}

// ( Int -> Int ): raises, as a library function whose work fails does.
void fail(EvCell*, EvCell* base) {
  throw std::runtime_error("Extension failure " + std::to_string(intArgument(base, 0)) + "!");
}

// ( Bool -> Bool )
void negate(EvCell* result, EvCell* base) { host->makeBool(result, (intArgument(base, 0) & 0xFF) == 0); }

const ExternFunctionEntry functions[] = {
    {"extAdd", &add, "( Int * Int -> Int )", "Adds two Ints."},
    {"extBracket", &bracket, "( String -> String )", "Brackets a text."},
    {"extMadeString", &madeString, "( Int -> String )", "A string made by case."},
    {"extHandle", &makeHandle, "( Int -> Handle )", "An external object."},
    {"extHandleValue", &handleValue, "( Handle -> Int )", "The object's Int."},
    {"extNot", &negate, "( Bool -> Bool )", "Negates."},
    {"extFail", &fail, "( Int -> Int )", "Raises."},
    {"extAdd", &negate, "( Bool -> Bool )", "A second entry of a name: dropped."},
    {"extBroken", &add, "( Int * -> ", "A signature that does not parse."},
};

ExternTypeEntry types[] = {{"Handle", 0, {}}};

LibraryDataRecord& record() {
  static LibraryDataRecord data{400,
                                EXT_NAME,
                                1,
                                types,
                                sizeof functions / sizeof functions[0],
                                functions,
                                EXT_POINTER_SIZE,
                                "RELEASE",
                                VersionNumber(1, 2, 3, "t"),
                                VersionNumber(0, 6, 12, EXT_API_TWEAK),
                                VersionNumber(0, 6, EXT_MIN_HOST_PATCH, "26000")};
  return data;
}

}  // namespace

extern "C" {

#ifdef EXT_ONLY_DATA
FENU_EXPORT LibraryDataRecord* _LibraryData() { return &record(); }
#else
FENU_EXPORT LibraryDataRecord* LibraryData() { return &record(); }
FENU_EXPORT void BindToParentContext(const ParentContext* table) {
  host = table;
  counts.binds.fetch_add(1);
}
FENU_EXPORT void ReleaseLibrary() { counts.releases.fetch_add(1); }
#endif

FENU_EXPORT TestExtCounts* testExtCounts() { return &counts; }
FENU_EXPORT int testExtTypeId() { return types[0].typeId; }

}  // extern "C"
