#pragma once

#include <atomic>
#include <deque>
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
// the mutex under which every fetch runs), the state, the names and types
// rows share and the count of rows fetched. 96 bytes from the thread's
// "Seq./Op. Pool 6".
//
// Rows are fetched on demand and handed over, in order, to the list
// elements that own them, so that a walk which drops the head of the list
// frees the rows behind it. Typed rows are records of the columns and
// "counter" (the 1-based row number), untyped rows EvQueryRowCells from
// column name to text. All untyped rows share one array of column names,
// all typed rows one names table; column type texts are parsed once, when
// the result opens. Rows fetched ahead (to learn the length) wait here
// until their elements take them.
class EvQueryData final : public EvRefCountedDataBase {
 public:
  enum State : uint8_t { kNotExecuted = 0, kOpen = 1, kFinished = 2 };

  static void* operator new(std::size_t) { return allocateCells<6>(); }
  static void operator delete(void* block) { freeCells<6>(block); }

  // New data without references, taking the record over.
  static EvQueryData* create(std::shared_ptr<QueryRecord> record, bool typedRows);
  EvQueryData(std::shared_ptr<QueryRecord> record, bool typedRows);
  // Closes an open result through its record; never throws (errors are
  // logged), then releases the rows still waiting and the names.
  ~EvQueryData() override;
  void releaseToPool() override { delete this; }

  // Starts the result from the row index, when not started yet.
  void open(int64_t firstRow);
  // The element of the first row (no references on it, one on this data),
  // null when the result has no rows. Called once per result.
  EvQueryListElement* newFirstElement();
  // The element after element, made once (under the record's mutex) and
  // kept as its tail; null after the last row. A fetch needed from a
  // record that was closed under the result (its thread context ended)
  // raises EvException 10.
  EvQueryListElement* nextElement(EvQueryListElement& element);
  // The names table of typed rows, filled on first use.
  RecordNames recordNames();

  // Rows fetched until at least count are known, or the result ends.
  void fetchUpTo(uint64_t count);
  // Every row fetched, in steps that double from 1000 rows.
  void fetchAll();
  // The rows fetched so far, handed over or waiting.
  uint64_t fetchedRows() const;
  State state() const;
  bool typedRows() const noexcept { return typedRows_; }

 private:
  void openLocked(int64_t firstRow);
  // Fetches the next row into the waiting ones; false at the end.
  bool fetchOneLocked();
  // The next row in order, taken from the waiting ones or fetched; null at
  // the end.
  EvCell* takeRowLocked();
  EvQueryListElement* elementLocked(EvCell* row);
  void finishLocked() noexcept;
  EvCell* makeTypedRow(const std::vector<const kvu::kvuStdString*>& values);
  EvCell* makeUntypedRow(const std::vector<const kvu::kvuStdString*>& values);
  const RecordNames& recordNamesLocked();

  std::shared_ptr<QueryRecord> record_;
  State state_ = kNotExecuted;
  bool typedRows_;
  uint32_t columnCount_ = 0;
  uint32_t fetched_ = 0;  // rows fetched
  uint32_t taken_ = 0;    // rows handed to elements
  EvArrayCellData_Cell* columnNames_ = nullptr;
  // Rows fetched ahead of the elements, made with the first fetch.
  std::unique_ptr<std::deque<EvCell*>> waiting_;
  RecordNames recordNames_;
  // The type code of each column of a typed result.
  std::unique_ptr<int32_t[]> columnTypes_;
};

static_assert(sizeof(EvQueryData) <= 96, "query data fits Seq./Op. Pool 6");

// The list element of one row of a query result: 48 bytes from the
// thread's "Seq./Op. Pool 3". It owns its row's cell and holds one
// reference on the data and one on its tail (the next row's element), which
// the data makes on demand.
class EvQueryListElement final : public EvListElement {
 public:
  static void* operator new(std::size_t) { return allocateCells<3>(); }
  static void operator delete(void* block) { freeCells<3>(block); }

  // One reference on data, the row taken over; no references on the
  // element itself.
  EvQueryListElement(EvQueryData* data, uint32_t row, EvCell* value) noexcept;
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
  // The row's cell.
  EvCell* valueCell() override { return value_; }
  EvCell* valueCellAt(int64_t) override { return nullptr; }
  EvListElement* nextElement() override { return next(); }
  void destroyWithoutTail() override;
  EvListElement* tail() const noexcept override { return tail_.load(std::memory_order_acquire); }

 private:
  friend class EvQueryData;

  EvQueryData* data_;
  EvCell* value_;  // owned
  uint32_t row_;
  std::atomic<EvQueryListElement*> tail_{nullptr};
};

static_assert(sizeof(EvQueryListElement) <= 48, "a query row element fits Seq./Op. Pool 3");

}  // namespace FENU_Evaluator
