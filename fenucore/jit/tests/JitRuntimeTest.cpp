// The JIT runtime through a module built against the SDK alone: the forms
// the generators write, the operators, errors raised in the module and
// caught by the host, deep recursion on new stacks, and each jitlib
// function against the interpreter's built-in on the same inputs.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/interpreter/tests/support/BoundModule.h"
#include "fenucore/interpreter/tests/support/EntryCalls.h"
#include "fenucore/interpreter/tests/support/ProgramBuildFixture.h"
#include "fenucore/jit/AegCppNames.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_Evaluator::EvCell;
using fenu_test::BoundModule;

const BoundModule& jitModule() {
  static const BoundModule* module = &(new BoundModule("libfJitRuntimeTest", FENU_JIT_TEST_MODULE_DIR))->bind();
  return *module;
}

FENU_Evaluator::BinaryFunctionEntry entryOf(const std::string& name) {
  const FENU_ExternLib::ExternFunctionEntry* entry = jitModule().function(name.c_str());
  if (entry == nullptr) {
    ADD_FAILURE() << "no entry " << name;
    return nullptr;
  }
  return reinterpret_cast<FENU_Evaluator::BinaryFunctionEntry>(entry->entry);
}

// The result's display text, or "error: " and what the module raised.
template <class... Cells>
std::string jitCall(const std::string& name, Cells&&... arguments) {
  FENU_Evaluator::BinaryFunctionEntry entry = entryOf(name);
  if (entry == nullptr) return "no entry";
  try {
    EvCell* result = fenu_test::callEntry(entry, std::forward<Cells>(arguments)...);
    std::string text = fenu_test::cellText(*result);
    EvCell::releaseAndFree(result);
    return text;
  } catch (const kvu::Exception& e) {
    return std::string("error: ") + e.what();
  }
}

using FENU_Evaluator::EvBoolCell;
using FENU_Evaluator::EvFloatCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvStringCell;

EvCell* floats(std::initializer_list<double> values) {
  std::vector<EvCell*> cells;
  for (double v : values) cells.push_back(new (FENU_Evaluator::allocateCells<1>()) EvFloatCell(v));
  return FENU_Evaluator::newArrayCellFromCells(cells, true);
}

// The array moved into the frame, which owns its value; the block goes back
// to the pool.
template <class... Cells>
std::string jitCallWithArray(const std::string& name, EvCell* array, Cells&&... more) {
  std::string text = jitCall(name, std::move(*array), std::forward<Cells>(more)...);
  FENU_Evaluator::freeCells<1>(array);
  return text;
}

TEST(JitRuntime, TheGeneratorsFormsRun) {
  EXPECT_EQ(jitCall("fib", EvIntegerCell(20)), "6765");
  EXPECT_EQ(jitCall("hyp", EvFloatCell(3.0), EvFloatCell(4.0)), "5.");
  EXPECT_EQ(jitCall("always"), "true");  // the division by zero is never evaluated
  EXPECT_EQ(jitCall("constantYear"), "2024");
  // Constants: an Int, a Float, a Bool and a String array, indices wrapping.
  EXPECT_EQ(jitCall("constants", EvIntegerCell(0)), "130");
  EXPECT_EQ(jitCall("constants", EvIntegerCell(1)), "47");
  EXPECT_EQ(jitCall("constants", EvIntegerCell(4)), "140");

  // Every byte of an escaped literal, the NUL included.
  FENU_Evaluator::BinaryFunctionEntry tag = entryOf("tag");
  ASSERT_NE(tag, nullptr);
  EvCell* result = fenu_test::callEntry(tag, EvStringCell(std::string_view("abcd")), EvIntegerCell(2));
  kvu::kvuStdString text;
  result->asString(text);
  EvCell::releaseAndFree(result);
  EXPECT_EQ(text.str(), std::string("<\"\\\n\0>ab-2", 10));
}

