#pragma once

#include <cstdint>
#include <vector>

#include "fenucore/evaluator/EvCell.h"

namespace FENU_Evaluator {

// Cells that stand for something elsewhere: an argument of the current
// call, a local named expression kept in the current frame, a function or
// a named expression defined elsewhere in the graph, or a definition whose
// cell is still being built. Each is one 16-byte cell; none owns anything
// except EvReferenceToUpdatableDynamicCell (one pool cell).
//
// The cells that forward an evaluation do it as their last step, with
// nothing left to do afterwards, so that a chain of tail calls through them
// needs no native stack of its own (ReferenceCells.cpp is compiled as the
// function cells are).

// Argument i of the current frame, i the payload's low 16 bits read as a
// signed number (from 1); the bits above are the argument serial, which
// tells apart argument cells made at different moments.
class EvArgumentCell : public EvCell {
 public:
  explicit EvArgumentCell(uint64_t payload) noexcept : EvCell(payload) {}

  int16_t index() const noexcept { return static_cast<int16_t>(payload() & 0xFFFF); }

  // A copy of the argument (raw bytes, then afterCopy).
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // The argument's payload read as the value kind asked for.
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  EvCell* elementAt(EvCell& index) override;
  // Type variable 1, a fresh copy.
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
  bool isFrameIndependent() override;
};

static_assert(sizeof(EvArgumentCell) == 16);

// The argument reference that a missing argument evaluates to: it reads its
// position of the frame in which the partial application is later called.
class EvCurriedArgumentCell final : public EvArgumentCell {
 public:
  using EvArgumentCell::EvArgumentCell;

  void accept(AegVisitor& visitor) override;
};

static_assert(sizeof(EvCurriedArgumentCell) == 16);

// An argument position left open by a partial application (the payload,
// sign-extended). Its value is a new EvCurriedArgumentCell for the position,
// with a new serial; its typed getters read that argument of the frame.
class EvMissingArgumentCell final : public EvCell {
 public:
  explicit EvMissingArgumentCell(int32_t position) noexcept : EvCell(static_cast<uint64_t>(int64_t{position})) {}

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
};

static_assert(sizeof(EvMissingArgumentCell) == 16);

// The c-th local named expression of the running function (c the payload,
// from 1): every evaluating operation goes to the cell at the frame pointer
// + c, the lazy frame cell that the function's wrapper pushed for it.
class EvExtendedArgumentCell final : public EvCell {
 public:
  explicit EvExtendedArgumentCell(uint32_t framePosition) noexcept : EvCell(framePosition) {}

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  EvCell* elementAt(EvCell& index) override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
  bool isFrameIndependent() override;
};

static_assert(sizeof(EvExtendedArgumentCell) == 16);

// A function used as a value (the payload points to the function's cell,
// not owned). Evaluating it gives the reference itself; applying it runs
// the function's cell on the frame the caller pushed.
class EvFunctionReferenceCell final : public EvValueCell {
 public:
  explicit EvFunctionReferenceCell(EvCell* function) noexcept { setPayloadPointer(function); }

  EvCell* function() const noexcept { return payloadPointer<EvCell>(); }

  void apply() override;
  void applyTo(EvCell& out) override;
  EvCell* applyToNew() override;
  int64_t applyAsInt() override;
  double applyAsFloat() override;
  bool applyAsBool() override;
  kvu::DateTime applyAsDateTime() override;
  void applyAsString(kvu::kvuStdString& io) override;
  // EvException 9 "Typed function reference evaluation!", sub-codes 1 to 5.
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  // What the program's metadata records for the function's cell; Undefined
  // without metadata or record.
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
};

static_assert(sizeof(EvFunctionReferenceCell) == 16);

// A module-level named expression (the payload points to its cell, not
// owned): the value operations go to that cell.
class EvNamedExpReferenceCell final : public EvCell {
 public:
  explicit EvNamedExpReferenceCell(EvCell* expression) noexcept { setPayloadPointer(expression); }

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // As EvFunctionReferenceCell's.
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
};

static_assert(sizeof(EvNamedExpReferenceCell) == 16);

// The base of the proxies: target is the payload's cell, and the operations
// that need no value of their own go there. toText is "*Proxy*" and the
// target's text.
class EvIndirectionCell : public EvCell {
 public:
  EvCell* target() override;
  void pushRecordElement(const kvu::kvuStdString& name) override;
  void pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) override;
  EvCell* withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) override;
  bool hasRecordElement(const kvu::kvuStdString& name) override;
  EvCell* withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue) override;
  const FENU_DataTypes::DataType* staticDataType() override;
  bool isList() override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void walkComponents() override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
  void accept(AegVisitor& visitor) override;

 protected:
  explicit EvIndirectionCell(const void* target) noexcept { setPayloadPointer(target); }
};

