// The Conversion library against the plain C++ loop over the same data,
// 10^6 values each: asString of Ints and of Floats (one catalog instance,
// its argument set per value) against std::to_chars into a reused string,
// asInt of numeric Strings against strtoll, toJSON of a list of Ints
// against a to_chars-and-commas writer of the identical text (checked
// once), and toJSON of 10^5 records {id, name, tags: [2 Ints]}.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/conversion/ConversionFunctionLibrary.h"

namespace {

using FENU_Evaluator::EvCell;

constexpr int64_t kConversionCount = 1'000'000;
constexpr int64_t kRecords = 100'000;

// Ints of every length, both signs.
std::vector<int64_t> intValues() {
  std::vector<int64_t> values;
  values.reserve(kConversionCount);
  // The fixed, nonzero seed gives the same values on each call, so the library and the plain loops
  // convert equal data; from zero the xorshift below would never leave zero.
  uint64_t x = 88172645463325252u;
  for (int64_t i = 0; i < kConversionCount; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The varying shift spreads the lengths: x % 60 = 0 keeps all 64 bits, 59 leaves at most 5, a
    // value from 0 to 31. Values at odd indexes are negated.
    values.push_back(static_cast<int64_t>(x >> (x % 60)) * (i % 2 == 0 ? 1 : -1));
  }
  return values;
}

std::vector<double> floatValues() {
  std::vector<double> values;
  values.reserve(kConversionCount);
  // Runs from -1000 at i = 0 through 0 at i = 7000 to 141857 at the last i; except where i is a
  // multiple of 7, the quotient has no finite decimal form, so the texts are long.
  for (int64_t i = 0; i < kConversionCount; ++i) values.push_back(static_cast<double>(i) / 7.0 - 1000.0);
  return values;
}

// One instance of a Conversion function, made from the library's catalog.
class Conversion {
 public:
  Conversion(const char* name, const char* type)
      : library_(FENU_Libraries::ConversionFunctionLibrary::create()),
        cell_(library_->newFunctionCell(name, fenu_test::signature(type))) {}
  ~Conversion() {
    // Overwrites the slot without reading it, so releaseAndFree below finds an empty cell there
    // and leaves the borrowed value to its owner.
    new (&argument()) EvCell();  // the argument was only borrowed
    EvCell::releaseAndFree(cell_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  EvCell& cell() const { return *cell_; }
  EvCell& argument() const { return cell_->payloadPointer<EvCell>()[0]; }

 private:
  // Declared before cell_, whose initializer calls it, and destroyed after the destructor body has
  // freed that cell.
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library_;
  EvCell* cell_;
};

// asString of each value through one instance whose argument is set to a
// Cell of the value each time.
template <class Cell, class Value>
void conversionAsString(benchmark::State& state, const std::vector<Value>& values, const char* type) {
  // Made before the conversion cell and so destroyed after it: the cell is created, evaluated and
  // freed under an active context.
  fenu_test::ActiveContext active;
  Conversion asString("asString", type);
  kvu::kvuStdString out;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (Value v : values) {
      // The previous value is overwritten with no release, so Cell must be a type that holds
      // nothing to give back.
      new (&asString.argument()) Cell(v);
      asString.cell().asString(out);
      bytes += out.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kConversionCount);
}

template <class Value>
void plainToChars(benchmark::State& state, const std::vector<Value>& values) {
  std::string out;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (Value v : values) {
      // Large enough that the error code of to_chars can go unread: an Int takes at most 20
      // characters, a shortest-form double 24.
      char buffer[32];
      out.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
      bytes += out.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kConversionCount);
}

void BM_ConversionAsStringOfInts(benchmark::State& state) {
  conversionAsString<FENU_Evaluator::EvIntegerCell>(state, intValues(), "( Int -> String )");
}
BENCHMARK(BM_ConversionAsStringOfInts)->Unit(benchmark::kMillisecond);

void BM_PlainToCharsOfInts(benchmark::State& state) { plainToChars(state, intValues()); }
BENCHMARK(BM_PlainToCharsOfInts)->Unit(benchmark::kMillisecond);

void BM_ConversionAsStringOfFloats(benchmark::State& state) {
  conversionAsString<FENU_Evaluator::EvFloatCell>(state, floatValues(), "( Float -> String )");
}
BENCHMARK(BM_ConversionAsStringOfFloats)->Unit(benchmark::kMillisecond);

void BM_PlainToCharsOfFloats(benchmark::State& state) { plainToChars(state, floatValues()); }
BENCHMARK(BM_PlainToCharsOfFloats)->Unit(benchmark::kMillisecond);

std::vector<std::string> numericTexts() {
  std::vector<std::string> texts;
  texts.reserve(kConversionCount);
  for (int64_t v : intValues()) texts.push_back(std::to_string(v));
  return texts;
}

// The String cells are made once; each is lent to the argument in turn.
void BM_ConversionAsIntOfStrings(benchmark::State& state) {
  fenu_test::ActiveContext active;
  std::vector<EvCell*> cells;
  cells.reserve(kConversionCount);
  for (const std::string& text : numericTexts())
    cells.push_back(new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(std::string_view(text)));
  Conversion asInt("asInt", "( String -> Int )");
  for (auto _ : state) {
    int64_t sum = 0;
    for (const EvCell* text : cells) {
      // The slot's last copy is simply replaced and text stays owned by cells, so the loop itself
      // makes and releases no String cell.
      EvCell::rawCopy(&asInt.argument(), *text);
      sum += asInt.cell().asInt();
    }
    benchmark::DoNotOptimize(sum);
  }
  // asInt still holds its copy of the last cell here, but its destructor overwrites that slot
  // unread, so the owners may be freed first.
  for (EvCell* cell : cells) EvCell::releaseAndFree(cell);
  state.SetItemsProcessed(state.iterations() * kConversionCount);
}
BENCHMARK(BM_ConversionAsIntOfStrings)->Unit(benchmark::kMillisecond);

void BM_PlainStrtollOfStrings(benchmark::State& state) {
  const std::vector<std::string> texts = numericTexts();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& text : texts) sum += std::strtoll(text.c_str(), nullptr, 10);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kConversionCount);
}
BENCHMARK(BM_PlainStrtollOfStrings)->Unit(benchmark::kMillisecond);

EvCell* intList(const std::vector<int64_t>& values) {
  std::vector<EvCell*> cells;
  cells.reserve(values.size());
  // The vector only carries the pointers: the cells pass to the list literal, and neither this
  // function nor its callers free them one by one.
  for (int64_t v : values) cells.push_back(new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(v));
  return FENU_Evaluator::newListLiteralCell(cells, true);
}

std::string plainJson(const std::vector<int64_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A comma goes before each value but the first: {1, -2} gives [1,-2] and an empty vector gives
    // []. The text has to equal toJSON's byte for byte, so no spaces.
    if (i > 0) out.push_back(',');
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, values[i]).ptr);
  }
  out.push_back(']');
  return out;
}

