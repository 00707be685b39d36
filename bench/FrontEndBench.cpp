// The front end over a generated program of 10,000 definitions (fixed
// seed): functions with where blocks, lambdas, operator chains, lists,
// records, tuples, if, switch and template literals. Tokenizing, parsing, parsing
// with binding, printing the source, and parse -> print -> parse, in bytes
// and definitions per second; and what a cached load costs per call, as a
// web host pays it per request.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/Parser.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/LoaderTestEngine.h"

namespace {

using namespace FENU_Parser;
using FENU_Parser::testing::LoaderTestEngine;
using FENU_Parser::testing::TestParserEngine;

constexpr int kDefinitions = 10000;

// One definition of each kind in turn, with numbers and operators drawn
// from a fixed seed. The printed source writes if and switch in a form
// meant for reading (?(c,a,b) and ::(...)) that does not parse again, so
// the program for round trips has operator chains in their place.
std::string generateProgram(int definitions, bool conditionals) {
  std::mt19937 random(30);
  auto number = [&] { return std::to_string(random() % 100); };
  auto op = [&] {
    static const char* const ops[] = {"+", "-", "*", "/", "%"};
    return ops[random() % 5];
  };
  std::string text = "/** A generated program. */\nd0(1, 2)\nwhere {\n";
  for (int k = 0; k < definitions; ++k) {
    const std::string name = "d" + std::to_string(k);
    const std::string previous = "d" + std::to_string(k == 0 ? 0 : k - 1);
    switch (conditionals || k % 6 != 4 ? k % 6 : 2) {
      case 0:
        text += "  /** Counts down. */\n  " + name + "(a, b) = " + (conditionals ? "if a > 0 then " : "") +
                previous + "(a - 1, t) + b" + (conditionals ? " else t" : "") + " where { t = b * " + number() +
                " + a; u(x) = x " + op() + " " + number() + "; }\n";
        break;
      case 1:
        text += "  " + name + "(l, k) = map(\\x # k: x * k + " + number() + ", l);\n";
        break;
      case 2:
        text += "  " + name + "(a, b) = a " + op() + " b " + op() + " " + number() + " " + op() + " (a " + op() +
                " " + number() + ") " + op() + " b * a - " + number() + ";\n";
        break;
      case 3:
        text += "  " + name + "(a) = { name: \"n" + number() + "\", value: a, items: [a, a + " + number() + ", " +
                number() + "], pair: {# a, " + number() + " #} };\n";
        break;
      case 4:
        text += "  " + name + "(a) = switch a { case 1, 2: \"one\"; case " + number() +
                ": \"some\"; default: \"many\" };\n";
        break;
      default:
        text += "  " + name + "(who) = html template <p>Hello <# who #>, " + number() + "!</p><#>;\n";
        break;
    }
  }
  text += "}\n";
  return text;
}

const std::string& generatedProgram() {
  static const std::string text = generateProgram(kDefinitions, true);
  return text;
}

const std::string& roundTripProgram() {
  static const std::string text = generateProgram(kDefinitions, false);
  return text;
}

TestParserEngine& engine() {
  static TestParserEngine* instance = new TestParserEngine(TestParserEngine::coreNames());
  return *instance;
}

void setRates(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["definitions_per_s"] =
      benchmark::Counter(kDefinitions, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["source_bytes"] = static_cast<double>(bytes);
}

Parser::DefinitionPtr<ProgramDefinition> parse(const kvuStdString& text, bool bind) {
  std::unique_ptr<Parser> parser = newParserForText(engine(), text, engine().options());
  return bind ? parser->parseProgramAndBind() : parser->parseProgram();
}

void BM_TokenizeGeneratedProgram(benchmark::State& state) {
  const kvuStdString text(generatedProgram());
  Lexer lexer(false);
  for (auto _ : state) {
    lexer.setText(text);
    lexer.tokenize();
    benchmark::DoNotOptimize(lexer.tokens().size());
  }
  if (lexer.hasErrors()) state.SkipWithError("the generated program does not tokenize");
  setRates(state, text.length());
}
BENCHMARK(BM_TokenizeGeneratedProgram)->Unit(benchmark::kMillisecond);

// Parse alone (arg 0) and parse with binding and the recursion and
// tail-call checks (arg 1); freeing the tree is timed too.
void BM_ParseGeneratedProgram(benchmark::State& state) {
  ogm::ExtendableStack::initThread();
  const kvuStdString text(generatedProgram());
  const bool bind = state.range(0) != 0;
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(parse(text, bind).get());
    } catch (const kvu::Exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  setRates(state, text.length());
}
BENCHMARK(BM_ParseGeneratedProgram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DefinitionSourceTextOfGeneratedProgram(benchmark::State& state) {
  ogm::ExtendableStack::initThread();
  Parser::DefinitionPtr<ProgramDefinition> program;
  try {
    program = parse(kvuStdString(generatedProgram()), true);
  } catch (const kvu::Exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const kvuStdString source = definitionSourceText(*program);
    bytes = source.length();
    benchmark::DoNotOptimize(source.data());
  }
  setRates(state, bytes);
}
BENCHMARK(BM_DefinitionSourceTextOfGeneratedProgram)->Unit(benchmark::kMillisecond);

void BM_ParsePrintParseGeneratedProgram(benchmark::State& state) {
  ogm::ExtendableStack::initThread();
  const kvuStdString text(roundTripProgram());
  for (auto _ : state) {
    try {
      const kvuStdString source = definitionSourceText(*parse(text, true));
      benchmark::DoNotOptimize(parse(source, true).get());
    } catch (const kvu::Exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  setRates(state, text.length());
}
BENCHMARK(BM_ParsePrintParseGeneratedProgram)->Unit(benchmark::kMillisecond);

// A temporary directory with one program file, removed at the end.
class ProgramDirectory {
 public:
  explicit ProgramDirectory(const std::string& source) {
    char pattern[] = "/tmp/fenu-bench-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
    std::ofstream(dir_ + "/prog.fenu", std::ios::binary) << source;
  }
  ~ProgramDirectory() { std::filesystem::remove_all(dir_); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

const char kSmallProgram[] = "page(\"w\") where { page(n) = html template <p><# n #></p><#>; }";

// A cached, unchanged program file: the search, the file's time and the
// cache look-up.
void BM_WarmLoadModule(benchmark::State& state) {
  ogm::ExtendableStack::initThread();
  ProgramDirectory files(state.range(0) != 0 ? generatedProgram() : std::string("1 + 2"));
  LoaderTestEngine<> loaderEngine;
  loaderEngine.modulePath = {files.dir()};
  if (loaderEngine.loader.loadModule("prog.fenu") == nullptr) state.SkipWithError("the program does not load");
  for (auto _ : state) benchmark::DoNotOptimize(loaderEngine.loader.loadModule("prog.fenu").get());
}
BENCHMARK(BM_WarmLoadModule)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A program given as text and found in the cache: a short one (arg 0) and
// the generated one (arg 1), whose whole text is the key.
void BM_TextProgramCacheHit(benchmark::State& state) {
  ogm::ExtendableStack::initThread();
  LoaderTestEngine<> loaderEngine;
  const kvuStdString text(state.range(0) != 0 ? generatedProgram() : std::string(kSmallProgram));
  if (loaderEngine.loader.loadCommandLineModules(text) == nullptr) state.SkipWithError("the program does not load");
  for (auto _ : state) benchmark::DoNotOptimize(loaderEngine.loader.loadCommandLineModules(text).get());
}
BENCHMARK(BM_TextProgramCacheHit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