// A fixed stand-in for its target: the value operations go there too.
class EvStaticProxyCell final : public EvIndirectionCell {
 public:
  explicit EvStaticProxyCell(EvCell* target) noexcept : EvIndirectionCell(target) {}

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
};

static_assert(sizeof(EvStaticProxyCell) == 16);

// The cell handed out for a definition while its cell is built: made
// pointing at its own storage, into which the builder later moves the
// definition's cell. A copy made meanwhile collapses, on its first
// evaluation, into a raw copy of the cell it points at, and then evaluates
// as that cell. Copies are collapsed before the graph is shared between
// threads; collapse still serialises on one process-wide mutex and writes
// the payload before the class word, both as release stores, and every
// operation of an uncollapsed copy reads the class again under the mutex.
class EvUpdatableSelfProxyCell final : public EvIndirectionCell {
 public:
  // Points at its own storage.
  EvUpdatableSelfProxyCell() noexcept : EvIndirectionCell(this) {}

  // Under the proxy mutex: when cell is still a proxy (copy), its target's
  // class and payload are copied into it (no afterCopy: the copy shares
  // what the target owns) and the answer is true; any other cell is left
  // alone. A target that still points at itself (its definition's cell was
  // never built) throws std::logic_error instead of being copied. Takes the
  // cell as a plain cell, since it may change class under the caller.
  static bool collapse(EvCell& cell);

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;

  EvCell* target() override;
  void pushRecordElement(const kvu::kvuStdString& name) override;
  void pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) override;
  EvCell* withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) override;
  bool hasRecordElement(const kvu::kvuStdString& name) override;
  EvCell* withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue) override;
  const FENU_DataTypes::DataType* staticDataType() override;
  bool isList() override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void walkComponents() override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

 private:
  // Under the mutex: the target while the cell is still a proxy, null once
  // it has collapsed (then the caller asks the cell again).
  static EvCell* uncollapsedTarget(EvCell& cell);
};

static_assert(sizeof(EvUpdatableSelfProxyCell) == 16);

// The frame cell of a lazy local named expression: it owns one pool cell,
// first an EvUpdatableExpressionReferenceCell and, once used, the value,
// and forwards to it. Released with the frame; copying it is an error
// (std::runtime_error "1111").
class EvReferenceToUpdatableDynamicCell final : public EvIndirectionCell {
 public:
  // Takes over the pool cell.
  explicit EvReferenceToUpdatableDynamicCell(EvCell* owned) noexcept : EvIndirectionCell(owned) {}

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  EvCell* elementAt(EvCell& index) override;
  // The owned cell is released and goes back to the calling thread's pool.
  void destroy(bool freeObject) override;
  void release() override;
  void afterCopy() override;
  void accept(AegVisitor& visitor) override;
};

static_assert(sizeof(EvReferenceToUpdatableDynamicCell) == 16);

// An unevaluated local named expression (the payload points to its cell).
// The first value request has that cell evaluateTo this very cell, which so
// becomes the value, and is then asked of the value; later requests reach
// the value directly. Copying it unevaluated is an error
// (std::runtime_error "111").
class EvUpdatableExpressionReferenceCell final : public EvIndirectionCell {
 public:
  explicit EvUpdatableExpressionReferenceCell(EvCell* expression) noexcept : EvIndirectionCell(expression) {}

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  EvCell* elementAt(EvCell& index) override;
  void afterCopy() override;

 private:
  // The expression's value into this cell.
  void becomeValue();
};

static_assert(sizeof(EvUpdatableExpressionReferenceCell) == 16);

}  // namespace FENU_Evaluator
