/*
 * Implements the cells that stand for another cell: arguments in the current frame, functions,
 * named expressions and several proxies. Most forward each operation to the cell they point at and
 * stay as they are. Two kinds rewrite themselves in place: a self-proxy copy takes over its
 * target's class and payload words under proxyMutex, and an updatable expression reference
 * evaluates its expression into itself. After such a rewrite the operation is dispatched again
 * through a laundered pointer, because the object now has another class. A self-proxy must be
 * pointed at a built cell before it is first evaluated.
 */
#include "fenucore/evaluator/ReferenceCells.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TypeCode.h"

namespace FENU_Evaluator {

namespace {

// Serialises the collapse of self-proxy copies, and nothing else.
constinit std::mutex proxyMutex;

// A cell is its class word, then its payload word.
constexpr std::size_t kPayloadOffset = sizeof(uintptr_t);

// Only the low 16 bits of the payload, read as a signed number, are the index; higher bits are
// dropped. A payload of 0x20003 therefore names argument 3.
EvCell& frameArgument(uint64_t payload) {
  return currentEvaluationState().argument(static_cast<std::size_t>(static_cast<int16_t>(payload & 0xFFFF)));
}

// Reinterprets the bits instead of converting the number: 0x3FF0000000000000 gives 1.0, where a
// cast would give about 4.6e18.
double bitsAsDouble(uint64_t bits) noexcept {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Argument values are the kinds the program's types say: a string argument
// hands over its own copy.
void argumentString(EvCell& argument, kvu::kvuStdString& io) { argument.asString(io); }

// Argument cells have no type of their own to report, so they answer with type variable 1,
// whatever the frame holds. The frame is not read, so this also works when no call is running.
void assignTypeVariableOne(FENU_DataTypes::DataType& out) {
  out.assign(new FENU_DataTypes::DataTypePurePolymorphic(FENU_DataTypes::TypeVariableCode(1), 0));
}

// Looks the cell up in the current program's metadata. Without metadata, or when the lookup finds
// nothing for this cell, out becomes the undefined type, so a caller never keeps a stale one.
void assignRecordedType(EvCell* cell, FENU_DataTypes::DataType& out) {
  ProgramMetaData::Imp* metaData = currentProgramMetaData();
  if (metaData != nullptr && metaData->originDataType(*cell, out)) return;
  out = FENU_DataTypes::UndefinedDataType;
}

// Gives the caller a pool cell holding the same class and payload words. The raw copy comes first,
// since afterCopy runs on the copy and takes the references it needs.
EvCell* copyIntoNewCell(EvCell& value) {
  void* cell = allocateCells<1>();
  EvCell* copy = EvCell::rawCopy(cell, value);
  try {
    copy->afterCopy();
  } catch (...) {
    // Only the memory is given back. The copy did not get its references, so destroying it would
    // release ones that belong to the original.
    freeCells<1>(cell);
    throw;
  }
  return copy;
}

}  // namespace

// EvArgumentCell

void EvArgumentCell::evaluate() {
  EvaluationState& state = currentEvaluationState();
  state.pushCopy(state.argument(static_cast<std::size_t>(index())));
}

// Copies the frame's cell as it stands instead of evaluating it. The frame keeps its own cell, so
// afterCopy must give the copy a reference of its own; otherwise counted data would be released
// twice for one reference.
void EvArgumentCell::evaluateTo(EvCell& out) { EvCell::rawCopy(&out, frameArgument(payload()))->afterCopy(); }

EvCell* EvArgumentCell::evaluateToNew() { return copyIntoNewCell(frameArgument(payload())); }

// The typed reads for int, float, bool and DateTime take the payload word directly, without asking
// the argument's class. They rely on the argument already being a value of the requested kind: an
// unevaluated or differently typed cell would have its raw word misread, not converted.
int64_t EvArgumentCell::asInt() { return frameArgument(payload()).payloadInt(); }

double EvArgumentCell::asFloat() { return bitsAsDouble(frameArgument(payload()).payload()); }

bool EvArgumentCell::asBool() { return frameArgument(payload()).payload() != 0; }

kvu::DateTime EvArgumentCell::asDateTime() { return kvu::DateTime::fromPacked(frameArgument(payload()).payload()); }

void EvArgumentCell::asString(kvu::kvuStdString& io) { argumentString(frameArgument(payload()), io); }

EvCell* EvArgumentCell::elementAt(EvCell& index) { return frameArgument(payload()).elementAt(index); }

void EvArgumentCell::getDataType(FENU_DataTypes::DataType& out) { assignTypeVariableOne(out); }

void EvArgumentCell::accept(AegVisitor& visitor) { visitor.VisitArgumentCell(*this); }

// The result depends on which frame is current, so the same cell can give a different value in the
// next call.
bool EvArgumentCell::isFrameIndependent() { return false; }

void EvCurriedArgumentCell::accept(AegVisitor& visitor) { visitor.VisitCurriedArgumentCell(*this); }

// EvMissingArgumentCell

void EvMissingArgumentCell::evaluate() {
  // Each evaluation draws a new serial and adds the payload as an offset: a serial of 40 and a
  // payload of 2 give a curried argument numbered 42. Evaluating the same cell again advances the
  // serial again, so the result must be kept if the same number is needed twice.
  EvCurriedArgumentCell value(advanceArgumentSerial() + payload());
  currentEvaluationState().pushMoved(value);
}

void EvMissingArgumentCell::evaluateTo(EvCell& out) {
  // Constructs over out without releasing what was there, so out must hold nothing that still
  // needs a release.
  new (&out) EvCurriedArgumentCell(advanceArgumentSerial() + payload());
}

EvCell* EvMissingArgumentCell::evaluateToNew() {
  return new (allocateCells<1>()) EvCurriedArgumentCell(advanceArgumentSerial() + payload());
}

// Unlike the evaluating operations, the typed reads make no curried argument. They take the
// payload as a frame index and read the argument found there, as EvArgumentCell does.
int64_t EvMissingArgumentCell::asInt() { return frameArgument(payload()).payloadInt(); }

double EvMissingArgumentCell::asFloat() { return bitsAsDouble(frameArgument(payload()).payload()); }

bool EvMissingArgumentCell::asBool() { return frameArgument(payload()).payload() != 0; }

kvu::DateTime EvMissingArgumentCell::asDateTime() {
  return kvu::DateTime::fromPacked(frameArgument(payload()).payload());
}

void EvMissingArgumentCell::asString(kvu::kvuStdString& io) { argumentString(frameArgument(payload()), io); }

void EvMissingArgumentCell::getDataType(FENU_DataTypes::DataType& out) { assignTypeVariableOne(out); }

void EvMissingArgumentCell::accept(AegVisitor& visitor) { visitor.VisitMissingArgumentCell(*this); }

// EvExtendedArgumentCell: the frame cell is read once; stack growth during
// its evaluation does not matter, since it forwards to a pool cell.

namespace {

// Here the whole payload is the position, counted from the frame pointer and not cut to 16 bits,
// so it must lie within the current frame.
EvCell& frameCell(uint64_t position) { return currentEvaluationState().framePointer()[position]; }

}  // namespace

void EvExtendedArgumentCell::evaluate() { return frameCell(payload()).evaluate(); }

// Evaluates the cell found in the frame, where EvArgumentCell would merely copy it. The frame may
// therefore hold a cell that still has work to do, and each use runs that work again unless the
// cell remembers its result.
void EvExtendedArgumentCell::evaluateTo(EvCell& out) { return frameCell(payload()).evaluateTo(out); }

EvCell* EvExtendedArgumentCell::evaluateToNew() { return frameCell(payload()).evaluateToNew(); }

int64_t EvExtendedArgumentCell::asInt() { return frameCell(payload()).asInt(); }

double EvExtendedArgumentCell::asFloat() { return frameCell(payload()).asFloat(); }

bool EvExtendedArgumentCell::asBool() { return frameCell(payload()).asBool(); }

kvu::DateTime EvExtendedArgumentCell::asDateTime() { return frameCell(payload()).asDateTime(); }

void EvExtendedArgumentCell::asString(kvu::kvuStdString& io) { return frameCell(payload()).asString(io); }

EvCell* EvExtendedArgumentCell::elementAt(EvCell& index) { return frameCell(payload()).elementAt(index); }

void EvExtendedArgumentCell::getDataType(FENU_DataTypes::DataType& out) { assignTypeVariableOne(out); }

void EvExtendedArgumentCell::accept(AegVisitor& visitor) { visitor.VisitExtendedArgumentCell(*this); }

bool EvExtendedArgumentCell::isFrameIndependent() { return false; }

// EvFunctionReferenceCell

void EvFunctionReferenceCell::apply() { return function()->evaluate(); }

// Applying evaluates the function's cell in whatever frame is current. No frame is set up here, so
// the caller must have the arguments in place before any of the apply operations.
void EvFunctionReferenceCell::applyTo(EvCell& out) { return function()->evaluateTo(out); }

EvCell* EvFunctionReferenceCell::applyToNew() { return function()->evaluateToNew(); }

int64_t EvFunctionReferenceCell::applyAsInt() { return function()->asInt(); }

double EvFunctionReferenceCell::applyAsFloat() { return function()->asFloat(); }

bool EvFunctionReferenceCell::applyAsBool() { return function()->asBool(); }

kvu::DateTime EvFunctionReferenceCell::applyAsDateTime() { return function()->asDateTime(); }

void EvFunctionReferenceCell::applyAsString(kvu::kvuStdString& io) { return function()->asString(io); }

// A function that has not been applied has no scalar value. The second exception number tells
// which kind was asked for: 1 int, 2 float, 3 bool, 4 DateTime, 5 string. The applyAs operations
// are the ones that give results.
int64_t EvFunctionReferenceCell::asInt() { throw EvException(9, 1); }

double EvFunctionReferenceCell::asFloat() { throw EvException(9, 2); }

bool EvFunctionReferenceCell::asBool() { throw EvException(9, 3); }

kvu::DateTime EvFunctionReferenceCell::asDateTime() { throw EvException(9, 4); }

void EvFunctionReferenceCell::asString(kvu::kvuStdString&) { throw EvException(9, 5); }

// The lookup uses the function's own cell, not this reference, so references to one function share
// the type recorded for it.
void EvFunctionReferenceCell::getDataType(FENU_DataTypes::DataType& out) { assignRecordedType(function(), out); }

void EvFunctionReferenceCell::accept(AegVisitor& visitor) { visitor.VisitFunctionReferenceCell(*this); }

// EvNamedExpReferenceCell

void EvNamedExpReferenceCell::evaluate() { return payloadPointer<EvCell>()->evaluate(); }

// No result is kept in this cell: the expression is asked again each time, in contrast to
// EvUpdatableExpressionReferenceCell, which turns into its value.
void EvNamedExpReferenceCell::evaluateTo(EvCell& out) { return payloadPointer<EvCell>()->evaluateTo(out); }

EvCell* EvNamedExpReferenceCell::evaluateToNew() { return payloadPointer<EvCell>()->evaluateToNew(); }

void EvNamedExpReferenceCell::getDataType(FENU_DataTypes::DataType& out) {
  assignRecordedType(payloadPointer<EvCell>(), out);
}

void EvNamedExpReferenceCell::accept(AegVisitor& visitor) { visitor.VisitNamedExpReferenceCell(*this); }

// EvIndirectionCell

EvCell* EvIndirectionCell::target() { return payloadPointer<EvCell>(); }

// Questions about records, tuples, lists and types go to the target, so an indirection answers
// them as the cell it stands for. Only the visitor and toText let a caller notice it.
void EvIndirectionCell::pushRecordElement(const kvu::kvuStdString& name) { return target()->pushRecordElement(name); }

void EvIndirectionCell::pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) {
  return target()->pushRecordElementByPath(path);
}

EvCell* EvIndirectionCell::withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) {
  return target()->withTupleElement(path, length, newValue);
}

