#pragma once

// The conversions between Bool, Int, Float and String, the roundings of a
// Float, characters and their codes, the three texts of any value, and
// lists to arrays and back.
// None reports an error of its own: text without a number reads as 0, a
// Float outside the Int range (or NaN) becomes the smallest Int.
#include <cmath>
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/conversion/ConversionKernels.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

// ---- to Float ----

class sopFloatFromInt final : public sopUnaryFloat<sopFloatFromInt> {
 public:
  static double compute(EvCell* a) { return static_cast<double>(a[0].asInt()); }
};
class sopFloatFromBool final : public sopUnaryFloat<sopFloatFromBool> {
 public:
  static double compute(EvCell* a) { return a[0].asBool() ? 1.0 : 0.0; }
};
// What strtod reads from the start of the text; 0.0 when it reads nothing.
class sopFloatFromString final : public sopUnaryFloat<sopFloatFromString> {
 public:
  static double compute(EvCell* a) { return kvu::toDouble(argumentText(a[0]).c_str()); }
};

// ---- to Int ----

class sopFloatCeil final : public sopUnaryInt<sopFloatCeil> {
 public:
  static int64_t compute(EvCell* a) { return doubleToInt(std::ceil(a[0].asFloat())); }
};
class sopFloatFloor final : public sopUnaryInt<sopFloatFloor> {
 public:
  static int64_t compute(EvCell* a) { return doubleToInt(std::floor(a[0].asFloat())); }
};
// round, and asInt of a Float.
class sopFloatRound final : public sopUnaryInt<sopFloatRound> {
 public:
  static int64_t compute(EvCell* a) { return roundHalfUp(a[0].asFloat()); }
};
class sopIntFromBool final : public sopUnaryInt<sopIntFromBool> {
 public:
  static int64_t compute(EvCell* a) { return a[0].asBool() ? 1 : 0; }
};
// What strtoll reads in base 10 from the start of the text; 0 when it reads
// nothing.
class sopIntFromString final : public sopUnaryInt<sopIntFromString> {
 public:
  static int64_t compute(EvCell* a) { return kvu::toInt64(argumentText(a[0]).c_str()); }
};
// The first byte, 0 to 255; 0 for the empty text.
class sopStringAsciiCode final : public sopUnaryInt<sopStringAsciiCode> {
 public:
  static int64_t compute(EvCell* a) {
    const kvu::kvuStdString text = argumentText(a[0]);
    return text.empty() ? 0 : static_cast<unsigned char>(text.str()[0]);
  }
};

// ---- to Bool ----

class sopBoolFromInt final : public sopUnaryBool<sopBoolFromInt> {
 public:
  static bool compute(EvCell* a) { return a[0].asInt() != 0; }
};
// False exactly for -1 < x < 1 (what truncates to 0); NaN and the
// infinities are true.
class sopBoolFromFloat final : public sopUnaryBool<sopBoolFromFloat> {
 public:
  static bool compute(EvCell* a) {
    return floatToBool(a[0].asFloat());
  }
};
// True for "true" and "T" only.
class sopBoolFromString final : public sopUnaryBool<sopBoolFromString> {
 public:
  static bool compute(EvCell* a) { return FENU_Evaluator::stringToBool(argumentText(a[0])); }
};

// ---- to String ----

class sopStringFromInt final : public sopUnaryString<sopStringFromInt> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
// The shortest text with a point: 1., 2.5, 1e+05., -nan.
class sopStringFromFloat final : public sopUnaryString<sopStringFromFloat> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopStringFromBool final : public sopUnaryString<sopStringFromBool> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out) { out = a[0].asBool() ? "true" : "false"; }
};
// The text as it is (the NULL marker stays the marker).
class sopStringFromString final : public sopUnaryString<sopStringFromString> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out) { a[0].asString(out); }
};
// Float and Int precision p: "%.*f" of the Float with the low 32 bits of p
// as a signed number (6 when negative), a point appended when there is none.
class sopStringFromFloat2 final : public sopBinaryString<sopStringFromFloat2> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

// The texts of any value: the display text (quoted Strings), the preview
// (long Strings and sequences shortened) and the source text, compact or
// indented.
class sopStringFromAny final : public sopUnaryString<sopStringFromAny> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopPreviewStringFromAny final : public sopUnaryString<sopPreviewStringFromAny> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
// The preview of a String, unquoted.
class sopPreviewStringFromString final : public sopUnaryString<sopPreviewStringFromString> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopJsonFromAny final : public sopUnaryString<sopJsonFromAny> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopJsonFormattedFromAny final : public sopUnaryString<sopJsonFormattedFromAny> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

// ---- characters ----

// One byte: the low 8 bits of the Int (0 gives a NUL byte).
class sopCharFromInt final : public sopUnaryString<sopCharFromInt> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
// One byte: the low 8 bits of the Float rounded half up.
class sopCharFromFloat final : public sopUnaryString<sopCharFromFloat> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopCharFromBool final : public sopUnaryString<sopCharFromBool> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out) { out = a[0].asBool() ? "T" : "F"; }
};

// ---- lists and arrays ----

// A list of one array segment over the array's own cells (Int arrays over a
// copy of them as cells); a map gives the list of its values. An empty one
// gives the empty list.
class sopListFromArray final : public sopCellResult<sopListFromArray, 1> {
 public:
  static EvCell* compute(EvCell* a);
};
// An array over the list's elements, sharing the array of a list that is
// one array segment.
class sopArrayFromList final : public sopCellResult<sopArrayFromList, 1> {
 public:
  static EvCell* compute(EvCell* a);
};
// The list or array itself: its data is shared, nothing copied.
class sopId final : public sopCellResult<sopId, 1> {
 public:
  static EvCell* compute(EvCell* a) { return a[0].evaluateToNew(); }
};

}  // namespace FENU_Libraries
