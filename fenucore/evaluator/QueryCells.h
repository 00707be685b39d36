#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/QueryRecord.h"
#include "fenucore/evaluator/RefCountedData.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/types/DataType.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

class EvQueryData;
class EvQueryListElement;

// A query definition's statement: the SQL text, its parameter names in
// order and the query's type (a list of its row type). 64 bytes from the
// thread's "Seq./Op. Pool 4", shared by the query cell and its copies.
class EvQueryCellData final : public EvRefCountedDataBase {
 public:
  static void* operator new(std::size_t) { return allocateCells<4>(); }
  static void operator delete(void* block) { freeCells<4>(block); }

  EvQueryCellData(kvu::kvuStdString sql, std::vector<kvu::kvuStdString> parameterNames,
                  FENU_DataTypes::DataType resultType) noexcept;
  ~EvQueryCellData() override;
  void releaseToPool() override { delete this; }

  kvu::kvuStdString sqlText() const { return sql_; }
  const std::vector<kvu::kvuStdString>& parameterNames() const noexcept { return parameterNames_; }
  const FENU_DataTypes::DataType& resultType() const noexcept { return resultType_; }
  // The SQL text with each ":name" turned into ":_a" + its 1-based position
  // among the parameters, longer names first (so id never replaces the
  // start of idx).
  void sourceSqlText(kvu::kvuStdString& out) const;

  // Executes the statement once in the current thread's transaction
  // context, parameter i being argument i + 1 of the current frame: new
  // data without references. A parameter that is no Int, Float, DateTime
  // or String fails with EvException 11 / 1, logged on the service's
  // channel, before anything runs.
  EvQueryData* runQuery();

 private:
  kvu::kvuStdString sql_;
  std::vector<kvu::kvuStdString> parameterNames_;
  FENU_DataTypes::DataType resultType_;
};

static_assert(sizeof(EvQueryCellData) <= 64, "query statement data fits Seq./Op. Pool 4");

// A query value: evaluating it runs the statement again and gives the list
// of its rows, fetched only as far as the list is walked.
class EvQueryCell final : public EvRefCountValueCell<EvQueryCellData> {
 public:
  // Takes one reference on data.
  explicit EvQueryCell(EvQueryCellData* data) noexcept : EvRefCountValueCell(data) {}

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
};

static_assert(sizeof(EvQueryCell) == 16);

// One execution of a query: its record (handle, session, closed flag and
// the mutex under which every fetch runs), the state, the cached rows and
// the names rows share. 96 bytes from the thread's "Seq./Op. Pool 6".
//
// Rows are fetched on demand and kept as cells: typed rows as records of
// the columns and "counter" (the 1-based row number), untyped rows as
// EvQueryRowCells from column name to text. All untyped rows share one
// array of column names, all typed rows one names table; column type texts
// are parsed once, when the result opens.
class EvQueryData final : public EvRefCountedDataBase {
 public:
  enum State : uint8_t { kNotExecuted = 0, kOpen = 1, kFinished = 2 };

  static void* operator new(std::size_t) { return allocateCells<6>(); }
  static void operator delete(void* block) { freeCells<6>(block); }

  // New data without references, taking the record over.
  static EvQueryData* create(std::shared_ptr<QueryRecord> record, bool typedRows);
  EvQueryData(std::shared_ptr<QueryRecord> record, bool typedRows);
  // Closes an open result through its record; never throws (errors are
  // logged), then releases the rows and names.
  ~EvQueryData() override;
  void releaseToPool() override { delete this; }

  // Starts the result from the row index, when not started yet.
  void open(int64_t firstRow);
  // The cell of row i, fetching rows up to it; null when the result has no
  // row i. A fetch needed from a record that was closed under the result
  // (its thread context ended) raises EvException 10.
  EvCell* rowAt(uint64_t i);
  // A new element for row i (no references, one on this data) when rowAt(i)
  // has a row, else null.
  EvQueryListElement* newRowElement(uint64_t i);
  // The names table of typed rows, filled on first use.
  RecordNames recordNames();

  // Every row fetched, in steps that double from 1000 rows.
  void fetchAll();
  uint64_t cachedRows() const;
  State state() const;
  bool typedRows() const noexcept { return typedRows_; }

 private:
  void openLocked(int64_t firstRow);
  EvCell* rowAtLocked(uint64_t i);
  void finishLocked() noexcept;
  EvCell* makeTypedRow(const std::vector<const kvu::kvuStdString*>& values);
  EvCell* makeUntypedRow(const std::vector<const kvu::kvuStdString*>& values);
  const RecordNames& recordNamesLocked();

  std::shared_ptr<QueryRecord> record_;
  State state_ = kNotExecuted;
  bool typedRows_;
  uint32_t columnCount_ = 0;
  EvArrayCellData_Cell* columnNames_ = nullptr;
  std::vector<EvCell*> rows_;
  RecordNames recordNames_;
  // The type code of each column of a typed result.
  std::unique_ptr<int32_t[]> columnTypes_;
};

static_assert(sizeof(EvQueryData) <= 96, "query data fits Seq./Op. Pool 6");

// The list element of one row of a query result: 48 bytes from the
// thread's "Seq./Op. Pool 3". It holds one reference on the data and one on
// its tail (the next row's element), made on demand and published by
// compare-and-swap.
class EvQueryListElement final : public EvListElement {
 public:
  static void* operator new(std::size_t) { return allocateCells<3>(); }
  static void operator delete(void* block) { freeCells<3>(block); }

  // One reference on data; no references on the element itself.
  EvQueryListElement(EvQueryData* data, uint32_t row) noexcept;
  ~EvQueryListElement() override;
  void releaseToPool() override { delete this; }

  EvQueryData* data() const noexcept { return data_; }
  uint32_t row() const noexcept { return row_; }

  bool isArraySegment() const noexcept override { return false; }
  bool isLinked() const noexcept override { return true; }
  EvListElement* next() override;
  // The remaining rows, all fetched first.
  uint64_t length() override;
  // An element exists only for a row that was fetched: never empty.
  bool isEmpty() override;
  // The rows known from this one after fetching n of them (none for 0).
  uint64_t lengthUpTo(uint64_t n) override;
  void copyElementsTo(EvCell* out) override;
  EvListCursor cursor() noexcept override { return {this, -1}; }
  // The row's cell; EvException 10 "Invalid query result list element!"
  // when it cannot be had.
  EvCell* valueCell() override;
  EvCell* valueCellAt(int64_t) override { return nullptr; }
  EvListElement* nextElement() override { return next(); }
  void destroyWithoutTail() override;
  EvListElement* tail() const noexcept override { return tail_.load(std::memory_order_acquire); }

 private:
  EvQueryData* data_;
  uint32_t row_;
  std::atomic<EvQueryListElement*> tail_{nullptr};
};

static_assert(sizeof(EvQueryListElement) <= 48, "a query row element fits Seq./Op. Pool 3");

}  // namespace FENU_Evaluator
