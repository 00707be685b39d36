// The interpreter job's phase masks, the joined output of its tools, and the
// program through which the tools read a library source file.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/interpreter/InterpreterJobPhases.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/Token.h"

namespace {

using FENU_Interpreter::InterpreterJobOptions;

// Whole masks are compared, so a surplus bit fails a case just as a missing one does. The bits 0x1
// and 0x100000 occur in every case, and 0x10 in all but the one that asks for the parser's AST
// alone. Asking for a tool text or a check drops 0x10000 and 0x1000000, which a plain run has.
TEST(InterpreterJobPhases, MaskFromOptions) {
  struct Case {
    const char* what;
    // Changes a default-constructed options object, so a case names only what differs from a plain
    // run.
    std::function<void(InterpreterJobOptions&)> set;
    uint32_t mask;
  } cases[] = {
      {"plain run", [](InterpreterJobOptions&) {}, 0x1 | 0x10 | 0x10000 | 0x100000 | 0x1000000},
      {"keepResult", [](InterpreterJobOptions& o) { o.keepResult = true; },
       0x1 | 0x10 | 0x10000 | 0x100000 | 0x1000000 | 0x800000},
      {"parserAst only", [](InterpreterJobOptions& o) { o.parserAst = true; }, 0x1 | 0x200 | 0x100000},
      {"documentation and builderSource",
       [](InterpreterJobOptions& o) {
         o.docFormat = "markdown";
         o.builderSource = true;
       },
       0x1 | 0x10 | 0x800 | 0x2000 | 0x100000},
      {"check", [](InterpreterJobOptions& o) { o.check = true; }, 0x1 | 0x10 | 0x100000},
      {"checkDir", [](InterpreterJobOptions& o) { o.checkDir = true; }, 0x1 | 0x10 | 0x100000},
      {"builderAeg and parserSource",
       [](InterpreterJobOptions& o) {
         o.builderAeg = true;
         o.parserSource = true;
       },
       0x1 | 0x10 | 0x100 | 0x400 | 0x100000},
      {"jit from both, plain run", [](InterpreterJobOptions& o) { o.jit = o.jitAst = o.jitAeg = true; },
       0x1 | 0x2 | 0x10 | 0x20 | 0x10000 | 0x100000 | 0x1000000},
      {"jitAst without jit", [](InterpreterJobOptions& o) { o.jitAst = true; },
       0x1 | 0x10 | 0x10000 | 0x100000 | 0x1000000},
  };
  // In the last two cases, jit with both sources adds 0x2 and 0x20 to the plain run's mask, while
  // jitAst without jit leaves that mask as it is.
  for (const Case& c : cases) {
    InterpreterJobOptions options;
    c.set(options);
    EXPECT_EQ(FENU_Interpreter::phaseMaskOf(options), c.mask) << c.what;
  }
}

TEST(InterpreterJobPhases, ToolOutputJoinsTheRequestedTexts) {
  // One set of texts serves all the calls, and the mask alone selects among them. The parser
  // source is filled in to show that a text whose bit is not set stays out.
  FENU_Interpreter::ToolTexts texts;
  texts.ast = "AST";
  texts.documentation = "# Doc\n";
  texts.graphSource = "src";
  texts.parserSource = "not requested";
  EXPECT_EQ(FENU_Interpreter::toolOutputText(0x1 | 0x200 | 0x100000, texts).str(),
            "Abstract syntax tree (AST):\nAST\n");
  // The documentation comes first although its bit, 0x2000, is higher than the graph source's
  // 0x800, so the order does not follow the bit values. It has no heading, and its own line end is
  // followed by four more before the next text.
  EXPECT_EQ(FENU_Interpreter::toolOutputText(0x1 | 0x10 | 0x800 | 0x2000 | 0x100000, texts).str(),
            "# Doc\n\n\n\n\nEvaluation graph generated source:\nsrc\n");
  // A requested text that stayed empty adds nothing, not even a separator.
  EXPECT_EQ(FENU_Interpreter::toolOutputText(0x400 | 0x800, texts).str(), "Evaluation graph generated source:\nsrc\n");
  // None of these bits stands for a tool text, so the result is empty although texts are present.
  EXPECT_EQ(FENU_Interpreter::toolOutputText(0x1 | 0x10 | 0x100000, texts).str(), "");
}

TEST(InterpreterJobPhases, LibrarySourcePaths) {
  EXPECT_EQ(FENU_Interpreter::programPathOf("dir\\sub\\lib.flib"), "dir/sub/lib.flib");
  // The path has to end in exactly ".flib": a directory of that name, capital letters, a longer
  // extension or a missing dot do not count.
  struct Case {
    const char* path;
    bool library;
  } cases[] = {{"a/b/lib.flib", true}, {"lib.flib", true},   {"a.flib/main.fenu", false},
               {"lib.FLIB", false},    {"lib.flibx", false}, {"flib", false}};
  for (const Case& c : cases) EXPECT_EQ(FENU_Interpreter::isLibrarySourcePath(c.path), c.library) << c.path;
}

// The lexer reads the path back whole from the tool program, whatever it
// holds; nothing follows the import but its closing.
TEST(InterpreterJobPhases, ToolProgramQuotesThePath) {
  // These paths hold characters that could end the string literal or the import too early: quotes,
  // a closing brace with more source behind it, a backslash and a NUL byte. The last one is built
  // with an explicit length because construction from a plain C string would stop at the NUL.
  for (const std::string& path :
       std::vector<std::string>{"dir/plain.flib", "dir/it's.flib", "lib';} x", "x';} 2 where { y = 3",
                                "back\\slash\".flib", std::string("nul\0byte\n.flib", 15)}) {
    const kvu::kvuStdString program = FENU_Interpreter::libraryToolProgram(path);
    FENU_Parser::Lexer lexer(false);
    lexer.setText(program);
    lexer.tokenize();
    ASSERT_FALSE(lexer.hasErrors()) << program.str();
    std::vector<std::string> texts;
    const FENU_Parser::TokenString* literal = nullptr;
    for (const FENU_Parser::Token* token : lexer.tokens()) {
      if (token->kind == FENU_Parser::kTokenString) literal = static_cast<const FENU_Parser::TokenString*>(token);
      // Strings are replaced by a marker, so one expected token list fits every path.
      texts.push_back(token->kind == FENU_Parser::kTokenString ? "<string>" : token->text().str());
    }
    ASSERT_NE(literal, nullptr);
    // Compares the literal's value and not its spelling, so whatever quoting the program applied
    // must be undone exactly by the lexer.
    EXPECT_EQ(literal->value.str(), path);
    const std::vector<std::string> expected{"1", "where", "{", "lib", "=", "library", "<string>", ";", "}"};
    // Guards the range below, which takes the first nine tokens; later ones are not compared.
    ASSERT_GE(texts.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + expected.size()), expected) << program.str();
  }
}

TEST(InterpreterJobPhases, ExceptionTexts) {
  // The number tells how much is known of what was thrown: 112 for a standard exception, 113 for a
  // thrown text, 114 for anything else.
  EXPECT_EQ(FENU_Interpreter::exceptionText(std::runtime_error("boom")).str(),
            "Interpreter job processing exception (#112)! boom");
  EXPECT_EQ(FENU_Interpreter::exceptionText("thrown text").str(),
            "Interpreter job processing exception (#113)! thrown text");
  EXPECT_EQ(FENU_Interpreter::unknownExceptionText().str(), "Unknown interpreter job processing exception (#114)!");
}

}  // namespace
