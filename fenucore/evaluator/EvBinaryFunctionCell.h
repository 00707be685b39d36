#pragma once

#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/types/DataType.h"

namespace FENU_Evaluator {

// The entry of a native function (an extension library's or a JIT-built
// module's): it reads argument i (from 0) in the cell i + 1 after the
// argument base and writes a complete cell, class and payload, into the
// result. It stays valid while its module stays loaded.
using BinaryFunctionEntry = void (*)(EvCell* result, EvCell* argumentBase);

// The cell of a native function, evaluated as a function body: its caller
// has pushed the argument frame, and each evaluating operation calls the
// entry once with the current frame's argument base. The payload points to
// the binding, a 16-byte cell of the thread's pool that the cell owns: the
// entry and the function's type at this use (one reference; a polymorphic
// type is cloned). Every copy gets a binding of its own.
//
// The typed operations read the result's payload as the function's result
// kind; nothing checks the class the entry wrote. What the entry throws
// passes through unchanged. Any number of threads may evaluate one cell.
class EvBinaryFunctionCell final : public EvValueCell {
 public:
  struct Binding {
    BinaryFunctionEntry entry;
    FENU_DataTypes::DataTypeImp* type;
  };

  // Makes the binding from the thread's pool.
  EvBinaryFunctionCell(BinaryFunctionEntry entry, const FENU_DataTypes::DataType& type);

  const Binding& binding() const noexcept { return *payloadPointer<Binding>(); }

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  // The whole result word: zero is false.
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  // The type is EvCell's, Undefined: the binding's type is not consulted.
  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  EvCell* newInstance() override;
  void afterCopy() override;

 private:
  // The entry's result in a cell of the thread's pool, owned by the caller.
  EvCell* callIntoNewCell() const;
  void giveUpBinding() noexcept;
};

static_assert(sizeof(EvBinaryFunctionCell) == 16 && alignof(EvBinaryFunctionCell) == 8);
static_assert(sizeof(EvBinaryFunctionCell::Binding) == 16);

// A new cell of the thread's 16-byte pool for the entry at the type.
EvCell* newBinaryFunctionCell(BinaryFunctionEntry entry, const FENU_DataTypes::DataType& type);

}  // namespace FENU_Evaluator
