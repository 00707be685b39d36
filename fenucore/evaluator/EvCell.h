#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "fenucore/util/DateTime.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_DataTypes {
class DataType;
}

namespace FENU_Evaluator {

class AegVisitor;

// Every node of the evaluation graph and every value is a cell: its class
// (the table of the 48 operations below, in this order) and one 8-byte
// payload whose meaning belongs to the class. Cells are exactly 16 bytes so
// that values move as two words and stacks, frames and arrays of values are
// plain arrays of cells.
//
// Ownership: a value is copied as its 16 raw bytes followed by afterCopy on
// the copy (which then owns its own share of the payload), moved as its raw
// bytes alone (the source is then forgotten), and dropped by release. C++
// construction and destruction give up nothing; ownership ends by release
// (and the return of a pool cell to its pool) or by destroy.
//
// Defaults that need the value of a cell that is not one ask evaluateToNew
// (or applyToNew) for a value v, work on v and give v's cell back to the
// thread's pool: without release when only its payload was read, after
// release otherwise (also when the work on v throws).
class EvCell {
 public:
  EvCell() noexcept = default;
  explicit EvCell(uint64_t payload) noexcept : payload_(payload) {}
  EvCell(const EvCell&) = delete;
  EvCell& operator=(const EvCell&) = delete;

  // 0 to 3: the value onto the thread's evaluation stack, into the caller's
  // empty cell, or into a new pool cell that the caller owns.
  virtual void evaluate();
  virtual void evaluateTo(EvCell& out);
  virtual void evaluateToValue(EvCell& out);
  virtual EvCell* evaluateToNew();
  // 4 to 8: the value as a plain value; nothing is left on the stack.
  virtual int64_t asInt();
  virtual double asFloat();
  virtual bool asBool();
  virtual kvu::DateTime asDateTime();
  virtual void asString(kvu::kvuStdString& io);  // replaces io's text
  // 9 to 16: the same with the cell applied to the frame the caller pushed.
  virtual void apply();
  virtual void applyTo(EvCell& out);
  virtual EvCell* applyToNew();
  virtual int64_t applyAsInt();
  virtual double applyAsFloat();
  virtual bool applyAsBool();
  virtual kvu::DateTime applyAsDateTime();
  virtual void applyAsString(kvu::kvuStdString& io);
  // 17: the element cell inside the collection (not a copy) at the index
  // that the index cell's asInt gives.
  virtual EvCell* elementAt(EvCell& index);
  // 18, 19: the record element by name, or by a path of names (the
  // outermost last), pushed on the evaluation stack.
  virtual void pushRecordElement(const kvu::kvuStdString& name);
  virtual void pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path);
  // 20: the cell a reference or proxy stands for; the cell itself here.
  virtual EvCell* target();
  // 21: a new pool cell, a copy of the tuple with the element at the path
  // replaced by newValue (owned by the call).
  virtual EvCell* withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue);
  virtual bool hasRecordElement(const kvu::kvuStdString& name);
  // 23: as 21 for a record and a path of field names.
  virtual EvCell* withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue);
  // 24: a process-wide type known without evaluating.
  virtual const FENU_DataTypes::DataType* staticDataType();
  virtual bool isString();
  virtual bool isList();
  // 27: the cell's type into the caller's handle.
  virtual void getDataType(FENU_DataTypes::DataType& out);
  // 28: order by identity: the class, then the payloads as unsigned numbers.
  virtual int32_t compareIdentity(EvCell& other);
  // 29: gives up what the payload holds as a destructor would; with
  // freeObject the object, made with new, is deleted.
  virtual void destroy(bool freeObject);
  // 30: gives up what the payload holds; the 16 bytes are garbage afterwards.
  virtual void release();
  // 31: visits the component cells recursively, making lazy parts exist.
  virtual void walkComponents();
  // 32: calls the visitor's operation for the cell's kind with the cell.
  virtual void accept(AegVisitor& visitor);
  // 33: the 16 bytes into the caller's empty cell, then afterCopy there.
  virtual void copyTo(EvCell& out);
  virtual EvCell* stagedValue();
  virtual bool isStaged();
  // 36: a new instance of a built-in function prototype; null otherwise.
  virtual EvCell* newInstance();
  // 37: makes a raw copy own its own share of the payload.
  virtual void afterCopy();
  // 38: keeps a temporary collection's data alive a while after its
  // release, while a pointer into it is being handed out.
  virtual void deferRelease();
  // 39: value order; only the sign counts.
  virtual int64_t compare(EvCell& other);
  // 40 to 42: texts into the caller's string (replacing its text).
  virtual void toText(kvu::kvuStdString& out, bool quoted);
  virtual void toShortText(kvu::kvuStdString& out, bool quoted);
  virtual void toSourceText(kvu::kvuStdString& out, uint16_t indent);
  virtual bool isFrameIndependent();
  virtual int32_t argumentCount();
  virtual bool isMetaFunction();
  virtual bool isFunctionCell();
  virtual bool isReserved();

  // Gives up nothing: see destroy and release.
  virtual ~EvCell();

  uint64_t payload() const noexcept { return payload_; }
  int64_t payloadInt() const noexcept { return static_cast<int64_t>(payload_); }
  template <class T>
  T* payloadPointer() const noexcept {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(payload_));
  }

  // The class identity: the cell's first word, the address of its class's
  // operation table. Fixed per class for the run; one table per class in a
  // deliverable (every class's first operation is defined out of line).
  uintptr_t classIdentity() const noexcept {
    uintptr_t word;
    std::memcpy(&word, static_cast<const void*>(this), sizeof word);
    return word;
  }
  bool sameClassAs(const EvCell& other) const noexcept { return classIdentity() == other.classIdentity(); }

  // The 16 bytes of source into the storage at destination (a move: the
  // destination now owns what the source held). Returns the cell there.
  //
  // The bytes go as two 8-byte words through general registers. A cell is
  // most often copied just after it was built, by two 8-byte stores (class
  // word, payload); one 16-byte load of such a cell cannot take its bytes
  // from the pending stores and waits until they reach the cache, tens of
  // cycles on the call path, where values are pushed, moved down into frames
  // and read back at once. The empty asm keeps the compiler from merging the
  // two words into one vector move.
  [[gnu::always_inline]] static EvCell* rawCopy(void* destination, const EvCell& source) noexcept {
    const auto* from = reinterpret_cast<const unsigned char*>(&source);
    uint64_t classWord, payloadWord;
    std::memcpy(&classWord, from, sizeof classWord);
    std::memcpy(&payloadWord, from + sizeof classWord, sizeof payloadWord);
    asm("" : "+r"(classWord), "+r"(payloadWord));
    auto* to = static_cast<unsigned char*>(destination);
    std::memcpy(to, &classWord, sizeof classWord);
    std::memcpy(to + sizeof classWord, &payloadWord, sizeof payloadWord);
    return std::launder(static_cast<EvCell*>(destination));
  }

  // release, then the 16-byte pool cell back to the calling thread's pool.
  static void releaseAndFree(EvCell* poolCell);
  // The pool cell's bytes into out, the cell back to the pool unreleased.
  static void moveTo(EvCell* poolCell, EvCell& out);
  // The plain kvu::Exception 9 / 23 of a cell that cannot be evaluated so.
  [[noreturn]] static void throwUnsupportedEvaluation();

 protected:
  void setPayload(uint64_t payload) noexcept { payload_ = payload; }
  void setPayloadPointer(const void* pointer) noexcept {
    payload_ = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
  }

 private:
  uint64_t payload_ = 0;
};

