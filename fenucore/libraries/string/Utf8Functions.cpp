#include "fenucore/libraries/string/Utf8Functions.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/libraries/ArgumentText.h"
#include "fenucore/libraries/sequence/SequenceOrders.h"
#include "fenucore/util/StringBodies.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

namespace {

int64_t characterCount(const kvuStdString& text) { return static_cast<int64_t>(text.utf8Length()); }

// Past n characters from p, never beyond end.
const char* stepCharacters(const char* p, const char* end, int64_t n) {
  for (; n > 0 && p != end; --n) p = kvu::utf8Step(p, end);
  return p;
}

// The characters [from, to) of text, 0 <= from <= to, into out (which may
// be text itself).
void takeCharacters(const kvuStdString& text, int64_t from, int64_t to, kvuStdString& out) {
  const char* const end = text.data() + text.length();
  const char* first = stepCharacters(text.data(), end, from);
  const char* last = stepCharacters(first, end, to - from);
  out = kvuStdString(first, static_cast<std::size_t>(last - first));
}

// The slice rule over characters: negative bounds count from the end,
// bounds past the end are clamped, an empty range gives the empty text.
void sliceCharacters(kvuStdString& text, int64_t start, int64_t end) {
  const int64_t length = characterCount(text);
  if (start < 0) start = std::max<int64_t>(0, start + length);
  if (start > length) return text.str().clear();
  if (end < 0) end += length;
  end = std::min(end, length);
  if (end < start) return text.str().clear();
  takeCharacters(text, start, end, text);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// The body of one character (one to four bytes) in block: a constant-size
// copy for each length instead of a call to memcpy.
kvuStdString::tBaseString* characterBody(void* block, const char* p, const char* next) {
  using Body = kvuStdString::tBaseString;
  switch (next - p) {
    case 1:
      return ::new (block) Body(std::string_view(p, 1));
    case 2:
      return ::new (block) Body(std::string_view(p, 2));
    case 3:
      return ::new (block) Body(std::string_view(p, 3));
    default:
      return ::new (block) Body(std::string_view(p, 4));
  }
}

}  // namespace

int64_t sopStringUtf8length::compute(EvCell* a) {
  kvuStdString text;
  a[0].asString(text);
  return characterCount(text);
}

bool sopUtf8LT::compute(EvCell* a) {
  kvuStdString left, right;
  a[0].asString(left);
  a[1].asString(right);
  return utf8CollateLess(left.view(), right.view());
}

void sopStringUtfSubSeq::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  const int64_t start = a[1].asInt();
  const int64_t count = a[2].asInt();
  sliceCharacters(out, start, count < 0 ? start : saturatingAdd(start, count));
}

void sopStringUtfSliceSegment::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  const int64_t start = a[1].asInt();
  const int64_t end = a[2].asInt();
  sliceCharacters(out, start, end);
}

void sopStringUtfLeft::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  const int64_t n = a[1].asInt();
  const int64_t length = characterCount(out);
  const int64_t count = n >= 0 ? std::min(n, length) : std::max<int64_t>(0, n + length);
  takeCharacters(out, 0, count, out);
}

void sopStringUtfRight::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  const int64_t n = a[1].asInt();
  const int64_t length = characterCount(out);
  if (n > 0) return takeCharacters(out, std::max<int64_t>(0, length - n), length, out);
  // -n, without overflow for the smallest Int: it is past every end.
  const uint64_t start = 0 - static_cast<uint64_t>(n);
  if (start > static_cast<uint64_t>(length)) return out.str().clear();
  takeCharacters(out, static_cast<int64_t>(start), length, out);
}

void sopStringUtfAt::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  int64_t index = static_cast<int32_t>(static_cast<uint32_t>(a[1].asInt()));
  if (index < 0) index = std::max<int64_t>(0, index + characterCount(out));
  const char* const end = out.data() + out.length();
  const char* first = stepCharacters(out.data(), end, index);
  if (first == end) return out.str().clear();
  // The character's bytes up to a zero byte among them.
  const std::string_view character(first, static_cast<std::size_t>(kvu::utf8Step(first, end) - first));
  out = kvuStdString(character.substr(0, character.find('\0')));
}

EvCell* sopStringUtfSplitChars::compute(EvCell* a) {
  const ArgumentText argument(a[0]);  // each character is copied out: the text is read in place
  const char* const begin = argument.view().data();
  const char* const end = begin + argument.view().size();
  int64_t length = 0;
  for (const char* p = begin; p != end; ++length) p = kvu::utf8Step(p, end);
  void* cell = FENU_Evaluator::allocateCells<1>();
  try {
    FENU_Evaluator::EvArrayCellData_Cell* data = FENU_Evaluator::EvArrayCellData_Cell::create(length);
    FENU_Evaluator::EvArrayFilling filling(data);
    // The count's own grouping: exactly length characters. The bodies come
    // from the string allocator a run at a time; a character is at most four
    // bytes, which std::string keeps inline, so making a body never throws.
    constexpr int64_t kRun = 64;
    void* blocks[kRun];
    const char* p = begin;
    for (int64_t left = length; left > 0;) {
      const int64_t run = std::min(left, kRun);
      kvu::allocateStringBodies(blocks, static_cast<std::size_t>(run));
      for (int64_t i = 0; i < run; ++i) {
        const char* next = kvu::utf8Step(p, end);
        new (&filling.nextCell()) FENU_Evaluator::EvStringCell(characterBody(blocks[i], p, next));
        filling.filledOne();
        p = next;
      }
      left -= run;
    }
    FENU_Evaluator::EvArrayListElement* segment = FENU_Evaluator::EvArrayListElement::create(data, 0);
    filling.done();
    return new (cell) FENU_Evaluator::EvListCell(segment);
  } catch (...) {
    FENU_Evaluator::freeCells<1>(cell);
    throw;
  }
}

void sopStringUtfReverse::compute(EvCell* a, kvuStdString& out) {
  kvuStdString text;
  a[0].asString(text);
  const std::string_view bytes = text.view();
  std::string reversed(bytes.size(), '\0');
  std::size_t place = bytes.size();
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t announced = b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF7 ? 4 : 1;
    const std::size_t n = std::min(announced, bytes.size() - i);
    place -= n;
    bytes.copy(&reversed[place], n, i);
    i += n;
  }
  out = kvuStdString(reversed);
}

}  // namespace FENU_Libraries
