// The lexer on any bytes, with documentation comments off and on: no
// crash, at most one error, the same tokens either way, positions inside
// the text, in order and agreeing with the line feeds before them, and
// constant tokens making nodes of their class.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/Token.h"

namespace {

using namespace FENU_Parser;

// Ends the process, so the input at hand counts as a crash. The index is that of the token at
// fault, or 0 when the failure belongs to no single token.
[[noreturn]] void fail(const char* what, std::size_t index) {
  std::fprintf(stderr, "%s (token %zu)\n", what, index);
  std::abort();
}

// The constant node must be of the token's class and hold its value.
bool constantMatches(const Token& token, const ExpressionImp* node) {
  // dynamic_cast gives null for a null node as well as for a node of another class, so each case
  // tests the pointer before it reads the value.
  switch (token.kind) {
    case kTokenBool: {
      const auto* b = dynamic_cast<const BoolConstExp*>(node);
      return b && b->value() == static_cast<const TokenBool&>(token).value;
    }
    case kTokenInt: {
      const auto* i = dynamic_cast<const IntConstExp*>(node);
      return i && i->value() == static_cast<const TokenInteger&>(token).value;
    }
    case kTokenFloat: {
      const auto* f = dynamic_cast<const FloatConstExp*>(node);
      return f && f->value() == static_cast<const TokenFloat&>(token).value;
    }
    case kTokenString: {
      const auto* s = dynamic_cast<const StringConstExp*>(node);
      return s && s->value().str() == static_cast<const TokenString&>(token).value.str();
    }
    case kTokenNil:
      return dynamic_cast<const NilConstExp*>(node) != nullptr;
    default:
      return false;
  }
}

// Walks the tokens once beside a second count of the text's line feeds, so the lexer's positions
// are compared with a result it had no part in.
void check(const Lexer& lexer, std::string_view text) {
  if (lexer.errors().size() > 1) fail("more than one error", 0);
  for (const TokenException& error : lexer.errors())
    if (error.line < 1 || error.column < 0) fail("error without a position", 0);

  // Line feeds before the current token, counted as the tokens go.
  std::size_t scanned = 0;
  // Lines count from 1, and lineStart is the offset of the first byte after the last line feed
  // passed. Together with scanned they carry over from token to token, so the text is read only
  // once.
  int32_t line = 1;
  int32_t lineStart = 0;
  int32_t lastOffset = -1;
  const std::vector<Token*>& tokens = lexer.tokens();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = *tokens[i];
    // This relies on the constant kinds standing together in the enumeration from kTokenBool to
    // kTokenNil. A kind added between them would be taken for a constant here.
    const bool constant = token.kind >= kTokenBool && token.kind <= kTokenNil;
    try {
      struct NodeDeleter {
        void operator()(ExpressionImp* node) const { deleteExpression(node); }
      };
      const std::unique_ptr<ExpressionImp, NodeDeleter> node(token.makeConstantExp());
      // A token that is no constant has to throw; returning null is a failure too.
      if (!constant) fail("a constant node from a token that is no constant", i);
      if (!constantMatches(token, node.get())) fail("constant node of the wrong class or value", i);
    } catch (const TokenException& error) {
      if (constant) fail("no node from a constant token", i);
      if (error.code != 1001) fail("wrong error for a token that is no constant", i);
    }
    // Skipped before lastOffset is updated, so a token without a position does not disturb the
    // order of those around it.
    if (token.line == 0) {  // made by a template literal
      if (token.offset != 0 || token.lineStart != 0) fail("template token with a position", i);
      continue;
    }
    // The sign is tested first, because a negative offset cast to size_t would become a huge
    // number.
    if (token.offset < 0 || static_cast<std::size_t>(token.offset) >= text.size()) fail("offset outside the text", i);
    // Offsets must rise strictly: two tokens with a position may not share one. The initial -1
    // admits a first token at offset 0.
    if (token.offset <= lastOffset) fail("tokens out of order", i);
    lastOffset = token.offset;
    // Stops just before the token's own first byte. In "a\n b" the token at offset 3 makes the
    // loop pass offsets 0 to 2; the line feed at 1 sets line to 2 and lineStart to 2.
    for (; scanned < static_cast<std::size_t>(token.offset); ++scanned) {
      if (text[scanned] == '\n') {
        ++line;
        lineStart = static_cast<int32_t>(scanned + 1);
      }
    }
    if (token.kind == kTokenNewLine) continue;  // counted at its own line feed
    if (token.line != line || token.lineStart != lineStart) fail("line or line start disagree with the text", i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Lexer plain(false);
  plain.setText(kvu::kvuStdString(text));
  plain.tokenize();
  check(plain, text);

  Lexer documented(true);
  documented.setText(kvu::kvuStdString(text));
  documented.tokenize();
  check(documented, text);

  // Equal sizes are required first, since the loop below uses one index for both lists.
  if (plain.tokens().size() != documented.tokens().size() || plain.errors().size() != documented.errors().size())
    fail("documentation comments changed the tokens", 0);
  for (std::size_t i = 0; i < plain.tokens().size(); ++i) {
    const Token& a = *plain.tokens()[i];
    const Token& b = *documented.tokens()[i];
    if (a.kind != b.kind || a.offset != b.offset || a.line != b.line || a.text().str() != b.text().str())
      fail("documentation comments changed a token", i);
  }
  return 0;
}