bool EvIndirectionCell::hasRecordElement(const kvu::kvuStdString& name) { return target()->hasRecordElement(name); }

EvCell* EvIndirectionCell::withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue) {
  return target()->withRecordElement(path, length, newValue);
}

const FENU_DataTypes::DataType* EvIndirectionCell::staticDataType() { return target()->staticDataType(); }

bool EvIndirectionCell::isList() { return target()->isList(); }

void EvIndirectionCell::getDataType(FENU_DataTypes::DataType& out) { return target()->getDataType(out); }

void EvIndirectionCell::walkComponents() { return target()->walkComponents(); }

// Marks the text as coming through an indirection: a target printing 12 gives *Proxy*12, and two
// nested indirections give *Proxy**Proxy*12. toSourceText adds no such mark, since its text has to
// remain that of the target.
void EvIndirectionCell::toText(kvu::kvuStdString& out, bool quoted) {
  kvu::kvuStdString text;
  target()->toText(text, quoted);
  out = kvu::kvuStdString("*Proxy*") + text;
}

void EvIndirectionCell::toSourceText(kvu::kvuStdString& out, uint16_t indent) {
  return target()->toSourceText(out, indent);
}

void EvIndirectionCell::accept(AegVisitor& visitor) { visitor.VisitIndirectionCell(*this); }

