#pragma once

#include <cstdint>

#include "fenucore/evaluator/TupleCells.h"

namespace FENU_Evaluator {

// The body of a function with local named expressions (where definitions):
// a universal closure of n + 1 elements, the n local expressions in the
// order the body first refers to them, then the body. Every evaluating
// operation first pushes one lazy frame cell per local above the current
// frame (local j at frame position j + 1, where EvExtendedArgumentCell
// j + 1 finds it), then forwards to the body as its last step. A local is
// so evaluated at most once per call, and only when the body uses it; the
// frame's pop releases the lazy cells.
//
// The wrapper owns the body; the local expressions belong to the graph
// builder's definition table and are not released here.
class EvNamedExpContextWrapper : public EvUniversalClosureCell {
 public:
  // An array of n + 1 elements: n empty cells for the builder to fill, then
  // the body's pool cell, moved in (the cell goes back to the pool).
  EvNamedExpContextWrapper(EvCell* body, uint16_t n);

  uint16_t localCount() const noexcept { return static_cast<uint16_t>(count() - 1); }
  EvCell& local(uint16_t j) const noexcept { return element(j); }
  EvCell& body() const noexcept { return element(localCount()); }

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  // As a function cell's: the result type recorded for the body.
  void getDataType(FENU_DataTypes::DataType& out) override;
  // Releases the body and frees the array.
  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  // n.
  int32_t argumentCount() override;
  bool isFunctionCell() override;

 protected:
  // The lazy frame cells of the locals onto the evaluation stack.
  void pushLazyLocals();
};

class EvNamedExpFunctionContextWrapper final : public EvNamedExpContextWrapper {
 public:
  using EvNamedExpContextWrapper::EvNamedExpContextWrapper;

  void accept(AegVisitor& visitor) override;
};

static_assert(sizeof(EvNamedExpFunctionContextWrapper) == 16);

}  // namespace FENU_Evaluator
