/*
 * Implements the cells of Bool, Int, Float, DateTime and String values: conversions, ordering,
 * texts and copying. The first four keep their whole value in the payload, so the shared base
 * copies them as bytes. A String's payload points to a heap body that belongs to one cell, so a
 * byte copy must be followed by afterCopy, and release deletes the body. Comparisons look at
 * values only within one class and otherwise use the class identities, which are also recorded
 * once per kind for quick tests.
 */
#include "fenucore/evaluator/PrimitiveCells.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/libraries/conversion/ConversionKernels.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Evaluator {

namespace {

int sign(bool greater, bool less) { return greater ? 1 : (less ? -1 : 0); }

// Different classes order by their identities; callers use only the sign.
int64_t classOrder(const EvCell& a, const EvCell& b) {
  // The unsigned difference wraps when b has the larger word and turns negative in the cast: 0x10
  // - 0x30 gives -0x20.
  return static_cast<int64_t>(a.classIdentity() - b.classIdentity());
}

}  // namespace

// ---- the shared base: the 16 bytes are the value ----

void EvPrimitiveValueCell::evaluate() { currentEvaluationState().pushMoved(*this); }

// No afterCopy is needed, because these bytes own nothing. A cell with an owning payload must
// override all three operations, as EvStringCell does.
void EvPrimitiveValueCell::evaluateTo(EvCell& out) { rawCopy(&out, *this); }

EvCell* EvPrimitiveValueCell::evaluateToNew() { return rawCopy(allocateCells<1>(), *this); }

// ---- Bool ----

int64_t EvBoolCell::asInt() { return payloadInt(); }
double EvBoolCell::asFloat() { return static_cast<double>(payload()); }
bool EvBoolCell::asBool() { return payload() != 0; }
kvu::DateTime EvBoolCell::asDateTime() { return kvu::DateTime::fromPacked(payload()); }
void EvBoolCell::asString(kvu::kvuStdString& io) { io = value() ? "true" : "false"; }
const FENU_DataTypes::DataType* EvBoolCell::staticDataType() { return &FENU_DataTypes::BoolDataType; }
void EvBoolCell::getDataType(FENU_DataTypes::DataType& out) { out = FENU_DataTypes::BoolDataType; }
void EvBoolCell::accept(AegVisitor& visitor) { visitor.VisitBoolCell(*this); }

int64_t EvBoolCell::compare(EvCell& other) {
  if (!sameClassAs(other)) return classOrder(*this, other);
  return sign(payload() > other.payload(), payload() < other.payload());
}

void EvBoolCell::toText(kvu::kvuStdString& out, bool) { out = value() ? "true" : "false"; }
void EvBoolCell::toSourceText(kvu::kvuStdString& out, uint16_t) { toText(out, false); }

// ---- Int ----

int64_t EvIntegerCell::asInt() { return value(); }
double EvIntegerCell::asFloat() { return static_cast<double>(value()); }
bool EvIntegerCell::asBool() { return payload() != 0; }
// The integer is taken as the packed bit form of a date, not as a count of days or seconds.
kvu::DateTime EvIntegerCell::asDateTime() { return kvu::DateTime::fromPacked(payload()); }
void EvIntegerCell::asString(kvu::kvuStdString& io) { kvu::int64ToString(value(), io); }
const FENU_DataTypes::DataType* EvIntegerCell::staticDataType() { return &FENU_DataTypes::IntDataType; }
void EvIntegerCell::getDataType(FENU_DataTypes::DataType& out) { out = FENU_DataTypes::IntDataType; }
void EvIntegerCell::accept(AegVisitor& visitor) { visitor.VisitIntegerCell(*this); }

int64_t EvIntegerCell::compare(EvCell& other) {
  if (!sameClassAs(other)) return classOrder(*this, other);
  const int64_t a = value(), b = other.payloadInt();
  // Compared rather than subtracted, since a difference such as INT64_MIN - 1 would overflow.
  return sign(a > b, a < b);
}

void EvIntegerCell::toText(kvu::kvuStdString& out, bool) { kvu::int64ToString(value(), out); }
void EvIntegerCell::toSourceText(kvu::kvuStdString& out, uint16_t) { toText(out, false); }

// ---- Float ----

EvFloatCell::EvFloatCell(double value) noexcept : EvPrimitiveValueCell(std::bit_cast<uint64_t>(value)) {}

double EvFloatCell::value() const noexcept { return std::bit_cast<double>(payload()); }

// Truncated toward zero; NaN and values outside the 64-bit range give -2^63.
int64_t EvFloatCell::asInt() {
  const double x = value();
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The negated test also catches NaN, which fails both comparisons. The upper limit is exclusive
  // because 2^63 does not fit in int64_t while -2^63 does; casting a value outside the range would
  // be undefined.
  if (!(x >= -kLimit && x < kLimit)) return INT64_MIN;
  return static_cast<int64_t>(x);
}