// EvStaticProxyCell

void EvStaticProxyCell::evaluate() { return target()->evaluate(); }

// These operations only read the pointer and do not rewrite the cell, so they need no lock, unlike
// those of the self-proxy below.
void EvStaticProxyCell::evaluateTo(EvCell& out) { return target()->evaluateTo(out); }

EvCell* EvStaticProxyCell::evaluateToNew() { return target()->evaluateToNew(); }

int64_t EvStaticProxyCell::asInt() { return target()->asInt(); }

double EvStaticProxyCell::asFloat() { return target()->asFloat(); }

bool EvStaticProxyCell::asBool() { return target()->asBool(); }

kvu::DateTime EvStaticProxyCell::asDateTime() { return target()->asDateTime(); }

void EvStaticProxyCell::asString(kvu::kvuStdString& io) { return target()->asString(io); }

// EvUpdatableSelfProxyCell

namespace {

// The identity is taken from a temporary proxy and compared with a cell's class word to tell
// whether that cell is still a self-proxy or has already collapsed.
uintptr_t selfProxyClass() noexcept { return EvUpdatableSelfProxyCell().classIdentity(); }

// A proxy still pointing at itself would forward to itself for ever.
EvCell* builtTarget(EvCell* cell) {
  // Both conditions are needed: a self-proxy that points at a different cell is a valid step on
  // the way to the target, and only one pointing at itself has not been built.
  if (cell->classIdentity() == selfProxyClass() && cell->payloadPointer<EvCell>() == cell)
    throw std::logic_error("A recursive definition was evaluated before its cell was built");
  return cell;
}

}  // namespace

