#pragma once

#include <cstddef>
#include <cstdint>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/RefCountedData.h"

namespace FENU_Evaluator {

// Array data: a root owns its elements, which follow its 64-byte header in
// one block of the thread's "UniversalCellMemoryPool"; a view (a header
// block alone) stands for a range of a root's elements and holds one
// reference on that root. Views are made over roots only. Arrays are never
// changed after their creator filled them, except by the holder of the only
// reference on a root (a map writes its results over an array nobody else
// holds); arrays of values are read from many threads at once without locks.
class IEvArrayCellData : public EvRefCountedDataBase {
 public:
  static constexpr std::size_t kHeaderBytes = 64;
  // Element counts stay below this, so that indices fit 32 bits.
  static constexpr int64_t kCountLimit = int64_t{1} << 32;

  // Blocks go back to the calling thread's universal pool.
  static void operator delete(void* block) { releaseThreadBlock(block); }

  void releaseToPool() override { delete this; }

  // The root this data is a view of; null for a root.
  IEvArrayCellData* base() const noexcept { return base_; }
  // Where a view starts in its root (0 for a root).
  uint64_t offset() const noexcept { return offset_; }
  uint64_t count() const noexcept { return count_; }
  // True when the elements are values, false when they are expressions.
  bool holdsValues() const noexcept { return holdsValues_; }
  // The creator clears the flag when it stores expressions.
  void setHoldsValues(bool values) noexcept { holdsValues_ = values; }
  // True when the creator saw that every element is plain (PlainCells): a
  // root's release then skips its elements. False says nothing.
  bool elementsPlain() const noexcept { return elementsPlain_; }
  void setElementsPlain(bool plain) noexcept { elementsPlain_ = plain; }

  // i wrapped into [0, count) (count must be positive): -1 is the last
  // element, count the first.
  uint64_t wrap(int64_t i) const noexcept {
    const auto n = static_cast<int64_t>(count_);
    if (i >= 0 && i < n) return static_cast<uint64_t>(i);
    int64_t r = i % n;
    if (r < 0) r += n;
    return static_cast<uint64_t>(r);
  }

  // A new view of [from, to) of this root, with one more reference on it;
  // the view itself has none yet.
  virtual IEvArrayCellData* subview(uint64_t from, uint64_t to) = 0;
  // Element i (wrapped) as a cell; null for an empty array.
  virtual EvCell* cellAt(int64_t i) = 0;
  // Every element into consecutive cells that hold nothing: copies of
  // values, or the values of expressions. On a failure the cells written
  // so far are released.
  virtual void copyCellsTo(EvCell* out) = 0;
  virtual void elementText(kvu::kvuStdString& out, uint64_t i, bool quoted) = 0;
  virtual void elementShortText(kvu::kvuStdString& out, uint64_t i, bool quoted) = 0;
  virtual void elementSourceText(kvu::kvuStdString& out, uint64_t i, uint16_t indent) = 0;
  // A root releases what it owns, a view its reference on the root.
  virtual void releaseContents() = 0;

  // The texts of an array value: "[# " elements ", " " #]"; the preview
  // shows at most 10 elements, else the first five, ", ...", the last two
  // and " #] (len=" n ")"; the source text is "[" elements "," "]", with an
  // indent "[ " elements ", " " ]". NULL texts are written as "Null".
  void text(kvu::kvuStdString& out, bool quoted);
  void shortText(kvu::kvuStdString& out, bool quoted);
  void sourceText(kvu::kvuStdString& out, uint16_t indent);

 protected:
  IEvArrayCellData(IEvArrayCellData* base, uint64_t offset, uint64_t count, bool holdsValues, void* elements) noexcept
      : base_(base), offset_(offset), count_(count), holdsValues_(holdsValues), elementsPlain_(false),
        elements_(elements) {}

  // The bytes of a root of count elements of elementBytes each (the header
  // first, rounded up to whole cells). Throws EvException 2 (sub-code 1)
  // for a negative count or one of 2^32 or more, before anything is taken.
  static std::size_t rootBlockBytes(int64_t count, std::size_t elementBytes);
  // The storage right after the header of a block.
  static void* storageAfterHeader(void* block) noexcept { return static_cast<std::byte*>(block) + kHeaderBytes; }

