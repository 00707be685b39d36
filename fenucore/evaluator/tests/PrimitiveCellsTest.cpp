// The primitive value cells: conversions between the kinds, texts, order,
// copies of strings, data types, visits and the string helpers.
#include "fenucore/evaluator/PrimitiveCells.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/types/SimpleTypes.h"

namespace {

using FENU_Evaluator::EvBoolCell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvDateTimeCell;
using FENU_Evaluator::EvFloatCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvStringCell;
using kvu::DateTime;

// Drives primitive cells through tables of expected conversions, texts, orders, types and visits.
// A table row stores a builder instead of a cell; Made runs the builder on a slot from the
// thread's pool and releases the cell when the scope ends. The tests that evaluate cells first set
// up an ActiveContext, because evaluation pushes its result on that context's stack, and they pop
// what they pushed.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const DateTime kWhen(DateTime::packDate(2024, 3, 15, 0), DateTime::packTime(10, 30, 15, 250));
// A zero time word drops the time from the text and a zero date word drops the date, so these two
// print as "2024-03-15" and "10:30:15".
const DateTime kDateOnly(DateTime::packDate(2024, 3, 15, 0), 0);
const DateTime kTimeOnly(0, DateTime::packTime(10, 30, 15, 0));

// A cell built by a row, held in a pool cell and released with the row.
class Made {
 public:
  explicit Made(const std::function<EvCell*(void*)>& build) : cell_(build(FENU_Evaluator::allocateThreadCell())) {}
  // Gives back both what the cell holds and its pool slot, so a test must not release a cell that
  // a Made still holds.
  ~Made() { EvCell::releaseAndFree(cell_); }
  EvCell* operator->() const { return cell_; }
  EvCell& operator*() const { return *cell_; }

 private:
  EvCell* cell_;
};

// This and the builders below return a closure that constructs a new cell in the memory it is
// given. One row can therefore build any number of cells, and the caller owns each.
std::function<EvCell*(void*)> Int(int64_t v) {
  return [v](void* at) { return new (at) EvIntegerCell(v); };
}
std::function<EvCell*(void*)> Float(double v) {
  return [v](void* at) { return new (at) EvFloatCell(v); };
}
std::function<EvCell*(void*)> Bool(bool v) {
  return [v](void* at) { return new (at) EvBoolCell(v); };
}
std::function<EvCell*(void*)> Date(DateTime v) {
  return [v](void* at) { return new (at) EvDateTimeCell(v); };
}
// The closure keeps its own string, so the view handed to the cell points at live text long after
// the argument of Str is gone.
std::function<EvCell*(void*)> Str(std::string v) {
  return [v](void* at) { return new (at) EvStringCell(std::string_view(v)); };
}

// Copying the bytes reads the bit pattern without breaking the aliasing rules.
uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  return bits;
}

std::string asText(EvCell& cell) {
  // The output starts with other content, so a conversion that appended to it or left it alone
  // would fail.
  kvu::kvuStdString text("previous");
  cell.asString(text);
  return text.str();
}