// Turns the cell into its target, one step at a time. If a copy points at proxy A and A points at
// B, the first collapse makes the copy a proxy to B; the repeated call then collapses it again,
// into B's class and payload.
bool EvUpdatableSelfProxyCell::collapse(EvCell& cell) {
  std::lock_guard<std::mutex> lock(proxyMutex);
  // The class is checked again under the mutex, because another thread may have collapsed the cell
  // after this call was dispatched. Its payload may then no longer be a pointer, so it must not be
  // followed.
  if (cell.classIdentity() != selfProxyClass()) return false;
  // The target is checked before either word is stored, so an exception leaves the cell a
  // self-proxy that can be evaluated once its definition is built.
  EvCell* target = builtTarget(cell.payloadPointer<EvCell>());
  // A reader that dispatches on the new class finds the new payload.
  std::atomic_ref<uint64_t>(*std::launder(reinterpret_cast<uint64_t*>(reinterpret_cast<std::byte*>(&cell) + kPayloadOffset)))
      .store(target->payload(), std::memory_order_release);
  // The class word goes last. A thread still dispatched on the old class waits for the mutex and
  // then sees the change; with the order reversed, the new class could be paired with the old
  // pointer as its payload.
  std::atomic_ref<uintptr_t>(*std::launder(reinterpret_cast<uintptr_t*>(&cell)))
      .store(target->classIdentity(), std::memory_order_release);
  return true;
}

// Reads the target without changing the cell. Null means that the cell has already collapsed and
// must be asked as its new class; it does not mean that a target is missing.
EvCell* EvUpdatableSelfProxyCell::uncollapsedTarget(EvCell& cell) {
  std::lock_guard<std::mutex> lock(proxyMutex);
  if (cell.classIdentity() != selfProxyClass()) return nullptr;
  return builtTarget(cell.payloadPointer<EvCell>());
}

// The evaluating operations collapse the copy and ask it again, now as the
// class it has become.

void EvUpdatableSelfProxyCell::evaluate() {
  // The result of collapse is ignored, since the next step is the same whichever thread did the
  // work. The launder matters: without it the compiler may assume that the object still has this
  // class and call this very method again instead of the new one.
  EvCell* self = this;
  collapse(*self);
  return std::launder(self)->evaluate();
}

void EvUpdatableSelfProxyCell::evaluateTo(EvCell& out) {
  EvCell* self = this;
  collapse(*self);
  return std::launder(self)->evaluateTo(out);
}

EvCell* EvUpdatableSelfProxyCell::evaluateToNew() {
  EvCell* self = this;
  collapse(*self);
  return std::launder(self)->evaluateToNew();
}