double EvFloatCell::asFloat() { return value(); }

// False exactly for -1 < x < 1: what truncates to 0; NaN and the
// infinities are true.
bool EvFloatCell::asBool() {
  const double x = value();
  // -0.5 and 0.99 are false, 1.0 and -1.0 true. Rewriting this as x <= -1.0 || x >= 1.0 would turn
  // NaN false.
  return !(x > -1.0 && x < 1.0);
}

// Takes the bits of the double, not its number: 1.0 is read as the packed form 0x3FF0000000000000.
kvu::DateTime EvFloatCell::asDateTime() { return kvu::DateTime::fromPacked(payload()); }
void EvFloatCell::asString(kvu::kvuStdString& io) { kvu::floatToDefaultText(value(), io); }
const FENU_DataTypes::DataType* EvFloatCell::staticDataType() { return &FENU_DataTypes::FloatDataType; }
void EvFloatCell::getDataType(FENU_DataTypes::DataType& out) { out = FENU_DataTypes::FloatDataType; }
void EvFloatCell::accept(AegVisitor& visitor) { visitor.VisitFloatCell(*this); }

// A NaN on either side compares equal.
int64_t EvFloatCell::compare(EvCell& other) {
  if (!sameClassAs(other)) return classOrder(*this, other);
  const double a = value(), b = std::bit_cast<double>(other.payload());
  // Both tests fail for a NaN, hence 0. Equality is therefore not transitive: a NaN equals 1 and
  // equals 2, though 1 orders before 2.
  return sign(a > b, b > a);
}

// Display text and asString use different formatters, so the two texts of one Float need not
// match.
void EvFloatCell::toText(kvu::kvuStdString& out, bool) { kvu::floatToString(value(), '.', true, out); }
void EvFloatCell::toSourceText(kvu::kvuStdString& out, uint16_t) { toText(out, false); }

// ---- DateTime ----

int64_t EvDateTimeCell::asInt() { return payloadInt(); }
double EvDateTimeCell::asFloat() { return static_cast<double>(payloadInt()); }
bool EvDateTimeCell::asBool() { return payload() != 0; }
kvu::DateTime EvDateTimeCell::asDateTime() { return value(); }
void EvDateTimeCell::asString(kvu::kvuStdString& io) { io = value().toString().c_str(); }
const FENU_DataTypes::DataType* EvDateTimeCell::staticDataType() { return &FENU_DataTypes::DateTimeDataType; }
void EvDateTimeCell::getDataType(FENU_DataTypes::DataType& out) { out = FENU_DataTypes::DateTimeDataType; }
void EvDateTimeCell::accept(AegVisitor& visitor) { visitor.VisitDateTimeCell(*this); }

// The date words first (the zone byte weighs most), then the time fields
// without the presence bit.
int64_t EvDateTimeCell::compare(EvCell& other) {
  if (!sameClassAs(other)) return classOrder(*this, other);
  const kvu::DateTime a = value(), b = kvu::DateTime::fromPacked(other.payload());
  // Different date words decide alone; the time is looked at only when they are equal.
  if (a.dateWord != b.dateWord) return a.dateWord > b.dateWord ? 1 : -1;
  // Keeps bits 0 to 26. Time words that differ only in bit 27 or above, such as 5 and 5 + 2^27,
  // compare equal.
  constexpr uint32_t kTimeFields = (uint32_t{1} << 27) - 1;
  const uint32_t ta = a.timeWord & kTimeFields, tb = b.timeWord & kTimeFields;
  return sign(ta > tb, ta < tb);
}

void EvDateTimeCell::toText(kvu::kvuStdString& out, bool) { out = value().toString().c_str(); }
void EvDateTimeCell::toSourceText(kvu::kvuStdString& out, uint16_t) { toText(out, false); }

// ---- String ----

EvStringCell::EvStringCell(std::string_view text) : EvPrimitiveValueCell() { setPayloadPointer(new Body(text)); }

// Takes over the body of text without copying the characters; the cell deletes it on release.
EvStringCell::EvStringCell(kvu::kvuStdString&& text) : EvPrimitiveValueCell() {
  setPayloadPointer(text.releaseBody());
}

// The three evaluations bypass the byte copies of EvPrimitiveValueCell, which would leave two
// cells pointing to one body that both would delete.
void EvStringCell::evaluate() { EvValueCell::evaluate(); }
void EvStringCell::evaluateTo(EvCell& out) { copyTo(out); }
EvCell* EvStringCell::evaluateToNew() { return EvValueCell::evaluateToNew(); }

int64_t EvStringCell::asInt() { return kvu::toInt64(text().c_str()); }
double EvStringCell::asFloat() { return kvu::toDouble(text().c_str()); }

