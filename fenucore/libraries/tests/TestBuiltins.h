#pragma once

// One small built-in per typed base, for the tests and the benchmarks.
#include <cstdint>

#include "fenucore/libraries/BuiltinCells.h"

namespace fenu_test {

using FENU_Evaluator::EvCell;

// Unary built-ins: the argument read as the result kind.
class sopTestBool final : public FENU_Libraries::sopUnaryBool<sopTestBool> {
 public:
  static bool compute(EvCell* a) { return a[0].asBool(); }
};
class sopTestInt final : public FENU_Libraries::sopUnaryInt<sopTestInt> {
 public:
  static int64_t compute(EvCell* a) { return a[0].asInt(); }
};
class sopTestFloat final : public FENU_Libraries::sopUnaryFloat<sopTestFloat> {
 public:
  static double compute(EvCell* a) { return a[0].asFloat(); }
};
class sopTestString final : public FENU_Libraries::sopUnaryString<sopTestString> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out) { a[0].asString(out); }
};

// Binary built-ins: and, wrapping sum, sum, concatenation.
class sopTestAnd final : public FENU_Libraries::sopBinaryBool<sopTestAnd> {
 public:
  static bool compute(EvCell* a) { return a[0].asBool() && a[1].asBool(); }
};
class sopTestAdd final : public FENU_Libraries::sopBinaryInt<sopTestAdd> {
 public:
  static int64_t compute(EvCell* a) {
    return static_cast<int64_t>(static_cast<uint64_t>(a[0].asInt()) + static_cast<uint64_t>(a[1].asInt()));
  }
};
class sopTestFloatAdd final : public FENU_Libraries::sopBinaryFloat<sopTestFloatAdd> {
 public:
  static double compute(EvCell* a) { return a[0].asFloat() + a[1].asFloat(); }
};
class sopTestConcat final : public FENU_Libraries::sopBinaryString<sopTestConcat> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out) {
    kvu::kvuStdString second;
    a[1].asString(second);
    a[0].asString(out);
    out.str() += second.str();
  }
};

// A counter: 1, 2, 3 ... per evaluation, on every cell of the class.
class sopTestCounter final : public FENU_Libraries::sopUndeterministicOf<sopTestCounter, FENU_Libraries::IntResult> {
 public:
  static int64_t compute(EvCell*) { return ++count; }
  static inline int64_t count = 0;
};

}  // namespace fenu_test