static_assert(sizeof(EvCell) == 16 && alignof(EvCell) == 8);

// What the defaults produce: a cell whose evaluation is an error of the
// graph. Its payload is the address where it was first written.
class EvInvalidCell : public EvCell {
 public:
  explicit EvInvalidCell(const void* firstAddress) noexcept { setPayloadPointer(firstAddress); }

  void evaluate() override;
  // Reports "Error: Cell Evaluated!\n" to the thread's reporter (when an
  // evaluation state is active) and throws EvException 1.
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
};

static_assert(sizeof(EvInvalidCell) == 16 && alignof(EvInvalidCell) == 8);

// Cells that are values: evaluation yields a copy of the cell itself.
class EvValueCell : public EvCell {
 public:
  using EvCell::EvCell;

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
};

static_assert(sizeof(EvValueCell) == 16 && alignof(EvValueCell) == 8);

// Fills count cells of destination from source, first to last: each cell's
// raw bytes, then its afterCopy on the copy before the next one. When an
// afterCopy throws, the copies already fixed are released, last first, and
// the exception passes on. The source is only read.
void copyCells(const EvCell* source, EvCell* destination, std::size_t count);
// The out-of-line fills of the 7- and 8-cell closures.
void copyCells7(const EvCell* source, EvCell* destination);
void copyCells8(const EvCell* source, EvCell* destination);

// Releases count cells that a holder owns, first to last. Every holder of
// cells (closure blocks, collections, list elements, cached and staged
// values) releases them through here, so graphs and values of any depth
// are given up in bounded native stack on any thread, without stack
// blocks: below a fixed depth of nested releases, or once the stack has
// passed the thread's low mark, the cells' 16 bytes move to the thread's
// work list, which the outermost release works off cell by cell. Order is
// then first to last per holder, not across holders.
void releaseSubCells(EvCell* cells, std::size_t count) noexcept;

// The readable name of the cell's class, "class " + the qualified name.
kvu::kvuStdString getCellClassName(const EvCell& cell);
// A debug text: the kind, " - ", the class name, " addr:" and the payload
// in signed decimal.
kvu::kvuStdString cellDescription(const EvCell& cell);

}  // namespace FENU_Evaluator
