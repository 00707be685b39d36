/*
 * Supplies the default cell operations, the invalid and value cells, and the bulk copies used for
 * arrays of cells. The typed reads and element operations ask the virtual evaluateToNew or
 * applyToNew for a temporary, so a class that overrides evaluateToNew gets working defaults for
 * the rest. The base version yields an EvInvalidCell, whose own evaluation reports an error and
 * throws, while an EvValueCell yields a copy of itself. Temporaries come from the thread's pool
 * and go back on failure too, released only when they still own something.
 */
#include "fenucore/evaluator/EvCell.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/CellClassName.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PlainCells.h"
#include "fenucore/types/DataType.h"

namespace FENU_Evaluator {

namespace {

// A value taken by a default: its 16-byte pool cell goes back to the pool
// when the default is done with it, released unless only its payload was
// read (also when the work on it throws).
class TakenValue {
 public:
  explicit TakenValue(EvCell* cell) noexcept : cell_(cell) {}
  ~TakenValue() {
    if (cell_ == nullptr) return;
    if (release_) cell_->release();
    freeCells<1>(cell_);
  }
  TakenValue(const TakenValue&) = delete;
  TakenValue& operator=(const TakenValue&) = delete;

  EvCell* operator->() const noexcept { return cell_; }
  EvCell& operator*() const noexcept { return *cell_; }
  // Only the payload, which owns nothing for such values, was read.
  void withoutRelease() noexcept { release_ = false; }

 private:
  EvCell* cell_;
  bool release_ = true;
};

double payloadAsDouble(const EvCell& cell) noexcept {
  double value;
  const uint64_t bits = cell.payload();
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The text of the string whose body the payload points to.
kvu::kvuStdString payloadString(const EvCell& cell) {
  return kvu::kvuStdString(cell.payloadPointer<kvu::kvuStdString::tBaseString>()->text);
}

// Payloads compare as unsigned words, so one holding -1 is 0xFFFFFFFFFFFFFFFF and ranks above 1.
int signOfUnsigned(uint64_t a, uint64_t b) noexcept { return a > b ? 1 : (a < b ? -1 : 0); }

}  // namespace

// The first operation is the key function: the class's table lives here.
void EvCell::evaluate() {
  // Nothing fails yet: the invalid cell is pushed like a value, and the error is raised when that
  // cell itself is evaluated. Its payload records the pool cell's address, not the stack slot's.
  EvaluationState& state = currentEvaluationState();
  void* cell = allocateCells<1>();
  try {
    state.pushMoved(*new (cell) EvInvalidCell(cell));
  } catch (...) {
    freeCells<1>(cell);
    throw;
  }
  freeCells<1>(cell);
}

void EvCell::evaluateTo(EvCell& out) { new (&out) EvInvalidCell(&out); }

void EvCell::evaluateToValue(EvCell& out) { evaluateTo(out); }

EvCell* EvCell::evaluateToNew() {
  void* cell = allocateCells<1>();
  return new (cell) EvInvalidCell(cell);
}

int64_t EvCell::asInt() {
  TakenValue v(evaluateToNew());
  v.withoutRelease();
  return v->payloadInt();
}

double EvCell::asFloat() {
  TakenValue v(evaluateToNew());
  v.withoutRelease();
  return payloadAsDouble(*v);
}

// Only the low byte counts: 256 (0x100) gives false and 257 gives true. EvBinaryFunctionCell
// overrides this and tests the whole word.
bool EvCell::asBool() { return (asInt() & 0xFF) != 0; }

kvu::DateTime EvCell::asDateTime() {
  TakenValue v(evaluateToNew());
  v.withoutRelease();
  return kvu::DateTime::fromPacked(v->payload());
}

void EvCell::asString(kvu::kvuStdString& io) {
  TakenValue v(evaluateToNew());
  // The release stays on here because the payload points to a string body; it runs after io has
  // been assigned.
  io = payloadString(*v);
}

// Applying falls back to evaluating through virtual calls. The typed apply reads build on
// applyToNew, so a class that overrides only asInt does not change applyAsInt.
void EvCell::apply() { evaluate(); }

void EvCell::applyTo(EvCell& out) { evaluateTo(out); }

EvCell* EvCell::applyToNew() { return evaluateToNew(); }

int64_t EvCell::applyAsInt() {
  TakenValue v(applyToNew());
  v.withoutRelease();
  return v->payloadInt();
}

double EvCell::applyAsFloat() {
  TakenValue v(applyToNew());
  v.withoutRelease();
  return payloadAsDouble(*v);
}

bool EvCell::applyAsBool() { return (applyAsInt() & 0xFF) != 0; }

kvu::DateTime EvCell::applyAsDateTime() {
  TakenValue v(applyToNew());
  v.withoutRelease();
  return kvu::DateTime::fromPacked(v->payload());
}

void EvCell::applyAsString(kvu::kvuStdString& io) {
  TakenValue v(applyToNew());
  io = payloadString(*v);
}

// A value of this cell's own class would ask itself again for ever: such a
// cell is no collection (or record, or tuple) and the operation fails.
EvCell* EvCell::elementAt(EvCell& index) {
  TakenValue v(evaluateToNew());
  if (v->sameClassAs(*this)) throw EvException(21, 1);
  EvCell* element = v->elementAt(index);
  // The element pointer leads into v's data, and v is released on return. The hold must be taken
  // before that, or the caller could receive a pointer into freed data.
  v->deferRelease();
  return element;
}

void EvCell::pushRecordElement(const kvu::kvuStdString& name) {
  TakenValue v(evaluateToNew());
  if (v->sameClassAs(*this)) throw EvException(17, 1);
  v->pushRecordElement(name);
}

void EvCell::pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) {
  TakenValue v(evaluateToNew());
  if (v->sameClassAs(*this)) throw EvException(17, 2);
  v->pushRecordElementByPath(path);
}

EvCell* EvCell::target() { return this; }

EvCell* EvCell::withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) {
  TakenValue v(evaluateToNew());
  if (v->sameClassAs(*this)) throw EvException(21, 2);
  // The result is a new cell rather than a pointer into v, so no deferRelease is needed.
  return v->withTupleElement(path, length, newValue);
}

