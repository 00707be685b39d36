#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/OnceValue.h"
#include "fenucore/evaluator/RefCountedData.h"

namespace FENU_Evaluator {

// Who shares the value of a cached module-level named expression: every
// program run of the process, or only the run (the request) that computed
// it. Expressions that read the request, the clock, chance or the database
// must not be shared between runs.
enum class CachedValueScope : uint8_t { kProcess = 0, kRequest = 1 };

// A module-level named expression evaluated once and then kept: a closure
// block of two words and 80 bytes from the thread's "Seq./Op. Pool 7".
// Word 0 points to the expression's cell (a pool cell this cell owns);
// word 1 points to the kept value (a pool cell holding a copy), null until
// the first evaluation and always null in request scope; the data holds the
// recursive mutex that serialises the first evaluation, the scope and the
// cell's serial, the key of its values in the program contexts' tables.
//
// In process scope the kept value is read without a lock once published
// (release/acquire on word 1). In request scope the value lives in the
// current program context's table (evaluated uncached when no program
// context is active). A failing evaluation keeps nothing.
class EvCachedNamedExpressionCell final : public EvClosureCell<2, 80> {
 public:
  // Takes over the expression's pool cell.
  EvCachedNamedExpressionCell(EvCell* expression, CachedValueScope scope);

  EvCell* expression() const noexcept;
  // The kept value of process scope, or null.
  EvCell* cachedValue() const noexcept;
  CachedValueScope scope() const noexcept;
  uint64_t serial() const noexcept;

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // The kept value and the expression go back to the pool, then the block.
  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  // Graph-only: std::runtime_error "FAIL!".
  void afterCopy() override;

  // The 80 bytes after the two words.
  struct Data;

 private:
  Data& data() const noexcept;
  std::atomic_ref<uintptr_t> valueWord() const noexcept;
  void evaluateOnce(EvCell& out);
  void freeBlock() noexcept;
};

static_assert(sizeof(EvCachedNamedExpressionCell) == 16);

// One program context's values of request-scoped named expressions, by the
// cells' serials. Each key is computed once (EvOnceValue); the values are
// released with the table.
class CachedValueTable {
 public:
  CachedValueTable() = default;
  CachedValueTable(const CachedValueTable&) = delete;
  CachedValueTable& operator=(const CachedValueTable&) = delete;

  // The value of expression under key into out (holding nothing).
  void evaluateTo(uint64_t key, EvCell& expression, EvCell& out);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uint64_t, std::unique_ptr<EvOnceValue>> values_;
};

// The order in which a function cache tells argument values apart: the
// class first; two Floats by their bit patterns (so a NaN matches only
// itself and -0.0 is not 0.0); lists, arrays, tuples and records element by
// element in this same order; every other class by its compare. Only the
// sign counts.
int64_t cacheOrder(EvCell& a, EvCell& b);

// The memo of one cached function body: a tree per argument position
// (less, greater, equal children; the equal child leads to the next
// argument), whose last-level nodes keep the results. Counted: each cached
// function cell holds one reference; the last one frees the tree with its
// keys and results. Trees are read without a lock; nodes are added under
// the insertion mutex, a new chain fully built before the one store that
// links it, and never removed while the data lives.
class EvCachedFunctionData final : public EvRefCountedDataBase {
 public:
  // At most this many argument values make the key.
  static constexpr uint32_t kMaxKeyArguments = 16;

  explicit EvCachedFunctionData(EvCell* body) noexcept : body_(body) {}
  ~EvCachedFunctionData() override;
  void releaseToPool() override { delete this; }

  EvCell* body() const noexcept { return body_; }
  // The body's value for the current frame's arguments into out.
  void evaluateTo(EvCell& out);
  // The number of argument paths kept (for tests and reports).
  std::size_t entryCount() const;

 private:
  struct Node;
  Node* find(const EvCell* arguments, uint32_t count) const;
  Node* findOrInsert(EvCell* arguments, uint32_t count);

  EvCell* body_;
  std::atomic<Node*> root_{nullptr};
  mutable std::mutex insertion_;
};

// A function body memoised by the values of the call's arguments (up to 16;
// a call of more runs the body uncached). The payload is the counted memo,
// which names the body (not owned).
class EvCachedFunctionCell final : public EvCell {
 public:
  // A new memo of the body, one reference.
  explicit EvCachedFunctionCell(EvCell* body);

  EvCachedFunctionData* data() const noexcept { return payloadPointer<EvCachedFunctionData>(); }
  EvCell* body() const noexcept { return data()->body(); }

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  // A copy shares the memo.
  void afterCopy() override;
};

static_assert(sizeof(EvCachedFunctionCell) == 16);

}  // namespace FENU_Evaluator
