#pragma once

#include <cstdint>
#include <string_view>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/util/DateTime.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// Base of the five primitive kinds, values held directly in the cell. Every
// operation touches only the 16 bytes, except String's, which owns its text.
// Evaluation yields the cell's own bytes (String: a copy of its text).
class EvPrimitiveValueCell : public EvValueCell {
 public:
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;

 protected:
  using EvValueCell::EvValueCell;
};

// Bool: the payload word, 0 false and anything else true.
class EvBoolCell final : public EvPrimitiveValueCell {
 public:
  explicit EvBoolCell(bool value) noexcept : EvPrimitiveValueCell(value ? 1 : 0) {}

  bool value() const noexcept { return payload() != 0; }

  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  const FENU_DataTypes::DataType* staticDataType() override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

// Int: a signed 64-bit integer.
class EvIntegerCell final : public EvPrimitiveValueCell {
 public:
  explicit EvIntegerCell(int64_t value) noexcept : EvPrimitiveValueCell(static_cast<uint64_t>(value)) {}

  int64_t value() const noexcept { return payloadInt(); }

  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  const FENU_DataTypes::DataType* staticDataType() override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

// Float: an IEEE double.
class EvFloatCell final : public EvPrimitiveValueCell {
 public:
  explicit EvFloatCell(double value) noexcept;

  double value() const noexcept;

  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  const FENU_DataTypes::DataType* staticDataType() override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

// DateTime: the packed value, date word low, time word high.
class EvDateTimeCell final : public EvPrimitiveValueCell {
 public:
  explicit EvDateTimeCell(kvu::DateTime value) noexcept : EvPrimitiveValueCell(value.toPacked()) {}

  kvu::DateTime value() const noexcept { return kvu::DateTime::fromPacked(payload()); }

  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  const FENU_DataTypes::DataType* staticDataType() override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void accept(AegVisitor& visitor) override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;
};

// String: the payload is the body of a kvu string (made through the host's
// string allocator), owned by the cell; every copy owns a body of its own.
class EvStringCell final : public EvPrimitiveValueCell {
 public:
  using Body = kvu::kvuStdString::tBaseString;

  // Takes the body over (null: an empty text).
  explicit EvStringCell(Body* body) : EvPrimitiveValueCell() { setPayloadPointer(body != nullptr ? body : new Body()); }
  // A new body with the bytes.
  explicit EvStringCell(std::string_view text);
  // Takes the value's body over; the value keeps an empty text.
  explicit EvStringCell(kvu::kvuStdString&& text);

  const std::string& text() const noexcept { return payloadPointer<Body>()->text; }

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  // The text read as a date and time; the zero DateTime when it does not read.
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  const FENU_DataTypes::DataType* staticDataType() override;
  bool isString() override;
  void getDataType(FENU_DataTypes::DataType& out) override;
  void destroy(bool freeObject) override;
  void release() override;
  void accept(AegVisitor& visitor) override;
  void afterCopy() override;
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

  // The preview of a text: a text of 51 bytes or more shows its first 30
  // bytes, " ... " and its last 10, quoted when asked, then " (len=" n ")".
  static kvu::kvuStdString shortText(const kvu::kvuStdString& text, bool quoted);
};

static_assert(sizeof(EvPrimitiveValueCell) == 16 && alignof(EvPrimitiveValueCell) == 8);
static_assert(sizeof(EvBoolCell) == 16 && alignof(EvBoolCell) == 8);
static_assert(sizeof(EvIntegerCell) == 16 && alignof(EvIntegerCell) == 8);
static_assert(sizeof(EvFloatCell) == 16 && alignof(EvFloatCell) == 8);
static_assert(sizeof(EvDateTimeCell) == 16 && alignof(EvDateTimeCell) == 8);
static_assert(sizeof(EvStringCell) == 16 && alignof(EvStringCell) == 8);

// The class words of the primitive kinds (and of EvCell), for kind tests on
// cells built anywhere: recorded once, by the first call.
struct PrimitiveCellKinds {
  uintptr_t cell;
  uintptr_t integer;
  uintptr_t floating;
  uintptr_t dateTime;
  uintptr_t boolean;
  uintptr_t string;
};
const PrimitiveCellKinds& primitiveCellKinds();
// Records the class words (once; later calls do nothing) and returns value.
int initPrimitiveCellKinds(int value = 0);

// True for "true" and "T" (read up to the first zero byte); false for every
// other text and for the NULL marker.
bool stringToBool(const kvu::kvuStdString& text);
// The quote, the text's literal encoding, the quote.
kvu::kvuStdString quotedLiteral(const kvu::kvuStdString& text, char quote);
// Byte-wise equality; the NULL marker equals only the NULL marker.
using kvu::stringsEqual;

}  // namespace FENU_Evaluator
