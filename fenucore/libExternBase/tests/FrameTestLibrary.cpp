// A library built on the frame, one function per conversion the entry
// wrappers make. FRAME_TEST_PLAIN_VERSION gives the variant whose library
// version is 0.6.12 without a tweak; otherwise the default stays.
#include <stdexcept>
#include <string>
#include <string_view>

#include "fenucore/libExternBase/LibraryImplementation.h"

namespace {

using FENU_ExternLib::ArrayOf;
using FENU_ExternLib::EvCell;
using FENU_ExternLib::parentContext;
using kvu::kvuStdString;

// The bytes of both texts, the copy and the view each whole.
bool sameText(kvuStdString copy, std::string_view view) { return copy.view() == view; }

int64_t answer() { return 42; }

int64_t sum(int64_t a, int64_t b) { return a + b; }

double scaled(double x, int64_t factor, bool negate) { return (negate ? -x : x) * double(factor); }

kvu::DateTime sameDateTime(kvu::DateTime t) { return t; }

std::string joined(const std::string& a, const kvuStdString& b) { return a + "|" + b.str(); }

// The text's bytes, one String each.
ArrayOf<kvuStdString> bytesOf(std::string_view text) {
  const FENU_ExternLib::ParentContext& host = parentContext();
  EvCell* array = host.makeArray(text.size());
  auto* cells = static_cast<std::byte*>(host.arrayElements(array, nullptr, nullptr));
  for (size_t i = 0; i < text.size(); ++i)
    host.makeString(reinterpret_cast<EvCell*>(cells + 16 * i), text.data() + i, 1);
  return {array};
}

// n rows of n Strings.
ArrayOf<ArrayOf<kvuStdString>> square(int64_t n) {
  const FENU_ExternLib::ParentContext& host = parentContext();
  EvCell* rows = host.makeArray(size_t(n));
  auto* cells = static_cast<std::byte*>(host.arrayElements(rows, nullptr, nullptr));
  for (int64_t i = 0; i < n; ++i)
    FENU_ExternLib::moveToResult(reinterpret_cast<EvCell*>(cells + 16 * i),
                                 bytesOf(std::string(size_t(n), char('a' + i))).cell);
  return {rows};
}

int64_t failing(int64_t n) { throw std::invalid_argument("Frame failure " + std::to_string(n) + "!"); }

// A raw entry: the number of its one argument's bytes.
void rawLength(EvCell* result, EvCell* base) {
  parentContext().makeInt(result, int64_t(FENU_ExternLib::stringArgument(base, 0).size()));
}

}  // namespace

using FENU_ExternLib::LibraryImplementation;

void LibraryImplementation::DeinitLibrary() {}

void LibraryImplementation::InitLibrary() {
  *this << "FrameTest"
#ifdef FRAME_TEST_PLAIN_VERSION
        << FENU_ExternLib::VersionNumber(0, 6, 12, nullptr)
#endif
        << REG_LIB_FN("sameText", sameText, "Compares.") << REG_LIB_FN("answer", answer, "The answer.")
        << REG_LIB_FN("sum", sum, "Adds.")
        << REG_LIB_FN("scaled", scaled, "Scales.") << REG_LIB_FN("sameDateTime", sameDateTime, "Gives it back.")
        << REG_LIB_FN("joined", joined, "Joins.") << REG_LIB_FN("bytesOf", bytesOf, "Splits.")
        << REG_LIB_FN("square", square, "Rows.") << REG_LIB_FN("failing", failing, "Raises.")
        << REG_LIB_FN_T("rawLength", rawLength, "( String -> Int )", "Counts.");
}
