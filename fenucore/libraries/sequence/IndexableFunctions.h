#pragma once

// Element access (col[idx]), length and emptiness of lists, arrays, strings
// and maps.
#include <cstdint>

#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/DateTime.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// The typed operations of an element access from Derived::element(), the
// element cell inside its collection (not a copy): a copy of it is pushed,
// written or made; the scalar reads take its payload as it is (the type
// checker fixed the element's type) and asString copies its text. An outer
// access asks the element directly, so nested access copies no
// intermediate collection.
template <class Derived>
class ElementAccessCell : public BuiltinOperatorCell<2, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  FENU_Evaluator::EvCell* elementAt(FENU_Evaluator::EvCell& index) override;

 private:
  FENU_Evaluator::EvCell& element();
};

// List and array access share their one implementation: the collection
// argument's elementAt with the index argument (indices wrap; an empty
// list raises EvException 20 and an empty array 22, the index unevaluated).
class SequenceElementAccess : public ElementAccessCell<SequenceElementAccess> {
 public:
  FENU_Evaluator::EvCell* elementOf();
};
class sopListGetElement final : public SequenceElementAccess {};
class sopArrayGetElement final : public SequenceElementAccess {};

// The value of the key: the map evaluated, its elementAt (a missing key
// raises EvException 4 with the key), the map's data kept a while by
// deferRelease so the value outlives the map cell.
class sopMapGetElement final : public ElementAccessCell<sopMapGetElement> {
 public:
  FENU_Evaluator::EvCell* elementOf();
};

// The byte at the wrapped index, as a string of one byte; the empty string
// for the empty string (the index unevaluated).
class sopStringGetElement final : public sopBinaryString<sopStringGetElement> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// Sizes: elements, bytes of a string, keys of a map (duplicates counted).
class sopListLength final : public sopUnaryInt<sopListLength> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopArrayLength final : public sopUnaryInt<sopArrayLength> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringLength final : public sopUnaryInt<sopStringLength> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopMapLength final : public sopUnaryInt<sopMapLength> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};

// Emptiness and its negation.
class sopListEmpty final : public sopUnaryBool<sopListEmpty> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopArrayEmpty final : public sopUnaryBool<sopArrayEmpty> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopStringEmpty final : public sopUnaryBool<sopStringEmpty> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopMapEmpty final : public sopUnaryBool<sopMapEmpty> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopListNonEmpty final : public sopUnaryBool<sopListNonEmpty> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopArrayNonEmpty final : public sopUnaryBool<sopArrayNonEmpty> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopStringNonEmpty final : public sopUnaryBool<sopStringNonEmpty> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopMapNonEmpty final : public sopUnaryBool<sopMapNonEmpty> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
