#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fenucore/parser/Lexer.h"

namespace {

// A program of about 1 MB: documented functions with where blocks, calls,
// operators, strings, numbers and comments.
const std::string& lexerProgram() {
  static const std::string program = [] {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i) {
      const std::string n = std::to_string(i);
      text += "/// Returns the value of f" + n + " for x and y.\n";
      text += "f" + n + "(x, y) = if x <= y && y != " + n + " then g" + n + "(x) + 1.5e-3 * y\n";
      text += "    else \"text \"\"" + n + "\"\" of f\" ++ h(x, 'single') where\n";
      text += "    g" + n + "(a) = a * 2 - 0x1F; // twice, less 31\n";
      text += "    k" + n + " = [1, 2, 3.25, " + n + "] $@ h;\n";
      text += "    /* block comment\n       over two lines */\n";
      text += "    m" + n + " = { name : \"v\", count : " + n + " } :: r >= 0.5;\n\n";
    }
    return text;
  }();
  return program;
}

// Splits the text into views the way a plain scanner would (names,
// numbers, quoted strings, one-byte symbols; blanks and comments skipped),
// without token objects: the floor a lexer could reach.
std::size_t splitIntoViews(std::string_view text, std::vector<std::string_view>& views) {
  views.clear();
  const auto isWord = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '"' || c == '\'') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != c) ++end;
      views.push_back(text.substr(i, end + 1 - i));
      i = end + 1;
    } else if (isWord(c)) {
      std::size_t end = i + 1;
      while (end < text.size() && isWord(text[end])) ++end;
      views.push_back(text.substr(i, end - i));
      i = end;
    } else {
      views.push_back(text.substr(i, 1));
      ++i;
    }
  }
  return views.size();
}

void setTokenRates(benchmark::State& state, std::size_t tokens) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(lexerProgram().size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["tokens_per_s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}

// setText and tokenize of the whole program, documentation comments kept
// (arg 1) or not (arg 0); the tokens are freed by the next setText.
void BM_TokenizeProgram(benchmark::State& state) {
  const kvu::kvuStdString text(lexerProgram());
  FENU_Parser::Lexer lexer(state.range(0) != 0);
  std::size_t tokens = 0;
  for (auto _ : state) {
    lexer.setText(text);
    lexer.tokenize();
    tokens = lexer.tokens().size();
    benchmark::DoNotOptimize(tokens);
  }
  if (lexer.hasErrors()) state.SkipWithError("the generated program does not tokenize");
  setTokenRates(state, tokens);
}
BENCHMARK(BM_TokenizeProgram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SplitIntoStringViews(benchmark::State& state) {
  const std::string_view text = lexerProgram();
  std::vector<std::string_view> views;
  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = splitIntoViews(text, views);
    benchmark::DoNotOptimize(views.data());
  }
  setTokenRates(state, tokens);
}
BENCHMARK(BM_SplitIntoStringViews)->Unit(benchmark::kMillisecond);

}  // namespace