TEST(PrimitiveCells, ConversionsBetweenTheKinds) {
  struct Row {
    const char* name;
    std::function<EvCell*(void*)> build;
    // Fractions are cut towards zero, so -2.75 gives -2. NaN and 1e300 have no 64-bit integer
    // value and give INT64_MIN. A string is read up to the first character that is no digit, so
    // "1e3" gives 1.
    int64_t asInt;
    // Here a string is read as a floating number, so "1e3" gives 1000 while its integer reading is
    // 1. Text without a leading number gives 0.
    double asFloat;
    // A Float follows its integer reading: 0.5 is cut to 0 and is false, and NaN is true. Int 256
    // has a zero lowest byte, so a check of that byte alone would wrongly say false.
    bool asBool;
    // Int and Float hand over their 64 bits unchanged, so no number is converted to a date. A
    // string gives a date only if it can be read as one, and otherwise 0.
    uint64_t asDateTime;
    const char* asString;
  };
  const Row rows[] = {
      {"Int 42", Int(42), 42, 42.0, true, 42, "42"},
      {"Int 256 (a whole word)", Int(256), 256, 256.0, true, 256, "256"},
      {"Int 0", Int(0), 0, 0.0, false, 0, "0"},
      {"Int -7", Int(-7), -7, -7.0, true, static_cast<uint64_t>(-7), "-7"},
      {"Float 0.5", Float(0.5), 0, 0.5, false, bitsOf(0.5), "0.5"},
      {"Float -1.0", Float(-1.0), -1, -1.0, true, bitsOf(-1.0), "-1"},
      {"Float -2.75", Float(-2.75), -2, -2.75, true, bitsOf(-2.75), "-2.75"},
      {"Float 3.0", Float(3.0), 3, 3.0, true, bitsOf(3.0), "3"},
      {"Float NaN", Float(kNaN), INT64_MIN, kNaN, true, bitsOf(kNaN), "nan"},
      {"Float 1e300", Float(1e300), INT64_MIN, 1e300, true, bitsOf(1e300), "1e+300"},
      {"Float -2^63", Float(-9223372036854775808.0), INT64_MIN, -9223372036854775808.0, true,
       bitsOf(-9223372036854775808.0), "-9223372036854775808"},
      {"Bool true", Bool(true), 1, 1.0, true, 1, "true"},
      {"Bool false", Bool(false), 0, 0.0, false, 0, "false"},
      {"DateTime", Date(kWhen), static_cast<int64_t>(kWhen.toPacked()), static_cast<double>(static_cast<int64_t>(kWhen.toPacked())),
       true, kWhen.toPacked(), "2024-03-15-10:30:15.250"},
      {"String 42abc", Str(" 42abc"), 42, 42.0, false, 0, " 42abc"},
      {"String 1e3", Str("1e3"), 1, 1000.0, false, 0, "1e3"},
      {"String abc", Str("abc"), 0, 0.0, false, 0, "abc"},
      {"String true", Str("true"), 0, 0.0, true, 0, "true"},
      {"String date", Str("2024-03-15"), 2024, 2024.0, false, kDateOnly.toPacked(), "2024-03-15"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Made cell(row.build);
    EXPECT_EQ(cell->asInt(), row.asInt);
    const double x = cell->asFloat();
    // NaN is not equal to itself, so a plain equality check would fail even on the right answer.
    if (std::isnan(row.asFloat))
      EXPECT_TRUE(std::isnan(x));
    else
      EXPECT_EQ(x, row.asFloat);
    EXPECT_EQ(cell->asBool(), row.asBool);
    EXPECT_EQ(cell->asDateTime().toPacked(), row.asDateTime);
    EXPECT_EQ(asText(*cell), row.asString);
  }
}

TEST(PrimitiveCells, Texts) {
  struct Row {
    const char* name;
    std::function<EvCell*(void*)> build;
    // A Float whose digits contain no decimal point gets one at the end, so 3.0 prints "3." and
    // cannot be taken for an Int. The asString conversion tested above gives "3" without it.
    std::string text;
    // Quoting puts a backslash before a single quote and writes the line end as the octal escape
    // \012. The null marker becomes the word NULL in quotes.
    const char* quoted;
    const char* source;
  };
  const std::string null(kvu::kvuStdString::nullString().str());
  const Row rows[] = {
      {"Float 3.0", Float(3.0), "3.", "3.", "3."},
      {"Float -0.0", Float(-0.0), "-0.", "-0.", "-0."},
      {"Float 2.5", Float(2.5), "2.5", "2.5", "2.5"},
      {"Float 1e5", Float(1e5), "1e+05.", "1e+05.", "1e+05."},
      {"Int -12", Int(-12), "-12", "-12", "-12"},
      {"Bool", Bool(false), "false", "false", "false"},
      {"DateTime", Date(kWhen), "2024-03-15-10:30:15.250", "2024-03-15-10:30:15.250", "2024-03-15-10:30:15.250"},
      {"date only", Date(kDateOnly), "2024-03-15", "2024-03-15", "2024-03-15"},
      {"time only", Date(kTimeOnly), "10:30:15", "10:30:15", "10:30:15"},
      {"quote and line end", Str("it's\n"), "it's\n", "'it\\'s\\012'", "'it\\'s\\012'"},
      {"NULL marker", Str(null), null, "'NULL'", "'NULL'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Made cell(row.build);
    // One output string serves all four calls below, so each call must replace the text of the one
    // before.
    kvu::kvuStdString text("previous");
    cell->toText(text, false);
    EXPECT_EQ(text.str(), row.text);
    cell->toText(text, true);
    EXPECT_EQ(text.str(), row.quoted);
    cell->toSourceText(text, 2);
    EXPECT_EQ(text.str(), row.source);
    // All these texts are short, so the short form must equal the full quoted one.
    cell->toShortText(text, true);
    EXPECT_EQ(text.str(), row.quoted);
  }
}

TEST(PrimitiveCells, ShortTextsOfLongStrings) {
  const std::string fifty(50, 'a');
  std::string sixty;
  // Repeating digits make each position recognisable, so a cut at the wrong place shows in the
  // result.
  for (int i = 0; i < 60; ++i) sixty += static_cast<char>('0' + i % 10);
  const std::string fiftyOne = fifty + "b";
  struct Row {
    std::string text;
    bool quoted;
    std::string expected;
  };
  // Fifty characters still print whole. From 51 on, the first 30 and the last 10 remain around "
  // ... ", followed by the full length. When quoted, the closing quote comes before the length,
  // which counts the text without its quotes.
  const Row rows[] = {
      {fifty, false, fifty},
      {fifty, true, "'" + fifty + "'"},
      {fiftyOne, false, std::string(30, 'a') + " ... " + std::string(9, 'a') + "b (len=51)"},
      {sixty, true, "'" + sixty.substr(0, 30) + " ... " + sixty.substr(50) + "' (len=60)"},
  };
  for (const Row& row : rows) {
    Made cell(Str(row.text));
    kvu::kvuStdString text;
    cell->toShortText(text, row.quoted);
    EXPECT_EQ(text.str(), row.expected);
  }
}

int signOf(int64_t x) { return (x > 0) - (x < 0); }

TEST(PrimitiveCells, Order) {
  DateTime east = kWhen, west = kWhen;
  // Keeps the date bits and writes 64 or 56 into the field above them. Date and time stay equal,
  // so only this field can decide, and 64 ranks higher.
  east.dateWord = (east.dateWord & DateTime::kDateBits) | uint32_t{64} << 24;
  west.dateWord = (west.dateWord & DateTime::kDateBits) | uint32_t{56} << 24;
  DateTime later = kWhen;
  later.timeWord += 1;
  struct Row {
    const char* name;
    std::function<EvCell*(void*)> a, b;
    int sign;
  };
  // NaN compares as 0 against any number here, from either side. The byte 0x80 ranks above "a"
  // (0x61) only when bytes are compared unsigned; as a signed char it would be negative and come
  // first.
  const Row rows[] = {
      {"NaN left", Float(kNaN), Float(1.0), 0},
      {"NaN right", Float(1.0), Float(kNaN), 0},
      {"Float", Float(1.0), Float(2.0), -1},
      {"Int signed", Int(-1), Int(1), -1},
      {"Bool false before true", Bool(false), Bool(true), -1},
      {"DateTime zone field first", Date(east), Date(west), 1},
      {"DateTime milliseconds", Date(later), Date(kWhen), 1},
      {"DateTime equal", Date(kWhen), Date(kWhen), 0},
      {"String shorter prefix", Str("ab"), Str("abc"), -1},
      {"String unsigned bytes", Str("\x80"), Str("a"), 1},
      {"String equal", Str("same"), Str("same"), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Made a(row.a), b(row.b);
    EXPECT_EQ(signOf(a->compare(*b)), row.sign);
    // Swapping the operands must flip the sign, which catches a comparison that looks at one side
    // only.
    EXPECT_EQ(signOf(b->compare(*a)), -row.sign);
  }
  Made i(Int(1)), f(Float(1.0));
  // Between two kinds no direction is fixed. The result must only be nonzero and opposite when
  // swapped.
  EXPECT_NE(i->compare(*f), 0);
  EXPECT_EQ(signOf(i->compare(*f)), -signOf(f->compare(*i)));
}

TEST(PrimitiveCells, StringToBool) {
  for (const char* yes : {"true", "T"}) EXPECT_TRUE(FENU_Evaluator::stringToBool(yes)) << yes;
  // The match is exact: other letter case, a trailing blank and the digit 1 all read false.
  for (const char* no : {"True", "t", "TRUE", "1", "", "true "}) EXPECT_FALSE(FENU_Evaluator::stringToBool(no)) << no;
  EXPECT_FALSE(FENU_Evaluator::stringToBool(kvu::kvuStdString::nullString()));
  // The explicit length of 9 takes in the zero byte and the tail. The result is still true, so the
  // comparison ends at the zero byte.
  EXPECT_TRUE(FENU_Evaluator::stringToBool(kvu::kvuStdString("true\0tail", 9)));
}

TEST(PrimitiveCells, StringCopiesOwnTheirTexts) {
  fenu_test::ActiveContext active;
  auto* cell = new (FENU_Evaluator::allocateThreadCell()) EvStringCell(std::string_view("shared?"));
  // Raw storage for a copied cell. No destructor runs for it, so the test has to call release on
  // the copy itself.
  alignas(EvCell) unsigned char copyBytes[16];
  cell->copyTo(*reinterpret_cast<EvCell*>(copyBytes));
  auto* copy = std::launder(reinterpret_cast<EvStringCell*>(copyBytes));
  EvCell* fresh = cell->evaluateToNew();
  cell->evaluate();
  kvu::kvuStdString io;
  cell->asString(io);
  // The original goes first on purpose: a copy that merely pointed at its text would now read
  // freed memory.
  EvCell::releaseAndFree(cell);
  EXPECT_EQ(copy->text(), "shared?");
  EXPECT_EQ(static_cast<EvStringCell*>(fresh)->text(), "shared?");
  EXPECT_EQ(static_cast<EvStringCell&>(active.state().topValue()).text(), "shared?");
  EXPECT_EQ(io.str(), "shared?");
  // Each copy leaves by its own route: release for the one in the local buffer, releaseAndFree for
  // the pool cell, and popAndRelease for the one on the stack.
  copy->release();
  EvCell::releaseAndFree(fresh);
  active.state().popAndRelease();
}

TEST(PrimitiveCells, EvaluationCopiesTheBytes) {
  fenu_test::ActiveContext active;
  EvIntegerCell value(-5);
  value.evaluate();
  // All 16 bytes are compared, so the pushed copy must agree in kind as well as in value.
  EXPECT_EQ(std::memcmp(&active.state().topValue(), &value, 16), 0);
  active.state().popAndRelease();
  EvCell* fresh = value.evaluateToNew();
  EXPECT_EQ(std::memcmp(fresh, &value, 16), 0);
  EvCell::releaseAndFree(fresh);
}

TEST(PrimitiveCells, ElementsOfEveryKindAreRefused) {
  for (const auto& build : {Int(1), Float(1), Bool(true), Date(kWhen), Str("abc")}) {
    Made cell(build);
    EvIntegerCell index(0);
    try {
      cell->elementAt(index);
      // Without this line a call that returned normally would let the test pass.
      ADD_FAILURE() << "no error";
    } catch (const FENU_Evaluator::EvException& e) {
      EXPECT_EQ(e.code, 2021);
      EXPECT_EQ(e.subCode, 1);
    }
  }
}

// Names the visit operation a cell calls.
class KindVisitor : public FENU_Evaluator::DefaultAegVisitor_Full {
 public:
  // No row expects "Cell", so a cell that fell back to the general visit would be noticed.
  void VisitCell(EvCell&) override { kind = "Cell"; }
  void VisitIntegerCell(EvCell&) override { kind = "Int"; }
  void VisitFloatCell(EvCell&) override { kind = "Float"; }
  void VisitBoolCell(EvCell&) override { kind = "Bool"; }
  void VisitDateTimeCell(EvCell&) override { kind = "DateTime"; }
  void VisitStringCell(EvCell&) override { kind = "String"; }
  std::string kind;
};

TEST(PrimitiveCells, KindsTypesAndVisits) {
  struct Row {
    std::function<EvCell*(void*)> build;
    const char* kind;
    const FENU_DataTypes::DataType* type;
    // A pointer to the matching field of the kinds table, which lets one loop compare each cell's
    // identity with the right entry through kinds.*row.word.
    uintptr_t FENU_Evaluator::PrimitiveCellKinds::*word;
  };
  using Kinds = FENU_Evaluator::PrimitiveCellKinds;
  const Row rows[] = {
      {Int(1), "Int", &FENU_DataTypes::IntDataType, &Kinds::integer},
      {Float(1), "Float", &FENU_DataTypes::FloatDataType, &Kinds::floating},
      {Bool(true), "Bool", &FENU_DataTypes::BoolDataType, &Kinds::boolean},
      {Date(kWhen), "DateTime", &FENU_DataTypes::DateTimeDataType, &Kinds::dateTime},
      {Str("s"), "String", &FENU_DataTypes::StringDataType, &Kinds::string},
  };
  EXPECT_EQ(FENU_Evaluator::initPrimitiveCellKinds(7), 7);
  const Kinds& kinds = FENU_Evaluator::primitiveCellKinds();
  EXPECT_EQ(kinds.cell, EvCell().classIdentity());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    Made cell(row.build);
    KindVisitor visitor;
    cell->accept(visitor);
    EXPECT_EQ(visitor.kind, row.kind);
    EXPECT_EQ(cell->staticDataType(), row.type);
    EXPECT_EQ(row.type->Get()->GetText().str(), row.kind);
    FENU_DataTypes::DataType type;
    cell->getDataType(type);
    EXPECT_EQ(type.Get(), row.type->Get());
    EXPECT_EQ(cell->classIdentity(), kinds.*row.word);
    EXPECT_EQ(cell->isString(), row.type == &FENU_DataTypes::StringDataType);
  }
}

// Number texts ignore the C locale.
TEST(PrimitiveCells, TextsUnderACommaLocale) {
  const char* chosen = nullptr;
  // Takes the first locale that is installed. A failed setlocale changes nothing, so the skip
  // below leaves the process as it was.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "sr_RS.UTF-8"})
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  Made f(Float(2.5)), s(Str("2.5"));
  kvu::kvuStdString text;
  f->toText(text, false);
  const std::string shown = text.str();
  const std::string asString = asText(*f);
  const double read = s->asFloat();
  // The locale belongs to the whole process, so the results are collected first and the locale is
  // put back before anything is checked or another test runs.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(shown, "2.5");
  EXPECT_EQ(asString, "2.5");
  EXPECT_EQ(read, 2.5);
}

}  // namespace
