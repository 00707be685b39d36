#pragma once

// The binary interface between the host and an extension library (or a
// JIT-built module): the record a library describes itself with, its entries,
// and the host's table of callbacks. Host and libraries are built with the
// same compiler and standard library, so std::string has one layout on both
// sides; every offset below is checked at compile time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {
class EvCell;
class EvaluationState;
}  // namespace FENU_Evaluator

namespace ogm {
class ExtendableStack;
}

namespace FENU_ExternLib {

using FENU_Evaluator::EvCell;

// A version: major.minor.patch and an optional build text (the tweak).
struct VersionNumber {
  int32_t major = 0;
  int32_t minor = 6;
  int32_t patch = 12;
  int32_t padding = 0;
  std::string tweak;
  std::string publicText;  // "major.minor.patch"
  std::string fullText;    // publicText, then " (tweak)" when there is a tweak

  VersionNumber() : VersionNumber(0, 6, 12, "26071") {}
  // A null tweak is an empty one.
  VersionNumber(int32_t majorNumber, int32_t minorNumber, int32_t patchNumber, const char* tweakText)
      : major(majorNumber), minor(minorNumber), patch(patchNumber), tweak(tweakText != nullptr ? tweakText : "") {
    publicText = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    fullText = tweak.empty() ? publicText : publicText + " (" + tweak + ")";
  }