// The mutex is paid for only while the cell is a self-proxy. Once it has collapsed, later calls
// dispatch straight to the target's class and do not come here.
int64_t EvUpdatableSelfProxyCell::asInt() {
  EvCell* self = this;
  collapse(*self);
  return std::launder(self)->asInt();
}

double EvUpdatableSelfProxyCell::asFloat() {
  EvCell* self = this;
  collapse(*self);
  return std::launder(self)->asFloat();
}

bool EvUpdatableSelfProxyCell::asBool() {
  EvCell* self = this;
  collapse(*self);
  return std::launder(self)->asBool();
}

kvu::DateTime EvUpdatableSelfProxyCell::asDateTime() {
  EvCell* self = this;
  collapse(*self);
  return std::launder(self)->asDateTime();
}

void EvUpdatableSelfProxyCell::asString(kvu::kvuStdString& io) {
  EvCell* self = this;
  collapse(*self);
  return std::launder(self)->asString(io);
}

// The others forward without collapsing, to the target read under the
// mutex; a copy that collapsed meanwhile answers as its new class.

EvCell* EvUpdatableSelfProxyCell::target() {
  // The payload must be read under the mutex: during a collapse it is replaced before the class
  // word, so an unlocked read could take a plain number for a cell pointer.
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell;
  return std::launder(self)->target();
}

void EvUpdatableSelfProxyCell::pushRecordElement(const kvu::kvuStdString& name) {
  EvCell* self = this;
  // The mutex is already free when the target is called. It must be, since the target may itself
  // be a self-proxy that locks it, and std::mutex cannot be taken twice by one thread.
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->pushRecordElement(name);
  return std::launder(self)->pushRecordElement(name);
}

void EvUpdatableSelfProxyCell::pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->pushRecordElementByPath(path);
  return std::launder(self)->pushRecordElementByPath(path);
}

EvCell* EvUpdatableSelfProxyCell::withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->withTupleElement(path, length, newValue);
  return std::launder(self)->withTupleElement(path, length, newValue);
}

bool EvUpdatableSelfProxyCell::hasRecordElement(const kvu::kvuStdString& name) {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->hasRecordElement(name);
  return std::launder(self)->hasRecordElement(name);
}

EvCell* EvUpdatableSelfProxyCell::withRecordElement(const kvu::kvuStdString* path, uint32_t length,
                                                    EvCell* newValue) {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->withRecordElement(path, length, newValue);
  return std::launder(self)->withRecordElement(path, length, newValue);
}

const FENU_DataTypes::DataType* EvUpdatableSelfProxyCell::staticDataType() {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->staticDataType();
  return std::launder(self)->staticDataType();
}

bool EvUpdatableSelfProxyCell::isList() {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->isList();
  return std::launder(self)->isList();
}

void EvUpdatableSelfProxyCell::getDataType(FENU_DataTypes::DataType& out) {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->getDataType(out);
  return std::launder(self)->getDataType(out);
}

void EvUpdatableSelfProxyCell::walkComponents() {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->walkComponents();
  return std::launder(self)->walkComponents();
}

// The text depends on the cell's state: a copy whose target prints 12 gives *Proxy*12 before it
// collapses and 12 afterwards. Asking for the text does not itself cause the collapse.
void EvUpdatableSelfProxyCell::toText(kvu::kvuStdString& out, bool quoted) {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) {
    kvu::kvuStdString text;
    cell->toText(text, quoted);
    out = kvu::kvuStdString("*Proxy*") + text;
    return;
  }
  return std::launder(self)->toText(out, quoted);
}

// No mark is added on either path, so the source text does not show whether the cell has
// collapsed.
void EvUpdatableSelfProxyCell::toSourceText(kvu::kvuStdString& out, uint16_t indent) {
  EvCell* self = this;
  if (EvCell* cell = uncollapsedTarget(*self)) return cell->toSourceText(out, indent);
  return std::launder(self)->toSourceText(out, indent);
}

// EvReferenceToUpdatableDynamicCell

void EvReferenceToUpdatableDynamicCell::evaluate() { return payloadPointer<EvCell>()->evaluate(); }

// Goes through the owned cell every time. If that cell turns into its value in place, as
// EvUpdatableExpressionReferenceCell does, later calls reach the value through the unchanged
// pointer.
void EvReferenceToUpdatableDynamicCell::evaluateTo(EvCell& out) { return payloadPointer<EvCell>()->evaluateTo(out); }

EvCell* EvReferenceToUpdatableDynamicCell::evaluateToNew() { return payloadPointer<EvCell>()->evaluateToNew(); }