bool EvCell::hasRecordElement(const kvu::kvuStdString&) { return false; }

EvCell* EvCell::withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue) {
  TakenValue v(evaluateToNew());
  if (v->sameClassAs(*this)) throw EvException(17, 3);
  return v->withRecordElement(path, length, newValue);
}

const FENU_DataTypes::DataType* EvCell::staticDataType() { return &FENU_DataTypes::UndefinedDataType; }

bool EvCell::isString() { return false; }

bool EvCell::isList() { return false; }

void EvCell::getDataType(FENU_DataTypes::DataType& out) { out = FENU_DataTypes::UndefinedDataType; }

// The order between classes follows their table addresses, so it is consistent within one run but
// must not be stored or expected to repeat in another.
int32_t EvCell::compareIdentity(EvCell& other) {
  const uintptr_t a = classIdentity(), b = other.classIdentity();
  if (a != b) return a < b ? -1 : 1;
  return signOfUnsigned(payload(), other.payload());
}

void EvCell::destroy(bool freeObject) {
  if (freeObject) delete this;
}

void EvCell::release() {}

void EvCell::walkComponents() {}

void EvCell::accept(AegVisitor& visitor) { visitor.VisitCell(*this); }

void EvCell::copyTo(EvCell& out) { rawCopy(&out, *this)->afterCopy(); }

EvCell* EvCell::stagedValue() { return this; }

bool EvCell::isStaged() { return false; }

EvCell* EvCell::newInstance() { return nullptr; }

void EvCell::afterCopy() {}

void EvCell::deferRelease() {}

int64_t EvCell::compare(EvCell& other) {
  const uintptr_t a = classIdentity(), b = other.classIdentity();
  // The unsigned difference wraps and the cast restores its sign: 0x1000 against 0x1040 gives -64.
  // Narrowing the result to 32 bits could lose that sign.
  if (a != b) return static_cast<int64_t>(a - b);
  return signOfUnsigned(payload(), other.payload());
}

void EvCell::toText(kvu::kvuStdString& out, bool) {
  // For identity 4096 and payload 7 the text is *EvCell[4096:7]*. The identity is an address, so
  // the text can differ between runs.
  out = ("*EvCell[" + std::to_string(classIdentity()) + ":" + std::to_string(payloadInt()) + "]*").c_str();
}

// The short and source texts both go through toText, so overriding that one changes all three; the
// source text asks for the quoted form.
void EvCell::toShortText(kvu::kvuStdString& out, bool quoted) { toText(out, quoted); }

void EvCell::toSourceText(kvu::kvuStdString& out, uint16_t) { toText(out, true); }

bool EvCell::isFrameIndependent() { return true; }

int32_t EvCell::argumentCount() { return 0; }

bool EvCell::isMetaFunction() { return false; }

bool EvCell::isFunctionCell() { return false; }

bool EvCell::isReserved() { return false; }

EvCell::~EvCell() = default;

// Releasing through releaseSubCells rather than calling release directly keeps the native stack
// bounded for deeply nested values.
void EvCell::releaseAndFree(EvCell* poolCell) {
  releaseSubCells(poolCell, 1);
  freeCells<1>(poolCell);
}

// The old bytes of out are overwritten without a release, so out must own nothing beforehand.
void EvCell::moveTo(EvCell* poolCell, EvCell& out) {
  rawCopy(&out, *poolCell);
  freeCells<1>(poolCell);
}

void EvCell::throwUnsupportedEvaluation() { throw kvu::Exception(9, 23); }