  // The sharing rule of a slice of k elements (0 < k < count) of an array
  // of count: a view when it is more than half of the array or leaves fewer
  // than 50 elements out, else a copy, so that a small slice does not keep
  // a large root alive.
  static bool sliceIsView(uint64_t count, uint64_t k) noexcept { return k > count / 2 || count - k < 50; }

  // Gives the reference on the root back, for views.
  void releaseBase() {
    if (base_ != nullptr) base_->releaseReference();
  }

  IEvArrayCellData* base_;
  uint64_t offset_;
  uint64_t count_;
  bool holdsValues_;
  bool elementsPlain_;
  void* elements_;
};

// Data of an array of cells. A root's cells are owned: each owns what its
// payload holds.
class EvArrayCellData_Cell final : public IEvArrayCellData {
 public:
  // A new root of n cells (not yet filled) from the calling thread's
  // universal pool: no references, no base, holdsValues true. The creator
  // fills every cell before anyone else sees the data (EvArrayFilling).
  // Refuses n < 0 and n >= 2^32 with EvException 2 (sub-code 1).
  static EvArrayCellData_Cell* create(int64_t n);

  ~EvArrayCellData_Cell() override;

  EvCell* elements() const noexcept { return static_cast<EvCell*>(elements_); }
  EvCell& element(uint64_t i) const noexcept { return elements()[i]; }

  EvArrayCellData_Cell* subview(uint64_t from, uint64_t to) override;
  EvCell* cellAt(int64_t i) override;
  void copyCellsTo(EvCell* out) override;
  void elementText(kvu::kvuStdString& out, uint64_t i, bool quoted) override;
  void elementShortText(kvu::kvuStdString& out, uint64_t i, bool quoted) override;
  void elementSourceText(kvu::kvuStdString& out, uint64_t i, uint16_t indent) override;
  void releaseContents() override;

  // Elements [from, to) for 0 <= from <= to <= count, no reference taken
  // for the caller: the data itself for the whole range, new empty data for
  // an empty range, a view (of the root) when the range is more than half
  // of the array or leaves fewer than 50 elements out, else a copy, so that
  // a small slice does not keep a large root alive. Other ranges throw
  // EvException 2 (sub-code 2).
  EvArrayCellData_Cell* subArray(uint64_t from, uint64_t to);
  // The root's view of [from, to) of the given array, the offsets of the
  // views on the way to the root added.
  static EvArrayCellData_Cell* subArrayOfRoot(EvArrayCellData_Cell* array, uint64_t from, uint64_t to);
  // The index of the first element whose compare with the probe is 0, or -1.
  int64_t indexOf(EvCell& probe);

  // For a creator that failed: the first filled cells are released and the
  // block goes back to the pool. Only for data nobody else holds.
  void abandon(uint64_t filled);

 private:
  using IEvArrayCellData::IEvArrayCellData;
};

static_assert(sizeof(EvArrayCellData_Cell) <= IEvArrayCellData::kHeaderBytes, "array header fits 64 bytes");

// A root of cells being filled by its creator. When the creator fails before
// done, the cells filled so far are released and the block goes back to the
// pool.
class EvArrayFilling {
 public:
  explicit EvArrayFilling(EvArrayCellData_Cell* data) noexcept : data_(data) {}
  ~EvArrayFilling() {
    if (data_ != nullptr) data_->abandon(filled_);
  }
  EvArrayFilling(const EvArrayFilling&) = delete;
  EvArrayFilling& operator=(const EvArrayFilling&) = delete;

  // The next cell to fill; filledOne after it holds a value.
  EvCell& nextCell() const noexcept { return data_->element(filled_); }
  void filledOne() noexcept { ++filled_; }
  // After a block of n cells from nextCell on was filled at once.
  void filledMany(uint64_t n) noexcept { filled_ += n; }
  EvArrayCellData_Cell* done() noexcept {
    EvArrayCellData_Cell* data = data_;
    data_ = nullptr;
    return data;
  }

