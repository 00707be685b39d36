#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/Token.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

// Blocks the tokens of one text are made in, given back all at once: a
// source has a token every three bytes or so, and the general heap spends
// more on making and dropping them one by one than the lexer spends reading.
// The blocks go back to the heap with the tokens, so the memory serves what
// the next phase makes.
class TokenArena {
 public:
  TokenArena() = default;
  TokenArena(const TokenArena&) = delete;
  TokenArena& operator=(const TokenArena&) = delete;

  // Storage for an object of bytes (8-byte aligned); throws std::bad_alloc.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > left_) grow(bytes);
    void* block = next_;
    next_ += bytes;
    left_ -= bytes;
    return block;
  }
  // Every block back; the objects in them must be destroyed first.
  void release() noexcept;

 private:
  void grow(std::size_t bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// Turns one source text into tokens, all at once, before parsing starts.
// Errors are not thrown: the first one is recorded as a TokenException and
// ends tokenizing; the tokens read before it stay. One lexer is used by one
// thread at a time; the operator tables are shared and read-only.
class Lexer {
 public:
  explicit Lexer(bool keepDocComments);
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;
  ~Lexer();

  // reset, then takes a copy of the text. Token positions are signed
  // 32-bit, so a text of 2 GiB or more is refused (std::length_error).
  void setText(const kvu::kvuStdString& text);
  // Deletes the tokens, drops the errors and the text and starts again at
  // line 1. Documentation comments already read are kept.
  void reset();
  // Reads the whole text into tokens.
  void tokenize();

  // The documentation text stored for the token at tokenIndex, or for the
  // first token after the new-line tokens from tokenIndex on; null when
  // there is none or documentation comments are not kept.
  const kvu::kvuStdString* docCommentAt(std::size_t tokenIndex) const;

  const std::vector<Token*>& tokens() const { return tokens_; }
  const std::vector<TokenException>& errors() const { return errors_; }
  // True when tokenizing ended on an error: the tokens are then only the
  // ones read before it and must not be parsed as a whole program.
  bool hasErrors() const { return !errors_.empty(); }
  bool keepsDocComments() const { return keepDocComments_; }
  const kvu::kvuStdString& text() const { return text_; }
  // Where the token being read (or the last error) starts.
  int32_t tokenLine() const { return tokenLine_; }
  int32_t tokenLineStart() const { return tokenLineStart_; }
  int32_t tokenOffset() const { return tokenOffset_; }

  // The written form of an operator code: "<=" for 'L', "&&" for 'A' and
  // 'a', "==" for '=', "$@" for 'c'; a printable ASCII symbol for itself;
  // empty for every other code (letters, controls, bytes from 128 on).
  static const kvu::kvuStdString& operatorText(char code);
  // The code of a two-character operator (first, second), 0 for none.
  static char combineOperatorChars(char first, char second);
  // Whether c can start a two-character operator.
  static bool twoCharStart(char c);
  // Builds the shared tables once per process; every reader of them calls
  // it, so calling it first is never required.
  static void initOperatorTables();

 private:
  // A new token in the arena; it lives until reset, listed or not. Only a
  // string token owns memory of its own (its text), so only string tokens
  // are destroyed there: the others are given back with the arena's blocks
  // without being read again.
  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(alignof(T) <= 8);
    constexpr bool ownsText = std::is_same_v<T, TokenString>;
    if constexpr (ownsText) {
      if (stringTokens_.size() == stringTokens_.capacity()) stringTokens_.reserve(stringTokens_.size() * 2 + 8);
    }
    T* token = new (arena_.allocate(sizeof(T))) T(std::forward<Args>(args)...);
    if constexpr (ownsText) stringTokens_.push_back(token);
    return token;
  }
  // The next token, or null at the end of the text or after an error.
  Token* nextToken();
  // The readers start after the token's first byte (at start).
  Token* readName(uint32_t start);
  Token* readNumber(uint32_t start);
  Token* readString(char quote);
  Token* readSymbol(char first);
  Token* readHash();
  // After "//" or "/*": false when the comment ended the text or recorded
  // an error.
  bool skipComment(bool block);
  // After "html template" or "xml template"; false when it recorded an
  // error.
  bool readTemplate();

  // Adds the text bytes [begin, end) to the documentation of the next token.
  void addDocComment(uint32_t begin, uint32_t end);
  // Records error code at the token being read.
  void recordError(int code, int subCode = -1);
  // Records error 2 at position: a zero byte where no string holds it.
  void recordZeroByte(uint32_t position);
  void markTokenStart(uint32_t position) {
    tokenLine_ = line_;
    tokenLineStart_ = lineStart_;
    tokenOffset_ = static_cast<int32_t>(position);
  }
  // The byte at the cursor; kEnd at the end of the text.
  int peek() const { return position_ < length_ ? static_cast<unsigned char>(data_[position_]) : kEnd; }
  int peekAt(uint32_t ahead) const {
    const uint64_t at = static_cast<uint64_t>(position_) + ahead;
    return at < length_ ? static_cast<unsigned char>(data_[at]) : kEnd;
  }
  // The byte at the cursor, consumed; kEnd at the end of the text.
  int take() { return position_ < length_ ? static_cast<unsigned char>(data_[position_++]) : kEnd; }
  // Counts a line feed just read (at position_ - 1).
  void newLineRead() {
    ++line_;
    lineStart_ = static_cast<int32_t>(position_);
  }
  void append(Token* token) { tokens_.push_back(token); }

  static constexpr int kEnd = -1;

  kvu::kvuStdString text_;
  const char* data_ = nullptr;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  int32_t line_ = 1;
  int32_t lineStart_ = 0;
  int32_t tokenLine_ = 1;
  int32_t tokenOffset_ = 0;
  int32_t tokenLineStart_ = 0;
  bool keepDocComments_;
  TokenArena arena_;
  std::vector<Token*> tokens_;  // in arena_
  std::vector<TokenString*> stringTokens_;  // in arena_, listed or not
  std::map<uint64_t, kvu::kvuStdString> docComments_;
  std::vector<TokenException> errors_;
};

}  // namespace FENU_Parser
