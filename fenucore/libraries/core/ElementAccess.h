#pragma once

// Selection of a tuple element by position and of a record field by name.
#include <array>
#include <cstdint>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvOperatorCell.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// Element N (from 1) of the tuple in argument 0. Every operation evaluates
// the tuple to a new value, takes its element and gives the tuple back; the
// typed operations read the element's payload (the caller asks for the
// operation of the element's type). Nothing compares N with the element
// count: the type checker admits only tuples of at least N elements.
template <unsigned N>
class sopGetTupleElement final : public FENU_Evaluator::EvOperatorCell<1, 0> {
  static_assert(N >= 1 && N <= 20);

 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  void asString(kvu::kvuStdString& io) override;
};

#define FENU_TUPLE_GETTERS(X) \
  X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20)
#define FENU_EXTERN_TUPLE_GETTER(N) extern template class sopGetTupleElement<N>;
FENU_TUPLE_GETTERS(FENU_EXTERN_TUPLE_GETTER)
#undef FENU_EXTERN_TUPLE_GETTER

// The field named by argument 1 (a String cell the graph builder puts
// there) of the record in argument 0. A selection of a selection (r.a.b)
// walks one path of names, innermost last, instead of building the inner
// record as a value. A missing field raises EvException 18 naming it.
class sopGetRecordElement final : public FENU_Evaluator::EvOperatorCell<2, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  void pushRecordElement(const kvu::kvuStdString& name) override;
  void pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) override;

 private:
  kvu::kvuStdString fieldName() const;
};

// The types of the tuple getters: entry N (1 to 20) the getter of element
// N, entry 0 Undefined. Made once per process and never rewritten, so that
// every Core library refers to the same handles while others read them.
using TupleElementTypes = std::array<FENU_DataTypes::DataType, 21>;
const TupleElementTypes& tupleElementTypes();

}  // namespace FENU_Libraries
