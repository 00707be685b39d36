#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/RefCountedData.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// The shared data of a transaction definition's value: its parameter names
// and its body (a pool cell, owned). 48 bytes from the thread's
// "Seq./Op. Pool 3".
class EvTransactionCellData final : public EvRefCountedDataBase {
 public:
  static void* operator new(std::size_t) { return allocateCells<3>(); }
  static void operator delete(void* block) { freeCells<3>(block); }

  // Takes the body over.
  EvTransactionCellData(std::vector<kvu::kvuStdString> parameterNames, EvCell* body) noexcept
      : parameterNames_(std::move(parameterNames)), body_(body) {}
  // Releases the body and gives its cell back to the calling thread's pool.
  ~EvTransactionCellData() override;
  void releaseToPool() override;

  // Runs the transaction in the current frame: argument i + 1 is parameter
  // i (Int, Float, DateTime or String; anything else is EvException 11/2,
  // logged and thrown before a transaction is begun). Begins a transaction,
  // evaluates the body as a Bool, commits on true, rolls back on false or
  // when the body throws (the exception then passes on), and returns the
  // body's result.
  bool execute();

  const std::vector<kvu::kvuStdString>& parameterNames() const noexcept { return parameterNames_; }
  EvCell& body() const noexcept { return *body_; }

 private:
  std::vector<kvu::kvuStdString> parameterNames_;
  EvCell* body_;
};

static_assert(sizeof(EvTransactionCellData) <= 48, "transaction data fits Seq./Op. Pool 3");

// The value of a transaction definition. Every evaluation runs the whole
// transaction and yields its Bool result (as 0 or 1, 0.0 or 1.0, "true" or
// "false" for the typed operations). The cell holds one reference on its
// data.
class EvTransactionCell final : public EvRefCountValueCell<EvTransactionCellData> {
 public:
  // Takes one reference on data.
  explicit EvTransactionCell(EvTransactionCellData* data) noexcept : EvRefCountValueCell(data) {}

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  void asString(kvu::kvuStdString& io) override;
};

static_assert(sizeof(EvTransactionCell) == 16 && alignof(EvTransactionCell) == 8);

// A command of a transaction body; its payload is the owned command text.
class EvTransactionCommandCell : public EvCell {
 public:
  // A copy of text.
  explicit EvTransactionCommandCell(const kvu::kvuStdString& text);

  const kvu::kvuStdString& commandText() const noexcept { return *payloadPointer<kvu::kvuStdString>(); }

  // The command text with every ":" + name replaced by ":_a" + the name's
  // position (from 1) in names; longer names first, so that a name that
  // begins another one does not cut it.
  virtual void numberedCommandText(kvu::kvuStdString& out, const std::vector<kvu::kvuStdString>& names);

  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  void afterCopy() override;
};

// One SQL command inside a transaction body. As a Bool it runs the command
// in the innermost open transaction; a failure, or no open transaction, is
// reported on the thread's reporter and gives false. It has no other value:
// asInt, asFloat and asString throw EvException 13 (sub-codes 1, 2, 3).
class EvSQLCommandCell final : public EvTransactionCommandCell {
 public:
  using EvTransactionCommandCell::EvTransactionCommandCell;

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  void asString(kvu::kvuStdString& io) override;
  void accept(AegVisitor& visitor) override;

  bool execute() noexcept;
};

static_assert(sizeof(EvSQLCommandCell) == 16 && alignof(EvSQLCommandCell) == 8);

// New cells from the calling thread's 16-byte pool, owned by the caller.
// The transaction cell takes the body over.
EvCell* newTransactionCell(std::vector<kvu::kvuStdString> parameterNames, EvCell* body);
EvCell* newSQLCommandCell(const kvu::kvuStdString& text);

}  // namespace FENU_Evaluator