bool EvStringCell::asBool() { return FENU_Libraries::textToBool(text()); }

kvu::DateTime EvStringCell::asDateTime() { return kvu::DateTime::fromString(text()); }

// One copy of the text, taken over by io without a second one.
void EvStringCell::asString(kvu::kvuStdString& io) { io.adoptBody(payloadPointer<Body>()->clone()); }

const FENU_DataTypes::DataType* EvStringCell::staticDataType() { return &FENU_DataTypes::StringDataType; }
bool EvStringCell::isString() { return true; }
void EvStringCell::getDataType(FENU_DataTypes::DataType& out) { out = FENU_DataTypes::StringDataType; }

void EvStringCell::destroy(bool freeObject) {
  release();
  EvCell::destroy(freeObject);
}

void EvStringCell::release() {
  delete payloadPointer<Body>();
  // A zero payload makes a second release harmless, as deleting null does nothing. The text must
  // not be read from here on, because the accessors follow the pointer unchecked.
  setPayload(0);
}

void EvStringCell::accept(AegVisitor& visitor) { visitor.VisitStringCell(*this); }

// After a raw copy both cells point to the source's body; the clone gives this one its own. If
// cloning throws, the payload still points to the source's body, so the failed copy must not be
// released.
void EvStringCell::afterCopy() { setPayloadPointer(payloadPointer<Body>()->clone()); }

// The common bytes as unsigned bytes, then the shorter first.
int64_t EvStringCell::compare(EvCell& other) {
  if (!sameClassAs(other)) return classOrder(*this, other);
  const std::string& a = text();
  const std::string& b = other.payloadPointer<Body>()->text;
  // For "ab" and "abc" the 2 common bytes are equal, so the length decides and the result is -1.
  // For "b" and "abc" the first byte decides. Lengths are explicit, so zero bytes inside a text
  // take part as well.
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  if (common > 0)
    if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order;
  return sign(a.size() > b.size(), a.size() < b.size());
}

void EvStringCell::toText(kvu::kvuStdString& out, bool quoted) {
  if (quoted)
    out = quotedLiteral(kvu::kvuStdString(text()), '\'');
  else
    out.adoptBody(payloadPointer<Body>()->clone());
}

void EvStringCell::toShortText(kvu::kvuStdString& out, bool quoted) {
  out = shortText(kvu::kvuStdString(text()), quoted);
}

void EvStringCell::toSourceText(kvu::kvuStdString& out, uint16_t) { toText(out, true); }

kvu::kvuStdString EvStringCell::shortText(const kvu::kvuStdString& text, bool quoted) {
  const std::size_t n = text.length();
  const bool cut = n >= 51;
  // A text of length 60 shows its first 30, the dots and its last 10, followed by (len=60); one of
  // length 50 is shown whole. Cutting comes before quoting, so no escape sequence is split, and
  // the length is that of the unquoted text.
  kvu::kvuStdString shown = cut ? text.left(30) + " ... " + text.right(10) : text;
  if (quoted) shown = quotedLiteral(shown, '\'');
  // Added after the closing quote, so the note does not look like part of the text.
  if (cut) shown += (" (len=" + std::to_string(n) + ")").c_str();
  return shown;
}

// ---- kinds and string operations ----

const PrimitiveCellKinds& primitiveCellKinds() {
  // Built on the first call; the language makes this initialization happen once even when threads
  // race for it.
  static const PrimitiveCellKinds kinds = [] {
    kvu::kvuStdString empty;
    EvStringCell string(std::move(empty));
    PrimitiveCellKinds recorded{EvCell().classIdentity(),        EvIntegerCell(0).classIdentity(),
                                EvFloatCell(0).classIdentity(),  EvDateTimeCell({}).classIdentity(),
                                EvBoolCell(false).classIdentity(), string.classIdentity()};
    // The string cell is the only one here with a heap body, so it is released by hand once its
    // identity has been read.
    string.release();
    return recorded;
  }();
  return kinds;
}

int initPrimitiveCellKinds(int value) {
  // Called only for its effect of recording the kinds; value passes through unchanged, so the call
  // can stand within an initializer.
  primitiveCellKinds();
  return value;
}

// A null text is false and is tested first, so that view() is not called on it.
bool stringToBool(const kvu::kvuStdString& text) { return !text.isNull() && FENU_Libraries::textToBool(text.view()); }

kvu::kvuStdString quotedLiteral(const kvu::kvuStdString& text, char quote) {
  kvu::kvuStdString quoted = kvu::kvuStdString::fromChar(quote);
  // Only the text is encoded; the quotes are added around the result and stay as they are.
  quoted += text.encodeLiteral();
  quoted.appendChar(quote);
  return quoted;
}

}  // namespace FENU_Evaluator