 private:
  EvArrayCellData_Cell* data_;
  uint64_t filled_ = 0;
};

// Data of an array of plain numbers, 8 bytes per element; its elements are
// always values. Only long long is instantiated.
template <class T>
class EvArrayCellData_Optimized final : public IEvArrayCellData {
 public:
  // A new root of n numbers (not yet written), as EvArrayCellData_Cell::create.
  static EvArrayCellData_Optimized* create(int64_t n);

  ~EvArrayCellData_Optimized() override;

  T* elements() const noexcept { return static_cast<T*>(elements_); }

  EvArrayCellData_Optimized* subview(uint64_t from, uint64_t to) override;
  // Numbers [from, to) by the sharing rule of EvArrayCellData_Cell::subArray:
  // this data, new empty data, a view of the root or a new root of the
  // numbers; no reference taken for the caller.
  EvArrayCellData_Optimized* subArray(uint64_t from, uint64_t to);
  // An Int cell reserved for cellAt by the calling thread, now holding
  // element i; the thread's next cellAt of an integer array overwrites it.
  EvCell* cellAt(int64_t i) override;
  void copyCellsTo(EvCell* out) override;
  void elementText(kvu::kvuStdString& out, uint64_t i, bool quoted) override;
  void elementShortText(kvu::kvuStdString& out, uint64_t i, bool quoted) override;
  void elementSourceText(kvu::kvuStdString& out, uint64_t i, uint16_t indent) override;
  void releaseContents() override;

 private:
  using IEvArrayCellData::IEvArrayCellData;
};

extern template class EvArrayCellData_Optimized<long long>;
static_assert(sizeof(EvArrayCellData_Optimized<long long>) <= IEvArrayCellData::kHeaderBytes);

// Marks the array cells of either kind; it has no operations.
class IEvArrayCell {};

// An array of cells: the cell owns one reference on its data.
class EvArrayCell_Cell final : public EvRefCountValueCell<IEvArrayCellData>, public IEvArrayCell {
 public:
  // Takes one reference on data.
  explicit EvArrayCell_Cell(EvArrayCellData_Cell* data) noexcept : EvRefCountValueCell(data) {}

  EvArrayCellData_Cell* arrayData() const noexcept { return static_cast<EvArrayCellData_Cell*>(data()); }

  // Arrays of values are copied; arrays of expressions give a new array of
  // their values.
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // Throws EvException 22 (sub-code -1) for an empty array; indices wrap.
  EvCell* elementAt(EvCell& index) override;
  // Array['1] with element 0's type for the element.
  void getDataType(FENU_DataTypes::DataType& out) override;
  void walkComponents() override;
  void accept(AegVisitor& visitor) override;
  // A staged cell over a copy of this one.
  void copyTo(EvCell& out) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

  // Writes into out (holding nothing) an array cell over a new root of the
  // elements' values, in index order.
  void evaluateElements(EvCell& out);
};

static_assert(sizeof(EvArrayCell_Cell) == 16 && alignof(EvArrayCell_Cell) == 8);

// An array of plain numbers (only long long is instantiated).
template <class T>
class EvArrayCell_Optimized final : public EvRefCountValueCell<IEvArrayCellData>, public IEvArrayCell {
 public:
  // Takes one reference on data.
  explicit EvArrayCell_Optimized(EvArrayCellData_Optimized<T>* data) noexcept : EvRefCountValueCell(data) {}

  EvArrayCellData_Optimized<T>* arrayData() const noexcept {
    return static_cast<EvArrayCellData_Optimized<T>*>(data());
  }

  // An Int cell reserved for elementAt by the calling thread, now holding
  // the element; the thread's next such call overwrites it. Throws
  // EvException 22 (sub-code -1) for an empty array.
  EvCell* elementAt(EvCell& index) override;
  // Array[Int] (Array['1] with Int for the element).
  void getDataType(FENU_DataTypes::DataType& out) override;
  void copyTo(EvCell& out) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

extern template class EvArrayCell_Optimized<long long>;
static_assert(sizeof(EvArrayCell_Optimized<long long>) == 16 && alignof(EvArrayCell_Optimized<long long>) == 8);

}  // namespace FENU_Evaluator
