#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/RefCountedData.h"

class VariableSet;

namespace FENU_Evaluator {

// The data of a map value: two arrays of the same length, key i and value i
// forming entry i, in the order they were built. Never changed once made,
// so it is read from many threads without locks. The data holds one
// reference on each array; two maps may share one.
//
// Lookup scans the keys, except in a map of more than kIndexThreshold keys
// that are all Int or all String cells: its first lookup sorts the key
// positions (stably, so the first of equal keys still wins) and later ones
// search that index.
class EvMapCellData final : public EvRefCountedDataBase {
 public:
  static constexpr uint64_t kIndexThreshold = 16;

  static void* operator new(std::size_t) { return allocateCells<3>(); }
  static void operator delete(void* block) { freeCells<3>(block); }

  // Takes one reference on each array; a null array stands for a new empty
  // one. The arrays must have the same count (EvMapCell checks arrays from
  // program data).
  EvMapCellData(EvArrayCellData_Cell* keys, EvArrayCellData_Cell* values);
  // Every variable visible through the set, as string cells, in the order
  // of the set's visible-entry walk.
  explicit EvMapCellData(const VariableSet& set);
  ~EvMapCellData() override;

  void releaseToPool() override { delete this; }
  virtual uint64_t size() const noexcept { return keys_->count(); }
  virtual EvArrayCellData_Cell* keys() const noexcept { return keys_; }
  virtual EvArrayCellData_Cell* values() const noexcept { return values_; }
  // The position of the first key equal to key, or -1: a binary search of
  // the lookup index when the map is large and its keys are all Ints or all
  // Strings, else a scan.
  int64_t keyPosition(EvCell& key);
  // The value cell of the first key equal to key (by the key's compare),
  // or null.
  virtual EvCell* findValue(EvCell& key);

  // This map's entries, then the other's whose key text this map lacks;
  // this data itself when there are none. New data has no references.
  EvMapCellData* joinedWith(const EvMapCellData& other) const;
  // Without the first entry whose key text equals name; this data itself
  // when there is none.
  EvMapCellData* without(const kvu::kvuStdString& name) const;
  // The first entry with key text name gets value (in its place), or the
  // pair is added last. Always new data.
  EvMapCellData* updatedWith(const kvu::kvuStdString& name, const kvu::kvuStdString& value) const;

 private:
  struct EntryCopy;
  const uint32_t* lookupIndex();
  int64_t indexedFind(const uint32_t* index, EvCell& key) const;

  EvArrayCellData_Cell* keys_;
  EvArrayCellData_Cell* values_;
  // Null until the first lookup of a large map; then the sorted positions,
  // or a marker that the keys cannot be indexed.
  std::atomic<const uint32_t*> index_{nullptr};
};

static_assert(sizeof(EvMapCellData) <= 48, "map data fits a 48-byte cell block");

// A map value: the cell owns one reference on its data.
class EvMapCell : public EvRefCountValueCell<EvMapCellData> {
 public:
  // Takes one reference on data.
  explicit EvMapCell(EvMapCellData* data) noexcept : EvRefCountValueCell(data) {}
  // A map over new data of the two arrays (null: empty). Arrays of
  // different counts throw EvException 19 (sub-code 1) and are not taken.
  EvMapCell(EvArrayCellData_Cell* keys, EvArrayCellData_Cell* values);

  // The value of the index cell's value as a key; for a key the map lacks,
  // EvException 4 (sub-code 1) with the key's text.
  EvCell* elementAt(EvCell& index) override;
  // Map['1]['2], the first entry's types put in when there is one.
  void getDataType(FENU_DataTypes::DataType& out) override;
  // Class, then size, then entry by entry, key before value.
  int64_t compare(EvCell& other) override;
  // "[<k,v>, <k,v>]", the preview cut after 10 entries, the source text
  // "{k:v,k:v}" (with an indent, one entry per line).
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

  // The value cell for key, or null.
  virtual EvCell* findValue(EvCell& key);
  virtual uint64_t size();
};

static_assert(sizeof(EvMapCell) == 16 && alignof(EvMapCell) == 8);

// One row of an untyped query: column name to column text. The keys array
// is the query's column names, shared by its rows.
class EvQueryRowCell final : public EvMapCell {
 public:
  using EvMapCell::EvMapCell;

  // A column the row lacks reads as one process-wide NULL string cell.
  EvCell* findValue(EvCell& key) override;
};

static_assert(sizeof(EvQueryRowCell) == 16 && alignof(EvQueryRowCell) == 8);

// The process-wide Map['1]['2].
const FENU_DataTypes::DataType& SharedMapType();

}  // namespace FENU_Evaluator
