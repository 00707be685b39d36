#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/EvOperatorCell.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// Record field names to element indices, in name order; a negative index
// counts as absent. Shared by a record literal, the records evaluated from
// it and their updated copies; a writer copies it first when it is shared.
using utilRecordNames = std::map<kvu::kvuStdString, int16_t>;
using RecordNames = std::shared_ptr<utilRecordNames>;

// At most this many elements in a tuple or record, and names in a record.
inline constexpr std::size_t kMaxTupleElements = 65535;
inline constexpr std::size_t kMaxRecordNames = 32768;

// Base of the cells that own an element array of a length known at run
// time. The payload points to the first element cell; the array is one
// block of the thread's universal pool whose prefix holds the header: the
// element count (16 bits) at 0, then, in the counted kinds, the reference
// count (32 bits, atomic) at 4, then, in records, the names at 8.
class EvUniversalClosureCell : public EvClosureBaseCell {
 public:
  static constexpr unsigned short kStaticTuplePrefix = 2;
  static constexpr unsigned short kCountedPrefix = 8;
  static constexpr unsigned short kRecordPrefix = 24;

  EvCell* elements() const noexcept { return payloadPointer<EvCell>(); }
  EvCell& element(std::size_t i) const noexcept { return elements()[i]; }
  uint16_t count() const noexcept;

  int32_t compareIdentity(EvCell& other) override;
  void destroy(bool freeObject) override;
  void release() override;
  void walkComponents() override;
  void accept(AegVisitor& visitor) override;
  // Element arrays are not copied: throws std::runtime_error.
  void afterCopy() override;
  int32_t argumentCount() override;

 protected:
  EvUniversalClosureCell() noexcept = default;
  // A new array of count empty cells with a header of prefix bytes; the
  // counted kinds start with one reference, records share names. Refuses
  // more than kMaxTupleElements with kvu::Exception before allocating.
  void makeArray(std::size_t count, unsigned short prefix, const RecordNames* names = nullptr);
  std::byte* header() const noexcept;
  std::atomic<int32_t>& references() const noexcept;
  RecordNames& names() const noexcept;
  // Releases the elements and gives the block back; records first drop
  // their names.
  void freeArray(bool record) noexcept;
};

// The counted kinds: copies share the array, the last holder ends it.
class EvUniversalClosureWithRefCountCell : public EvUniversalClosureCell {
 public:
  void release() override;
  void destroy(bool freeObject) override;
  void accept(AegVisitor& visitor) override;
  void afterCopy() override;

 protected:
  virtual bool isRecord() const noexcept { return false; }
};

// A tuple literal: its elements are expressions; evaluating it gives a
// dynamic tuple of their values.
class EvStaticTupleCell : public EvUniversalClosureCell {
 public:
  explicit EvStaticTupleCell(uint16_t count);

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  EvCell* withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) override;
  void accept(AegVisitor& visitor) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

 protected:
  struct RecordArray {};
  explicit EvStaticTupleCell(RecordArray) noexcept {}
};

// A record literal: expressions under names; evaluating it gives a dynamic
// record sharing the names.
class EvStaticRecordCell_v2 : public EvStaticTupleCell {
 public:
  // count empty elements under a new, empty names table.
  explicit EvStaticRecordCell_v2(uint16_t count);

  const RecordNames& recordNames() const noexcept { return names(); }
  // Moves the 16-byte pool cell's bytes into the element of name (a new
  // name gets the next index) and gives the cell back unreleased.
  void setElement(const kvu::kvuStdString& name, EvCell* cell);
  void setElementFrom(const kvu::kvuStdString& name, uint32_t position, EvCell* cell);

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  void pushRecordElement(const kvu::kvuStdString& name) override;
  void pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) override;
  EvCell* withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue) override;
  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

// A tuple value.
class EvDynamicTupleCell : public EvUniversalClosureWithRefCountCell {
 public:
  // count empty elements, one reference.
  explicit EvDynamicTupleCell(uint16_t count);

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  EvCell* withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) override;
  void accept(AegVisitor& visitor) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

 protected:
  struct RecordArray {};
  explicit EvDynamicTupleCell(RecordArray) noexcept {}
};

// A record value.
class EvDynamicRecordCell_v2 : public EvDynamicTupleCell {
 public:
  // count empty elements, one reference, sharing names.
  EvDynamicRecordCell_v2(uint16_t count, const RecordNames& names);

  const RecordNames& recordNames() const noexcept { return names(); }

  void pushRecordElement(const kvu::kvuStdString& name) override;
  void pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) override;
  bool hasRecordElement(const kvu::kvuStdString& name) override;
  EvCell* withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue) override;
  void accept(AegVisitor& visitor) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

 protected:
  bool isRecord() const noexcept override { return true; }
};

static_assert(sizeof(EvStaticRecordCell_v2) == 16 && sizeof(EvDynamicRecordCell_v2) == 16);

// The update selectors: sub-cell 0 the target, sub-cell 1 the new value;
// the extra bytes point to the path (heap), outermost step first. Copies
// are deep.
class EvTupleAttributeUpdater final : public EvOperatorCell<2, 8> {
 public:
  explicit EvTupleAttributeUpdater(std::vector<int32_t> path);

  const std::vector<int32_t>& path() const noexcept;

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  void afterCopy() override;
};

class EvRecordAttributeUpdater_v2 final : public EvOperatorCell<2, 8> {
 public:
  explicit EvRecordAttributeUpdater_v2(std::vector<kvu::kvuStdString> path);

  const std::vector<kvu::kvuStdString>& path() const noexcept;

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  void afterCopy() override;
};

// Factories: new 16-byte cells from the calling thread's pool.
EvCell* newStaticTupleCell(uint16_t count);
EvCell* newStaticRecordCell(uint16_t count);
EvCell* newTupleAttributeUpdaterCell(const std::vector<int32_t>& path);
EvCell* newRecordAttributeUpdaterCell(const std::vector<kvu::kvuStdString>& path);
// A dynamic record with one empty element per distinct name.
EvCell* newDynamicRecordCell(const std::vector<kvu::kvuStdString>& names);

// Each distinct name in order, the first occurrence giving the index.
// Refuses more than kMaxRecordNames names with kvu::Exception.
RecordNames makeRecordNames(const std::vector<kvu::kvuStdString>& names);
// Turns out (holding nothing) into a dynamic record of one empty element
// per name of the table, sharing it.
void makeRecord(EvCell& out, const RecordNames& names);
// The index of name, added with the next index when absent (the table
// copied first when shared).
int16_t addRecordName(RecordNames& names, const kvu::kvuStdString& name);

}  // namespace FENU_Evaluator
