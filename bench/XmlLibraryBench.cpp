// xmlParse over a 10 MB document of records with attributes, text and
// entities, through the built-in's cell, against the parser core alone on
// the same bytes; and the heap the parsed document holds per byte of text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/xml/XmlFunctionLibrary.h"
#include "fenucore/util/XmlParser.h"

namespace {

using FENU_Evaluator::EvCell;

// The text is built once, on the first call, and kept for the process, so both benchmarks parse
// the same bytes. Each calls this before its timed loop, which keeps the building out of the
// measured time.
const std::string& xmlDocument() {
  static const std::string text = [] {
    std::string xml = "<root>\n";
    // The size is tested before each record, so the text ends with the record that reaches
    // 10,485,760 bytes, plus the closing tag.
    for (int i = 0; xml.size() < (10u << 20); ++i)
      xml += "  <record id=\"" + std::to_string(i) + "\" kind=\"k" + std::to_string(i % 7) +
             "\" note=\"a &amp; b\">Some text &lt;here&gt; of record " + std::to_string(i) +
             "<value>" + std::to_string(i * 3) + "</value></record>\n";
    return xml + "</root>\n";
  }();
  return text;
}

void BM_XmlParseBuiltin(benchmark::State& state) {
  fenu_test::ActiveContext active;
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library(FENU_XML_Fenu_Library::XmlFunctionLibrary::create());
  EvCell* call = library->newFunctionCell("xmlParse", fenu_test::signature("( String -> XmlTag )"));
  // The argument goes into the call's first payload slot before timing starts, so creating the
  // string cell is not measured.
  EvCell::moveTo(new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(kvu::kvuStdString(xmlDocument())),
                 call->payloadPointer<EvCell>()[0]);
  for (auto _ : state) {
    // The same call cell is evaluated in every iteration. Its result is released inside the loop,
    // so the time includes taking the document down, and documents do not pile up.
    EvCell* tag = call->evaluateToNew();
    benchmark::DoNotOptimize(tag);
    EvCell::releaseAndFree(tag);
  }
  EvCell::releaseAndFree(call);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xmlDocument().size()));
}
BENCHMARK(BM_XmlParseBuiltin)->Unit(benchmark::kMillisecond);

void BM_XmlParseTextAlone(benchmark::State& state) {
  const std::string& text = xmlDocument();
  std::size_t heldBytes = 0;
  for (auto _ : state) {
    // The difference of the two readings is what the tree holds: root is still alive at the second
    // one, while the temporary parser is already destroyed.
    const std::size_t before = mallinfo2().uordblks;
    std::unique_ptr<FENU_XML_Library::XMLTag> root =
        FENU_XML_Library::CaseSensitiveXMLParser().parseText(text.data(), text.size());
    heldBytes = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // The figure comes from the last iteration; 30 MB held for 10 MB of text would show as 3.
  state.counters["heapBytesPerTextByte"] = static_cast<double>(heldBytes) / static_cast<double>(text.size());
}
BENCHMARK(BM_XmlParseTextAlone)->Unit(benchmark::kMillisecond);

}  // namespace