TEST(JitRuntime, ArrayArgumentsAndResults) {
  std::vector<EvCell*> rows{floats({1.0, 2.0}), floats({}), floats({0.5, 0.25, 4.0})};
  EvCell* matrix = FENU_Evaluator::newArrayCellFromCells(rows, true);
  EXPECT_EQ(jitCallWithArray("rowSums", matrix, EvIntegerCell(1)), "4.75");

  std::vector<EvCell*> ints;
  for (int64_t v : {5, 6, 7}) ints.push_back(new (FENU_Evaluator::allocateCells<1>()) EvIntegerCell(v));
  EXPECT_EQ(jitCallWithArray("at", FENU_Evaluator::newArrayCellFromCells(ints, true), EvIntegerCell(-1)), "7");
  EXPECT_EQ(jitCallWithArray("at", FENU_Evaluator::newArrayCellFromCells({}, true), EvIntegerCell(0)),
            "error: Empty array element requested!");

  std::vector<EvCell*> texts;
  for (const char* v : {"a", "b", "c"})
    texts.push_back(new (FENU_Evaluator::allocateCells<1>()) EvStringCell(std::string_view(v)));
  EXPECT_EQ(jitCallWithArray("suffixes", FENU_Evaluator::newArrayCellFromCells(texts, true), EvIntegerCell(2)),
            "[# 'a', 'b' #]");
}

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The operators as the interpreter has them: no trap, no undefined shift,
// errors as kvu::Exception across the module boundary.
TEST(JitRuntime, OperatorTable) {
  const struct {
    const char* entry;
    int64_t a, b;
    const char* result;
  } cases[] = {
      {"intDiv", kMin, -1, "-9223372036854775808"},
      {"intDiv", 7, -2, "-3"},
      {"intRem", kMin, -1, "0"},
      {"intRem", 7, -1, "0"},
      {"intRem", -7, 2, "-1"},
      {"intDiv", 1, 0, "error: Division by zero!"},
      {"intRem", 1, 0, "error: Division by zero!"},
      {"shiftLeft", 1, 3, "8"},
      {"shiftLeft", -8, -1, "-4"},
      {"shiftLeft", 1, 64, "1"},
      {"shiftRight", 1, -3, "8"},
      {"shiftRight", -1, 70, "-1"},
      {"guardedRatio", 5, 0, "false"},
      {"guardedRatio", 5, 2, "true"},
      {"orElse", 5, 0, "true"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jitCall(c.entry, EvIntegerCell(c.a), EvIntegerCell(c.b)), c.result) << c.entry << " " << c.a << " " << c.b;
  EXPECT_EQ(jitCall("floatDiv", EvFloatCell(1.0), EvFloatCell(0.0)), "error: Division by zero!");
  EXPECT_EQ(jitCall("floatDiv", EvFloatCell(1.0), EvFloatCell(4.0)), "0.25");

  // The host catches the module's exception by its own class.
  FENU_Evaluator::BinaryFunctionEntry divide = entryOf("intDiv");
  ASSERT_NE(divide, nullptr);
  EXPECT_THROW(fenu_test::callEntry(divide, EvIntegerCell(1), EvIntegerCell(0)), kvu::Exception);
}

// A directly recursive function far deeper than the native stack: the
// prologue continues it on new stacks.
TEST(JitRuntime, DeepRecursionContinuesOnNewStacks) {
  ogm::ExtendableStack::initThread();
  EXPECT_EQ(jitCall("depth", EvIntegerCell(10)), "10");
  EXPECT_EQ(jitCall("depth", EvIntegerCell(1000000)), "1000000");
}

// The graph generator's names: 16 type rows and 65 built-in rows.
TEST(AegCppNames, TheTable) {
  EXPECT_EQ(FENU_Jit::aegCppNames().size(), 81u);
  const struct {
    const char* name;
    const char* cpp;
    bool found;
  } cases[] = {
      {"strEnd", "jitlib::strEnd", true},
      {"strBeg", "jitlib::strBeg", true},
      {"pow", "jitlib::pow", true},
      {"__operator_bin_**", "jitlib::pow", true},
      {"__operator_un_post_$", "jitlib::asString", true},
      {"__slice_prefix__", "jitlib::slicePrefix", true},
      {"Array[Array[Int]]", "const fArrayInt2*", true},
      {"Array[Array[Array[String]]]", "const fArrayString3*", true},
      {"strEncodeFenu", "jitlib::strEncodeFenu", true},
      {"DateTime", "DateTime", false},
      {"Array[Array[Array[Array[Int]]]]", "Array[Array[Array[Array[Int]]]]", false},
  };
  for (const auto& c : cases) {
    bool found = true;
    EXPECT_EQ(FENU_Jit::aegCppName(c.name, found).str(), c.cpp) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
}

// ---- parity with the built-ins ----

using Value = std::variant<int64_t, double, bool, std::string>;

std::string fenuText(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i < 0 ? "(0 - " + std::to_string(-*i) + ")" : std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *d).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return *d < 0 ? "(0.0 - " + text.substr(1) + ")" : text;
  }
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return "'" + kvu::kvuStdString(std::get<std::string>(v)).encodeLiteral().str() + "'";
}

// The argument cell of a value, moved into the frame.
struct ValueCell {
  explicit ValueCell(const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v))
      cell = new (FENU_Evaluator::allocateCells<1>()) EvIntegerCell(*i);
    else if (const auto* d = std::get_if<double>(&v))
      cell = new (FENU_Evaluator::allocateCells<1>()) EvFloatCell(*d);
    else if (const auto* b = std::get_if<bool>(&v))
      cell = new (FENU_Evaluator::allocateCells<1>()) EvBoolCell(*b);
    else
      cell = new (FENU_Evaluator::allocateCells<1>()) EvStringCell(std::string_view(std::get<std::string>(v)));
  }
  EvCell* cell;
};