void BM_ConversionToJsonOfIntList(benchmark::State& state) {
  fenu_test::ActiveContext active;
  const std::vector<int64_t> values = intValues();
  auto library = std::unique_ptr<FENU_Evaluator::LowLevelLibrary>(FENU_Libraries::ConversionFunctionLibrary::create());
  EvCell* toJson = library->newFunctionCell("toJSON", fenu_test::signature("( '1 -> String )"));
  // The call takes over the list, so freeing toJson at the end frees the values too.
  EvCell::moveTo(intList(values), toJson->payloadPointer<EvCell>()[0]);
  kvu::kvuStdString out;
  toJson->asString(out);
  // Compared once, outside the timed loop. After SkipWithError the loop below does not run, but
  // the cleanup after it still does.
  if (out.str() != plainJson(values)) state.SkipWithError("the texts differ");
  for (auto _ : state) {
    toJson->asString(out);
    benchmark::DoNotOptimize(out.size());
  }
  EvCell::releaseAndFree(toJson);
  state.SetItemsProcessed(state.iterations() * kConversionCount);
}
BENCHMARK(BM_ConversionToJsonOfIntList)->Unit(benchmark::kMillisecond);

void BM_PlainJsonOfInts(benchmark::State& state) {
  const std::vector<int64_t> values = intValues();
  // Builds a new string on each pass, growth included, while the library benchmark writes into one
  // string again and again.
  for (auto _ : state) benchmark::DoNotOptimize(plainJson(values).size());
  state.SetItemsProcessed(state.iterations() * kConversionCount);
}
BENCHMARK(BM_PlainJsonOfInts)->Unit(benchmark::kMillisecond);

// [{id: i, name: 'user' i, tags: [i, -i]}, ...]
EvCell* recordList() {
  // One set of names serves all the records; its order fixes the field indexes below: 0 is id, 1
  // is name, 2 is tags.
  const FENU_Evaluator::RecordNames names = FENU_Evaluator::makeRecordNames({"id", "name", "tags"});
  std::vector<EvCell*> records;
  records.reserve(kRecords);
  for (int64_t i = 0; i < kRecords; ++i) {
    auto* record = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
    FENU_Evaluator::makeRecord(*record, names);
    // Read only after makeRecord, which gives the raw cell its block of fields.
    EvCell* fields = record->payloadPointer<EvCell>();
    new (&fields[0]) FENU_Evaluator::EvIntegerCell(i);
    new (&fields[1]) FENU_Evaluator::EvStringCell(std::string_view("user" + std::to_string(i)));
    // Record 5 becomes {id: 5, name: 'user5', tags: [5, -5]}.
    EvCell::moveTo(intList({i, -i}), fields[2]);
    records.push_back(record);
  }
  return FENU_Evaluator::newListLiteralCell(records, true);
}

void BM_ConversionToJsonOfRecords(benchmark::State& state) {
  fenu_test::ActiveContext active;
  auto library = std::unique_ptr<FENU_Evaluator::LowLevelLibrary>(FENU_Libraries::ConversionFunctionLibrary::create());
  EvCell* toJson = library->newFunctionCell("toJSON", fenu_test::signature("( '1 -> String )"));
  EvCell::moveTo(recordList(), toJson->payloadPointer<EvCell>()[0]);
  kvu::kvuStdString out;
  for (auto _ : state) {
    toJson->asString(out);
    benchmark::DoNotOptimize(out.size());
  }
  EvCell::releaseAndFree(toJson);
  // Counts whole records, so one item here is four scalar values, not one as in the list
  // benchmark.
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ConversionToJsonOfRecords)->Unit(benchmark::kMillisecond);

}  // namespace