  // Major, minor and patch compared unsigned; the tweaks only when both have
  // one.
  friend int compare(const VersionNumber& a, const VersionNumber& b) {
    const uint32_t left[3] = {uint32_t(a.major), uint32_t(a.minor), uint32_t(a.patch)};
    const uint32_t right[3] = {uint32_t(b.major), uint32_t(b.minor), uint32_t(b.patch)};
    for (int i = 0; i < 3; ++i)
      if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    if (a.tweak.empty() || b.tweak.empty()) return 0;
    const int c = a.tweak.compare(b.tweak);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  friend bool operator<(const VersionNumber& a, const VersionNumber& b) { return compare(a, b) < 0; }
};

// A function of the library: entry(result, argument base) reads argument i
// at the cell i + 1 after the base and leaves a value in result.
struct ExternFunctionEntry {
  const char* name;
  void (*entry)(EvCell* result, EvCell* argumentBase);
  const char* signature;  // a type text, "( String * String -> Bool )"
  const char* help;
};

// An external type of the library; the host writes its type code.
struct ExternTypeEntry {
  const char* name;
  int32_t typeId;
  char reserved[28];
};

struct LibraryDataRecord {
  int64_t recordSize;  // 400
  const char* name;
  int64_t typeCount;
  ExternTypeEntry* types;
  int64_t functionCount;
  const ExternFunctionEntry* functions;
  int64_t pointerSize;  // 8
  const char* buildConfiguration;
  VersionNumber libraryVersion;
  VersionNumber apiVersion;
  VersionNumber minHostVersion;
};

// What describes an external object to the host: only release (word 2) and
// text (word 3) are called; text returns a string body made through the
// shared string allocator, which the host takes over.
struct ExternalObjectType {
  void* libraryWord0;
  void* libraryWord1;
  void (*release)(void* object);
  kvu::kvuStdString::tBaseString* (*text)(void* object);
};

// The element kinds that ParentContext::arrayElements reports.
inline constexpr uint8_t kArrayOfCells = 0;
inline constexpr uint8_t kArrayOfInts = 1;

using RecordNames = std::shared_ptr<std::map<kvu::kvuStdString, int16_t>>;

// The host's callbacks. Each acts on the calling thread (its cell pools,
// evaluation state and extendable stack).
struct ParentContext {
  void (*makeInt)(EvCell* result, int64_t value);
  void (*makeFloat)(EvCell* result, double value);
  void (*makeDateTime)(EvCell* result, uint64_t packed);
  // The value is zero-extended to a word: non-zero is true.
  void (*makeBool)(EvCell* result, uint64_t value);
  // length bytes of text; when length is 0, text up to its NUL; the empty
  // string when text is null.
  void (*makeString)(EvCell* result, const char* text, size_t length);
  void (*makeExternalObject)(EvCell* result, void* object, const ExternalObjectType* type);
  void* (*getExternalObject)(const EvCell* cell);
  // A record with one empty field per name; the library fills the fields.
  void (*makeRecord)(EvCell* result, const RecordNames& names);
  // A new array of n empty places; the library fills them.
  EvCell* (*makeArray)(size_t n);
  FENU_Evaluator::EvaluationState* (*threadEvaluationContext)();
  // The top n cells of the evaluation stack become the argument frame.
  void (*pushArgumentFrame)(uint8_t n);
  void (*popArgumentFrame)();
  ogm::ExtendableStack* (*threadExtendableStack)();
  bool (*isStackLimitReached)();
  void (*enterNewStackBlock)();
  void (*leaveStackBlock)();
  uintptr_t (*threadStackLimit)();
  // Runs the call on a stack of its own; what it throws passes on.
  void (*runOnNewStack)(const std::function<void()>& call);
  // The elements of an array value, for a library that cannot tell the
  // host's array kinds apart: 16-byte cells (kind 0) or the 8-byte Ints of
  // an array of numbers (kind 1), count of them; a view gives its first
  // element. Null, count 0, for anything that is no array of values.
  void* (*arrayElements)(const EvCell* array, uint64_t* count, uint8_t* kind);
  // Applies a function value to copies of the n values at arguments (the
  // library's own) on the calling thread's evaluation stack, and moves the
  // value it gives into result. What the evaluation throws passes on, the
  // frame popped.
  void (*applyFunction)(EvCell* result, EvCell* function, EvCell* arguments, uint8_t n);
  // Releases a value that a host operation made for the library (makeArray)
  // and gives its cell back.
  void (*releaseValue)(EvCell* value);
};

static_assert(sizeof(std::string) == 32);
static_assert(sizeof(VersionNumber) == 112);
static_assert(offsetof(VersionNumber, major) == 0);
static_assert(offsetof(VersionNumber, minor) == 4);
static_assert(offsetof(VersionNumber, patch) == 8);
static_assert(offsetof(VersionNumber, tweak) == 16);
static_assert(offsetof(VersionNumber, publicText) == 48);
static_assert(offsetof(VersionNumber, fullText) == 80);

static_assert(sizeof(ExternFunctionEntry) == 32);
static_assert(offsetof(ExternFunctionEntry, name) == 0);
static_assert(offsetof(ExternFunctionEntry, entry) == 8);
static_assert(offsetof(ExternFunctionEntry, signature) == 16);
static_assert(offsetof(ExternFunctionEntry, help) == 24);

static_assert(sizeof(ExternTypeEntry) == 40);
static_assert(offsetof(ExternTypeEntry, name) == 0);
static_assert(offsetof(ExternTypeEntry, typeId) == 8);
static_assert(offsetof(ExternTypeEntry, reserved) == 12);

static_assert(sizeof(LibraryDataRecord) == 400);
static_assert(offsetof(LibraryDataRecord, recordSize) == 0);
static_assert(offsetof(LibraryDataRecord, name) == 8);
static_assert(offsetof(LibraryDataRecord, typeCount) == 16);
static_assert(offsetof(LibraryDataRecord, types) == 24);
static_assert(offsetof(LibraryDataRecord, functionCount) == 32);
static_assert(offsetof(LibraryDataRecord, functions) == 40);
static_assert(offsetof(LibraryDataRecord, pointerSize) == 48);
static_assert(offsetof(LibraryDataRecord, buildConfiguration) == 56);
static_assert(offsetof(LibraryDataRecord, libraryVersion) == 64);
static_assert(offsetof(LibraryDataRecord, apiVersion) == 176);
static_assert(offsetof(LibraryDataRecord, minHostVersion) == 288);

static_assert(offsetof(ExternalObjectType, release) == 16);
static_assert(offsetof(ExternalObjectType, text) == 24);

static_assert(sizeof(ParentContext) == 21 * 8);
static_assert(offsetof(ParentContext, makeInt) == 0);
static_assert(offsetof(ParentContext, makeFloat) == 8);
static_assert(offsetof(ParentContext, makeDateTime) == 16);
static_assert(offsetof(ParentContext, makeBool) == 24);
static_assert(offsetof(ParentContext, makeString) == 32);
static_assert(offsetof(ParentContext, makeExternalObject) == 40);
static_assert(offsetof(ParentContext, getExternalObject) == 48);
static_assert(offsetof(ParentContext, makeRecord) == 56);
static_assert(offsetof(ParentContext, makeArray) == 64);
static_assert(offsetof(ParentContext, threadEvaluationContext) == 72);
static_assert(offsetof(ParentContext, pushArgumentFrame) == 80);
static_assert(offsetof(ParentContext, popArgumentFrame) == 88);
static_assert(offsetof(ParentContext, threadExtendableStack) == 96);
static_assert(offsetof(ParentContext, isStackLimitReached) == 104);
static_assert(offsetof(ParentContext, enterNewStackBlock) == 112);
static_assert(offsetof(ParentContext, leaveStackBlock) == 120);
static_assert(offsetof(ParentContext, threadStackLimit) == 128);
static_assert(offsetof(ParentContext, runOnNewStack) == 136);
static_assert(offsetof(ParentContext, arrayElements) == 144);
static_assert(offsetof(ParentContext, applyFunction) == 152);
static_assert(offsetof(ParentContext, releaseValue) == 160);

}  // namespace FENU_ExternLib