std::vector<Value> samplesOf(const std::string& type) {
  if (type == "Int") return {int64_t(-7), int64_t(0), int64_t(2), int64_t(9)};
  if (type == "Float") return {-2.5, 0.0, 0.49999999999999994, 3.75};
  if (type == "Bool") return {true, false};
  return {std::string(""), std::string("abcAbc"), std::string(" aB cab  "), std::string("x'y")};
}

// The parameter types of a signature text "( A * B -> R )".
std::vector<std::string> parametersOf(const std::string& signature) {
  std::vector<std::string> types;
  const std::string inner = signature.substr(2, signature.find(" -> ") - 2);
  for (std::size_t at = 0; at < inner.size();) {
    const std::size_t next = inner.find(" * ", at);
    types.push_back(inner.substr(at, next - at));
    if (next == std::string::npos) break;
    at = next + 3;
  }
  return types;
}

// The calls to compare: every combination of the first two parameters'
// samples, the later ones at their second sample.
std::vector<std::vector<Value>> callsOf(const std::vector<std::string>& types) {
  std::vector<std::vector<Value>> calls{{}};
  for (std::size_t p = 0; p < types.size(); ++p) {
    const std::vector<Value> samples = samplesOf(types[p]);
    std::vector<std::vector<Value>> next;
    for (const auto& call : calls) {
      if (p < 2) {
        for (const Value& v : samples) {
          next.push_back(call);
          next.back().push_back(v);
        }
      } else {
        next.push_back(call);
        next.back().push_back(samples[1]);
      }
    }
    calls = std::move(next);
  }
  return calls;
}

// The Fenu text of a call of the built-in: f(a, b), or the operator form.
std::string fenuCall(const std::string& key, const std::string& name, const std::vector<Value>& arguments) {
  std::vector<std::string> a;
  for (const Value& v : arguments) a.push_back(fenuText(v));
  if (name == "modx") return a[0] + " %% " + a[1];
  if (key == "jitlib:pow/2") return a[0] + " ** " + a[1];  // the Int row is the operator's
  if (name == "get_element") return a[0] + "[" + a[1] + "]";
  if (name == "sliceSegment") return a[0] + "[" + a[1] + ":" + a[2] + "]";
  if (name == "slicePrefix") return a[0] + "[:" + a[1] + "]";
  if (name == "sliceSuffix") return a[0] + "[" + a[1] + ":]";
  std::string text = name + "(";
  for (std::size_t i = 0; i < a.size(); ++i) text += (i ? ", " : "") + a[i];
  return text + ")";
}

class JitParity : public fenu_test::ProgramBuildFixture {};

TEST_F(JitParity, EachJitlibFunctionGivesTheBuiltinsResult) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const FENU_ExternLib::LibraryDataRecord* record = jitModule().libraryData();
  int seconds = 0, rows = 0;
  for (int64_t i = 0; i < record->functionCount; ++i) {
    const std::string key = record->functions[i].name;
    if (key.rfind("jitlib:", 0) != 0) continue;
    const std::string name = key.substr(7, key.find('/') - 7);
    if (name == "random") continue;  // the module's random source is its own
    ++rows;
    for (const std::vector<Value>& arguments : callsOf(parametersOf(record->functions[i].signature))) {
      const std::string source = fenuCall(key, name, arguments);
      std::vector<ValueCell> cells;
      for (const Value& v : arguments) cells.emplace_back(v);
      std::string jit;
      switch (cells.size()) {
        case 1:
          jit = jitCall(key, std::move(*cells[0].cell));
          break;
        case 2:
          jit = jitCall(key, std::move(*cells[0].cell), std::move(*cells[1].cell));
          break;
        case 3:
          jit = jitCall(key, std::move(*cells[0].cell), std::move(*cells[1].cell), std::move(*cells[2].cell));
          break;
        default:
          jit = jitCall(key, std::move(*cells[0].cell), std::move(*cells[1].cell), std::move(*cells[2].cell),
                        std::move(*cells[3].cell));
      }
      for (const ValueCell& c : cells) FENU_Evaluator::freeCells<1>(c.cell);
      // The interpreter names what raised the error.
      std::string interpreted = buildAndRun(source, ++seconds);
      const std::string raised = "error: Evaluation exception: ";
      if (interpreted.rfind(raised, 0) == 0) interpreted = "error: " + interpreted.substr(raised.size());
      EXPECT_EQ(jit, interpreted) << key << ": " << source;
    }
  }
  EXPECT_EQ(rows, 75);  // every overload but random's
}

}  // namespace