// The scratch cell only gives evaluateTo a target to be called with. When that throws, unwinding
// returns the cell to the pool.
void EvInvalidCell::evaluate() {
  void* cell = allocateCells<1>();
  TakenValue scratch(new (cell) EvCell());
  scratch.withoutRelease();
  evaluateTo(*scratch);
}

void EvInvalidCell::evaluateTo(EvCell&) {
  // Without an active state there is no reporter to tell.
  if (kvu::MessageReporter* reporter = currentMessageReporter()) reporter->reportError("Error: Cell Evaluated!\n");
  throw EvException(1, -1);
}

EvCell* EvInvalidCell::evaluateToNew() {
  void* cell = allocateCells<1>();
  TakenValue scratch(new (cell) EvCell());
  scratch.withoutRelease();
  evaluateTo(*scratch);
  return nullptr;  // not reached: evaluateTo throws
}

void EvValueCell::evaluate() { currentEvaluationState().pushCopy(*this); }

void EvValueCell::evaluateTo(EvCell& out) { copyTo(out); }

EvCell* EvValueCell::evaluateToNew() {
  void* cell = allocateCells<1>();
  EvCell* copy = rawCopy(cell, *this);
  try {
    copy->afterCopy();
  } catch (...) {
    // Freed without release, since a copy whose afterCopy failed has no share of its own to give
    // up.
    freeCells<1>(cell);
    throw;
  }
  return copy;
}

void copyCells(const EvCell* source, EvCell* destination, std::size_t count) {
  const PlainCells plain;
  // Counts finished copies only. If the copy at index 3 throws, fixed is 3 and cells 2, 1 and 0
  // are released; cell 3 is left alone because it may still share the source's payload.
  std::size_t fixed = 0;
  try {
    for (; fixed < count; ++fixed) plain.copy(destination[fixed], source[fixed]);
  } catch (...) {
    while (fixed > 0) destination[--fixed].release();
    throw;
  }
}

// Fills like copyCells and also tells whether all the cells were of plain kinds, for which the raw
// bytes are the whole copy. An empty range gives true.
bool copyCellsNotingPlain(const EvCell* source, EvCell* destination, std::size_t count) {
  const PlainCells plain;
  bool allPlain = true;
  std::size_t fixed = 0;
  try {
    while (fixed < count) {
      const EvCell& first = source[fixed];
      if (!plain.holds(first)) {
        EvCell::rawCopy(&destination[fixed], first)->afterCopy();
        ++fixed;
        allPlain = false;
        continue;
      }
      // The run of cells of this plain kind as bytes, four at a time (one
      // branch for the four), in the same pass that reads them.
      const uintptr_t kind = first.classIdentity();
      // The count test comes first, so the four reads stay inside the range. Each XOR is zero only
      // for a matching class, so the OR is zero only when all four match. A run of 10 cells takes
      // two blocks here and leaves 2 for the loop below.
      while (count - fixed >= 4 &&
             ((source[fixed].classIdentity() ^ kind) | (source[fixed + 1].classIdentity() ^ kind) |
              (source[fixed + 2].classIdentity() ^ kind) | (source[fixed + 3].classIdentity() ^ kind)) == 0) {
        std::memcpy(static_cast<void*>(destination + fixed), static_cast<const void*>(source + fixed),
                    4 * sizeof(EvCell));
        fixed += 4;
      }
      // Takes the rest of the run and stops at the first other class, where the outer loop chooses
      // again. The first cell always matches its own kind, so each pass advances by at least one.
      while (fixed < count && source[fixed].classIdentity() == kind) {
        EvCell::rawCopy(&destination[fixed], source[fixed]);
        ++fixed;
      }
    }
  } catch (...) {
    while (fixed > 0) destination[--fixed].release();
    throw;
  }
  return allPlain;
}

void copyCells7(const EvCell* source, EvCell* destination) { copyCells(source, destination, 7); }

void copyCells8(const EvCell* source, EvCell* destination) { copyCells(source, destination, 8); }

kvu::kvuStdString getCellClassName(const EvCell& cell) {
  // typeid on a reference to a polymorphic class names the object's actual class, not EvCell.
  return kvu::kvuStdString(formatCellClassName(demangledTypeName(typeid(cell).name())));
}

kvu::kvuStdString cellDescription(const EvCell& cell) {
  // The pointer form of dynamic_cast gives null on a mismatch instead of throwing. A cell derived
  // straight from EvCell, such as EvInvalidCell, ends up as Unknown.
  const char* kind = dynamic_cast<const EvValueCell*>(&cell) != nullptr         ? "EvValueCell"
                     : dynamic_cast<const EvClosureBaseCell*>(&cell) != nullptr ? "EvClosureBaseCell"
                                                                                : "Unknown";
  kvu::kvuStdString text(kind);
  text += " - ";
  text += getCellClassName(cell);
  text += (" addr:" + std::to_string(cell.payloadInt())).c_str();
  return text;
}

}  // namespace FENU_Evaluator