int64_t EvReferenceToUpdatableDynamicCell::asInt() { return payloadPointer<EvCell>()->asInt(); }

double EvReferenceToUpdatableDynamicCell::asFloat() { return payloadPointer<EvCell>()->asFloat(); }

bool EvReferenceToUpdatableDynamicCell::asBool() { return payloadPointer<EvCell>()->asBool(); }

kvu::DateTime EvReferenceToUpdatableDynamicCell::asDateTime() { return payloadPointer<EvCell>()->asDateTime(); }

void EvReferenceToUpdatableDynamicCell::asString(kvu::kvuStdString& io) {
  return payloadPointer<EvCell>()->asString(io);
}

EvCell* EvReferenceToUpdatableDynamicCell::elementAt(EvCell& index) {
  return payloadPointer<EvCell>()->elementAt(index);
}

// What the cell owns is released in either case; freeObject decides only whether this cell's own
// memory goes too, so a cell embedded in other storage is destroyed with false.
void EvReferenceToUpdatableDynamicCell::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

void EvReferenceToUpdatableDynamicCell::release() {
  if (EvCell* owned = payloadPointer<EvCell>()) {
    // The pointer is cleared before the owned cell is freed, so release followed by destroy frees
    // it once. After a release the cell has no target and must not be evaluated.
    setPayload(0);
    EvCell::releaseAndFree(owned);
  }
}

// This cell is the sole owner of its target and there is no count to raise: a second cell with the
// same pointer would free it again. The raw copy already holds the pointer when this throws, so
// the copier must discard it without a release, as copyIntoNewCell does.
void EvReferenceToUpdatableDynamicCell::afterCopy() { throw std::runtime_error("1111"); }

void EvReferenceToUpdatableDynamicCell::accept(AegVisitor& visitor) {
  visitor.VisitReferenceToUpdatableDynamicCell(*this);
}

// EvUpdatableExpressionReferenceCell: after becomeValue the cell is the
// value, asked again through its new class.

void EvUpdatableExpressionReferenceCell::becomeValue() { payloadPointer<EvCell>()->evaluateTo(*this); }

// The first operation evaluates the expression and overwrites this cell with the result. If that
// is the integer 7, the cell is then an integer cell and later calls answer 7 without running the
// expression. No lock guards the overwrite, so two threads must not ask the same cell at once.
void EvUpdatableExpressionReferenceCell::evaluate() {
  EvCell* self = this;
  becomeValue();
  return std::launder(self)->evaluate();
}

void EvUpdatableExpressionReferenceCell::evaluateTo(EvCell& out) {
  EvCell* self = this;
  becomeValue();
  // The value is stored in this cell first and only then handed to out. Evaluating straight into
  // out would leave the expression to be run again by the next call.
  return std::launder(self)->evaluateTo(out);
}

EvCell* EvUpdatableExpressionReferenceCell::evaluateToNew() {
  EvCell* self = this;
  becomeValue();
  return std::launder(self)->evaluateToNew();
}

int64_t EvUpdatableExpressionReferenceCell::asInt() {
  EvCell* self = this;
  // Should the expression throw, the exception passes to the caller and the dispatch to the new
  // class is not reached.
  becomeValue();
  return std::launder(self)->asInt();
}

double EvUpdatableExpressionReferenceCell::asFloat() {
  EvCell* self = this;
  becomeValue();
  return std::launder(self)->asFloat();
}

bool EvUpdatableExpressionReferenceCell::asBool() {
  EvCell* self = this;
  becomeValue();
  return std::launder(self)->asBool();
}

kvu::DateTime EvUpdatableExpressionReferenceCell::asDateTime() {
  EvCell* self = this;
  becomeValue();
  return std::launder(self)->asDateTime();
}

void EvUpdatableExpressionReferenceCell::asString(kvu::kvuStdString& io) {
  EvCell* self = this;
  becomeValue();
  return std::launder(self)->asString(io);
}

EvCell* EvUpdatableExpressionReferenceCell::elementAt(EvCell& index) {
  EvCell* self = this;
  becomeValue();
  // The element is looked up in the value now kept in this cell, not in a temporary result.
  return std::launder(self)->elementAt(index);
}

// A copy made before the first evaluation would run the expression a second time on its own, so
// copying is refused. Once the cell has become its value, copies follow the rules of the value's
// class.
void EvUpdatableExpressionReferenceCell::afterCopy() { throw std::runtime_error("111"); }

}  // namespace FENU_Evaluator
