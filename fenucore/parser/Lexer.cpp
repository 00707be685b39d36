/*
 * Turns a source text into a list of tokens for the parser. setText takes the text, and tokenize
 * calls nextToken until it returns null, which means the end of the text or a recorded error;
 * hasErrors tells the two apart. nextToken picks a reader by the class of the first byte, and all
 * readers move the shared position_ and line state forward. Tokens live in an arena that reset
 * frees at one stroke. Documentation comments are filed under the index of the token that follows
 * them, and "html template" switches to a reader that turns literal text into a string expression.
 */
#include "fenucore/parser/Lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace FENU_Parser {

namespace {

// Error codes of the lexer (message 1000 + code).
constexpr int kCharacterNotSupported = 2;
constexpr int kStringNotClosed = 3;
constexpr int kExponentNotInteger = 4;
constexpr int kCommentNotClosed = 5;
constexpr int kIntegerTooLarge = 6;
constexpr int kExponentTooLarge = 7;

// What a byte starts. Bytes from 128 on, '@', '`' and 127 start nothing.
enum CharClass : uint8_t { kNone, kZero, kSpace, kLetter, kDigit, kQuote, kSymbol, kHash, kLineBreak };

// Later assignments override earlier ones: line feed and carriage return are first set as blanks
// by the loop and then become line breaks, so their lines must stay below it.
constexpr std::array<uint8_t, 256> makeCharClasses() {
  std::array<uint8_t, 256> classes{};
  classes[0] = kZero;
  for (int c = 1; c <= 32; ++c) classes[c] = kSpace;
  classes['\n'] = kLineBreak;
  classes['\r'] = kLineBreak;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kLetter;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kLetter;
  classes['_'] = kLetter;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit;
  classes['"'] = kQuote;
  classes['\''] = kQuote;
  for (const char c : std::string_view("!$%&()*+,-./:;<=>?[\\]^{|}~")) classes[static_cast<unsigned char>(c)] = kSymbol;
  classes['#'] = kHash;
  return classes;
}
constexpr std::array<uint8_t, 256> kCharClass = makeCharClasses();

// The kind of a symbol token by its code.
constexpr std::array<uint8_t, 128> makeSymbolKinds() {
  // Letters in the lists below are codes of two-character operators or of the words "and" and
  // "or", not letters of the source: 'L' stands for "<=", for instance. A new operator code needs
  // an entry here, or it is an ordinary symbol.
  std::array<uint8_t, 128> kinds{};  // kTokenOtherSymbol
  for (const char c : std::string_view("!AOao")) kinds[static_cast<unsigned char>(c)] = kTokenLogical;
  for (const char c : std::string_view("$.:@CDPR^cd")) kinds[static_cast<unsigned char>(c)] = kTokenAccess;
  for (const char c : std::string_view("%&*+-/Mlrw|~")) kinds[static_cast<unsigned char>(c)] = kTokenArithmetic;
  for (const char c : std::string_view("<=>GLN")) kinds[static_cast<unsigned char>(c)] = kTokenComparison;
  for (const char c : std::string_view("()[]{}")) kinds[static_cast<unsigned char>(c)] = kTokenBracket;
  kinds[';'] = kTokenSemicolon;
  kinds[','] = kTokenComma;
  return kinds;
}
constexpr std::array<uint8_t, 128> kSymbolKind = makeSymbolKinds();

bool isDigit(int c) { return c >= '0' && c <= '9'; }
// The parameter is unsigned because it indexes the class table; a plain char from 128 on could be
// negative.
bool isNameChar(unsigned char c) { return kCharClass[c] == kLetter || kCharClass[c] == kDigit; }
// Includes line breaks but not the zero byte, so skipping blanks stops at a zero byte.
bool isBlank(int c) { return c >= 1 && c <= 32; }
// Returns -1 for anything that is no hexadecimal digit, which is what ends the digit loops.
int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The two-character operators, their codes and how they are written back.
struct OperatorForm {
  char first;
  char second;
  char code;
};
// Several spellings may share a code: "!=" and "<>" are both 'N', and "$*" and "$@" are both 'c',
// so they are written back alike.
constexpr std::array<OperatorForm, 20> kTwoCharOperators{{
    {'=', '=', '='}, {'!', '=', 'N'}, {'<', '>', 'N'}, {'<', '=', 'L'}, {'>', '=', 'G'},
    {'&', '&', 'A'}, {'|', '|', 'O'}, {'-', '>', 'C'}, {'=', '>', 'D'}, {':', ':', '@'},
    {'.', '.', 'R'}, {'+', '+', 'P'}, {'-', '-', 'Q'}, {'*', '*', 'w'}, {'%', '%', 'M'},
    {'<', '<', 'l'}, {'>', '>', 'r'}, {'$', '*', 'c'}, {'$', '@', 'c'}, {'$', '#', 'd'},
}};

// Codes printed differently from their own character, or printed although
// they are letters.
struct CodeText {
  char code;
  const char* text;
};
constexpr std::array<CodeText, 21> kCodeTexts{{
    {'=', "=="}, {'N', "!="}, {'L', "<="}, {'G', ">="}, {'A', "&&"}, {'a', "&&"}, {'O', "||"}, {'o', "||"},
    {'!', "!"},  {'C', "->"}, {'D', "=>"}, {'@', "::"}, {'R', ".."}, {'P', "++"}, {'Q', "--"}, {'w', "**"},
    {'M', "%%"}, {'l', "<<"}, {'r', ">>"}, {'c', "$@"}, {'d', "$#"},
}};

// The codes of the two-character operators as a table: a row per first
// character that starts one (row 0 for every other), a column per second
// character; 0 where the pair is no operator.
struct TwoCharTable {
  std::array<uint8_t, 128> row{};
  // Row 0 stays all zero, so a lookup needs no test whether the first character starts an
  // operator. The present operators have 13 different first characters; with row 0 taken, two more
  // would fit.
  std::array<std::array<char, 128>, 16> code{};
};
constexpr TwoCharTable makeTwoCharTable() {
  TwoCharTable table{};
  uint8_t rows = 1;
  for (const OperatorForm& form : kTwoCharOperators) {
    uint8_t& row = table.row[static_cast<unsigned char>(form.first)];
    // The first operator with a given first character claims the next row and later ones reuse it:
    // '=' gets row 1 for "==" and finds it again for "=>".
    if (row == 0) row = rows++;
    table.code[row][static_cast<unsigned char>(form.second)] = form.code;
  }
  return table;
}
constexpr TwoCharTable kTwoChar = makeTwoCharTable();

// The texts live as long as the process: printers may run while statics
// are destroyed.
std::once_flag tablesOnce;
const std::array<kvu::kvuStdString, 128>* operatorTexts = nullptr;

void buildOperatorTables() {
  auto* texts = new std::array<kvu::kvuStdString, 128>();
  for (int code = 0; code < 128; ++code) {
    // Letters and control characters are left with an empty text here; only those listed in
    // kCodeTexts get one.
    if ((code >= 33 && code <= 64) || (code >= 91 && code <= 96) || (code >= 123 && code <= 127))
      (*texts)[code] = kvu::kvuStdString::fromChar(static_cast<char>(code));
  }
  // Has to follow the loop, since it replaces some of its entries: '=' becomes "==" and '@'
  // becomes "::".
  for (const CodeText& entry : kCodeTexts) (*texts)[static_cast<unsigned char>(entry.code)] = entry.text;
  // Set last, so the pointer never leads to a half-filled table; readers go through call_once
  // first.
  operatorTexts = texts;
}

}  // namespace

// ---- shared tables ----

void Lexer::initOperatorTables() { std::call_once(tablesOnce, buildOperatorTables); }

// Codes from 128 on give the empty text instead of reading past the table.
const kvu::kvuStdString& Lexer::operatorText(char code) {
  initOperatorTables();
  static const kvu::kvuStdString* const empty = new kvu::kvuStdString();
  const auto index = static_cast<unsigned char>(code);
  return index < 128 ? (*operatorTexts)[index] : *empty;
}

// For '<' and '=' the row is that of '<' and the column '=' holds 'L'; for '+' and '=' the column
// is 0, which means the two stay separate symbols.
char Lexer::combineOperatorChars(char first, char second) {
  const auto row = static_cast<unsigned char>(first);
  const auto column = static_cast<unsigned char>(second);
  return row < 128 && column < 128 ? kTwoChar.code[kTwoChar.row[row]][column] : 0;
}

bool Lexer::twoCharStart(char c) {
  const auto index = static_cast<unsigned char>(c);
  return index < 128 && kTwoChar.row[index] != 0;
}

// ---- token arena ----

namespace {
// Large enough that the blocks of a big source cost nothing to keep track
// of, small enough that a short text does not take much more than it needs.
constexpr std::size_t kTokenBlockBytes = 32 * 1024;
}  // namespace

void TokenArena::grow(std::size_t bytes) {
  // A request larger than a standard block gets a block of its own size. What is left of the
  // current block is given up.
  const std::size_t size = std::max(bytes, kTokenBlockBytes);
  if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 8);
  // The bytes are left uninitialized, as tokens are constructed in them later.
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
  next_ = blocks_.back().get();
  left_ = size;
}

// Frees the blocks without running any destructor, so tokens that own memory must be destroyed
// before. The swap also gives back the list's own storage, which clear would keep.
void TokenArena::release() noexcept {
  std::vector<std::unique_ptr<char[]>>().swap(blocks_);
  next_ = nullptr;
  left_ = 0;
}

// ---- life cycle ----

Lexer::Lexer(bool keepDocComments) : keepDocComments_(keepDocComments) {}

Lexer::~Lexer() { reset(); }

void Lexer::setText(const kvu::kvuStdString& text) {
  // Checked before reset, so a refused text leaves the lexer as it was.
  if (text.length() >= (std::size_t{1} << 31))
    throw std::length_error("Source text of 2 GiB or more: token positions would not fit");
  reset();
  text_ = text;
  // Must be taken from text_ after the assignment, not from the caller's string, which may go away
  // before the lexer does.
  data_ = text_.data();
  length_ = static_cast<uint32_t>(text_.length());
}

void Lexer::reset() {
  // String tokens hold a string whose memory lies outside the arena, so their destructors have to
  // run while the arena still exists. All token pointers handed out earlier are invalid after this
  // method.
  for (TokenString* token : stringTokens_) token->~TokenString();
  stringTokens_.clear();
  tokens_.clear();
  arena_.release();
  errors_.clear();
  text_ = kvu::kvuStdString();
  data_ = text_.data();
  length_ = 0;
  position_ = 0;
  line_ = 1;
  lineStart_ = 0;
  tokenLine_ = 1;
  tokenLineStart_ = 0;
  tokenOffset_ = 0;
}

// ---- errors and documentation ----

void Lexer::recordError(int code, int subCode) {
  // Uses the marked start of the token, not position_: a string that is never closed is reported
  // at its opening quote.
  errors_.emplace_back(text_, tokenLine_, tokenLineStart_, tokenOffset_, code, subCode);
}

// Moves the mark first, so that a zero byte inside a comment or template is reported where it
// stands and not at the start of the construct.
void Lexer::recordZeroByte(uint32_t position) {
  markTokenStart(position);
  recordError(kCharacterNotSupported);
}

void Lexer::addDocComment(uint32_t begin, uint32_t end) {
  // The current size is the index the next token will get: after four tokens the comment is filed
  // under 4. Comments that follow each other without a token between them are appended to one
  // text.
  docComments_[tokens_.size()].append(data_ + begin, end - begin);
}

// Looks past new-line tokens, since a comment may follow them: with a new line at index 3 and a
// comment filed under 4, asking for 3 moves on to 4 and finds it. The map is searched before the
// bounds test, so a comment after the last token, filed under the size of the list, is found as
// well.
const kvu::kvuStdString* Lexer::docCommentAt(std::size_t tokenIndex) const {
  if (!keepDocComments_) return nullptr;
  for (std::size_t i = tokenIndex;; ++i) {
    const auto found = docComments_.find(i);
    if (found != docComments_.end()) return &found->second;
    if (i >= tokens_.size() || tokens_[i]->kind != kTokenNewLine) return nullptr;
  }
}

// ---- tokenizing ----

void Lexer::tokenize() {
  // A UTF-8 byte order mark is skipped here because its bytes belong to no character class and
  // would be an error.
  if (length_ - position_ >= 3 && std::memcmp(data_ + position_, "\xEF\xBB\xBF", 3) == 0) position_ += 3;
  // Programs have a token every three bytes or so: room for one every two
  // spares a big source the list's copies and the fresh pages of each copy,
  // and the room never used is never touched.
  tokens_.reserve(tokens_.size() + (length_ - position_) / 2);
  for (;;) {
    Token* token = nextToken();
    if (!token) return;
    if (token->kind != kTokenName || (!token->equals("html") && !token->equals("xml"))) {
      append(token);
      continue;
    }
    // The name is kept in place while the next token is read, so that a
    // documentation comment between the two belongs to the token after
    // the name.
    append(token);
    Token* second = nextToken();
    if (!second) return;
    if (!second->equals("template")) {
      append(second);
      continue;
    }
    // Takes back the "html" or "xml" name; "template" was never appended, so neither word reaches
    // the parser.
    tokens_.pop_back();
    if (!readTemplate()) return;
  }
}

Token* Lexer::nextToken() {
  for (;;) {
    if (position_ >= length_) return nullptr;
    const uint32_t start = position_;
    const auto c = static_cast<unsigned char>(data_[position_++]);
    const uint8_t charClass = kCharClass[c];
    if (charClass == kSpace) continue;
    // A zero byte counts as an unsupported character and stops the reading, even though text may
    // follow it.
    if (charClass == kZero) {
      recordZeroByte(start);
      return nullptr;
    }
    if (c == '\n') newLineRead();
    markTokenStart(start);

    Token* token = nullptr;
    switch (charClass) {
      case kLetter:
        token = readName(start);
        break;
      case kDigit:
        token = readNumber(start);
        break;
      case kQuote:
        token = readString(static_cast<char>(c));
        break;
      case kSymbol:
        if (c == '/' && (peek() == '/' || peek() == '*')) {
          const bool block = data_[position_++] == '*';
          // False means that nothing can follow, either after an error or because a line comment
          // ran to the end of the text. A line comment takes its line feed with it, so such a line
          // yields no new-line token of its own.
          if (!skipComment(block)) return nullptr;
          continue;
        }
        token = readSymbol(static_cast<char>(c));
        break;
      case kHash:
        token = readHash();
        break;
      case kLineBreak:
        if (c == '\r') {
          if (peek() != '\n') continue;  // a carriage return alone is blank
          ++position_;
          newLineRead();
        }
        token = make<TokenNewLine>();
        break;
      default:
        recordError(kCharacterNotSupported);
        return nullptr;
    }
    // Null here means that the reader has recorded an error. The position comes from the mark,
    // because a string over several lines has already moved line_ on.
    if (token) {
      token->line = tokenLine_;
      token->lineStart = tokenLineStart_;
      token->offset = tokenOffset_;
    }
    return token;
  }
}

Token* Lexer::readName(uint32_t start) {
  while (position_ < length_ && isNameChar(static_cast<unsigned char>(data_[position_]))) ++position_;
  // Only whole words are compared, by length first and with case: "order" and "Or" are plain
  // names.
  const std::string_view word(data_ + start, position_ - start);
  switch (word.size()) {
    case 2:
      // The code differs from the 'O' of "||", though both are written back as "||"; "and" and
      // "&&" are told apart the same way. "not" has no code of its own and shares '!'.
      if (word == "or") return make<TokenOperator>(kTokenLogical, 'o');
      break;
    case 3:
      if (word == "and") return make<TokenOperator>(kTokenLogical, 'a');
      if (word == "not") return make<TokenOperator>(kTokenLogical, '!');
      if (word == "nil") return make<TokenNil>();
      if (word == "int") return make<TokenName>(kTokenTypeName, word);
      break;
    case 4:
      if (word == "true") return make<TokenBool>(true);
      if (word == "bool") return make<TokenName>(kTokenTypeName, word);
      break;
    case 5:
      if (word == "false") return make<TokenBool>(false);
      if (word == "float") return make<TokenName>(kTokenTypeName, word);
      break;
    case 6:
      if (word == "string") return make<TokenName>(kTokenTypeName, word);
      break;
    default:
      break;
  }
  return make<TokenName>(kTokenName, word);
}

Token* Lexer::readNumber(uint32_t start) {
  int64_t value = data_[start] - '0';
  int extra = 0;  // integer digits after the first
  while (isDigit(peek())) {
    // Tested before the multiplication so that value * 10 + 9 cannot overflow; the largest decimal
    // literal that passes is 9223372036854775799. The integer part of a float goes through this
    // loop too and has the same limit.
    if (value > 922337203685477579) {
      recordError(kIntegerTooLarge);
      return nullptr;
    }
    value = value * 10 + (data_[position_++] - '0');
    ++extra;
  }
  // The value test also lets several zeros stand before the x. With no digit after it the result
  // is 0.
  if (peek() == 'x' && value == 0) {
    ++position_;
    for (int digit = hexDigit(peek()); digit >= 0; digit = hexDigit(peek())) {
      // The limit is 2^59 - 1, and times 16 plus 15 that is 2^63 - 1, so 0x7FFFFFFFFFFFFFFF is the
      // largest value accepted.
      if (value > 576460752303423487) {
        recordError(kIntegerTooLarge);
        return nullptr;
      }
      value = value * 16 + digit;
      ++position_;
    }
    return make<TokenInteger>(value);
  }
  // "1..5" is a range of integers.
  if (peek() != '.' || peekAt(1) == '.') return make<TokenInteger>(value);

  // The literal is collected as read and converted once, so that it reads
  // as the nearest double.
  const uint32_t integerEnd = position_++;
  const uint32_t fractionBegin = position_;
  while (isDigit(peek())) ++position_;
  std::string literal(data_ + start, position_ - start);
  int exponent = 0;
  if (peek() == 'e' || peek() == 'E') {
    ++position_;
    int c = take();
    if (c == '+') c = take();
    const bool negative = c == '-';
    if (negative) c = take();
    if (!isDigit(c)) {
      recordError(kExponentNotInteger);
      return nullptr;
    }
    exponent = c - '0';
    while (isDigit(peek())) {
      exponent = exponent * 10 + (peek() - '0');
      // Each integer digit after the first lowers the limit: 123.0e307 has extra 2, and 307
      // exceeds 306. The test runs before the sign is applied, so it bounds negative exponents as
      // well, and it keeps the int from overflowing.
      if (exponent > 308 - extra) {
        recordError(kExponentTooLarge);
        return nullptr;
      }
      ++position_;
    }
    if (negative) exponent = -exponent;
    literal.push_back('e');
    literal.append(std::to_string(exponent));
  }

  double result = 0.0;
  const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), result);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large or too small: the power of ten of the first non-zero digit
    // tells which; a value too small for a double rounds to 0.
    int magnitude;
    const std::string_view integer(data_ + start, integerEnd - start);
    const std::size_t lead = integer.find_first_not_of('0');
    if (lead != std::string_view::npos) {
      // For 9.9e308 the integer part is "9", so the magnitude is 1 - 0 - 1 + 308 = 308 and the
      // literal is too large.
      magnitude = static_cast<int>(integer.size() - lead) - 1 + exponent;
    } else {
      const std::string_view fraction(data_ + fractionBegin, position_ - fractionBegin);
      // A fraction "001" with exponent -308 gives -2 - 1 - 308 = -311. A non-zero digit must exist
      // here, since a literal of zeros converts to 0 without a range error.
      magnitude = -static_cast<int>(fraction.find_first_not_of('0')) - 1 + exponent;
    }
    if (magnitude >= 0) {
      recordError(kExponentTooLarge);
      return nullptr;
    }
    result = 0.0;
  }
  return make<TokenFloat>(result);
}

Token* Lexer::readString(char quote) {
  std::string value;
  for (;;) {
    // A zero byte ends the search for the quote just as the end of the text does.
    if (position_ >= length_ || data_[position_] == '\0') {
      recordError(kStringNotClosed);
      return nullptr;
    }
    const char c = data_[position_++];
    if (c == '\n') newLineRead();
    if (c == quote) {
      // Only a quote that follows at once is doubled: 'a''b' reads as a'b, while 'a' 'b' is joined
      // to ab by the code below.
      if (peek() == quote) {  // a doubled quote stands for one
        ++position_;
        value.push_back(quote);
        continue;
      }
      // Literals with the same quote separated by blanks and line breaks
      // are one string.
      while (isBlank(peek())) {
        // These blanks are consumed even if no further literal follows, so a line break right
        // after a string makes no new-line token.
        if (data_[position_++] == '\n') newLineRead();
      }
      if (peek() == quote) {
        ++position_;
        continue;
      }
      return make<TokenString>(kvu::kvuStdString(value), quote);
    }
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    // A backslash as the last byte yields 0, and the next round of the loop records the missing
    // quote.
    const int escaped = position_ < length_ ? static_cast<unsigned char>(data_[position_++]) : 0;
    switch (escaped) {
      case 'a': value.push_back('\a'); break;
      case 'b': value.push_back('\b'); break;
      case 'e': value.push_back('\x1B'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      case 'v': value.push_back('\v'); break;
      case 'x': {
        unsigned byte = 0;
        for (int digit = hexDigit(peek()); digit >= 0; digit = hexDigit(peek())) {
          // Takes as many digits as there are and keeps the low eight bits: \x141 goes from 0x1
          // over 0x14 to 0x41, the letter A. Without digits the byte is 0.
          byte = (byte * 16 + static_cast<unsigned>(digit)) & 0xFF;
          ++position_;
        }
        value.push_back(static_cast<char>(byte));
        break;
      }
      default:
        if (isDigit(escaped)) {
          // Up to three octal digits: \101 is 1, then 8, then 65, the letter A. The mask with 7
          // yields the digit's value because '0' is 48, a multiple of 8.
          unsigned byte = static_cast<unsigned>(escaped) & 7;
          for (int more = 0; more < 2 && isDigit(peek()); ++more)
            byte = (byte * 8 + (static_cast<unsigned>(data_[position_++]) & 7)) & 0xFF;
          value.push_back(static_cast<char>(byte));
        } else {
          // A backslash before a line feed does not remove it: the line feed is counted and stays
          // in the string, as does any other character without a meaning of its own.
          if (escaped == '\n') newLineRead();
          value.push_back(static_cast<char>(escaped));
        }
        break;
    }
  }
}

Token* Lexer::readSymbol(char first) {
  char code = first;
  if (twoCharStart(first) && position_ < length_) {
    // The longer operator wins: "<=" becomes the one code 'L', and a '>' after it starts a new
    // symbol.
    const char combined = combineOperatorChars(first, data_[position_]);
    if (combined != 0) {
      ++position_;
      code = combined;
    }
  }
  const uint8_t kind = kSymbolKind[static_cast<unsigned char>(code)];
  // Relies on the operator kinds being numbered without a gap from kTokenArithmetic to
  // kTokenAccess; another kind placed between them would also become a TokenOperator.
  if (kind >= kTokenArithmetic && kind <= kTokenAccess) return make<TokenOperator>(kind, code);
  return make<TokenSymbol>(kind, code);
}

// "#>" is delivered as one name token so that readTemplate can recognize the end of an embedded
// part among the tokens.
Token* Lexer::readHash() {
  if (peek() == '>') {
    ++position_;
    return make<TokenName>(kTokenName, std::string_view("#>"));
  }
  return make<TokenSymbol>(kTokenOtherSymbol, '#');
}

// Expects the two opening characters to be consumed already. Returns false when tokenizing has to
// stop, with or without an error.
bool Lexer::skipComment(bool block) {
  bool documentation = false;
  if (keepDocComments_) {
    const int marker = peek();
    // "/**/" is an empty plain comment, not the start of a documentation
    // comment that would never be closed.
    const bool emptyBlock = block && marker == '*' && peekAt(1) == '/';
    if ((marker == (block ? '*' : '/') || marker == '!') && !emptyBlock) {
      documentation = true;
      ++position_;
    }
  }
  const uint32_t begin = position_;
  for (;;) {
    if (position_ >= length_) {
      if (block) recordError(kCommentNotClosed, 1);
      return false;  // a line comment on the last line ends the text
    }
    const char c = data_[position_];
    if (c == '\0') {
      recordZeroByte(position_);
      return false;
    }
    ++position_;
    if (c == '\n') {
      newLineRead();
      if (!block) break;
    } else if (block && c == '*' && peek() == '/') {
      ++position_;
      break;
    }
  }
  if (documentation) {
    uint32_t textBegin = begin;
    uint32_t textEnd = position_;
    if (block) {
      // A block loses its closing characters and one line break right after the opening, while a
      // line comment keeps its line feed, so that consecutive lines stay apart when they are
      // joined.
      textEnd -= 2;  // the closing "*/"
      if (textEnd - textBegin >= 2 && data_[textBegin] == '\r' && data_[textBegin + 1] == '\n')
        textBegin += 2;
      else if (textEnd - textBegin >= 1 && data_[textBegin] == '\n')
        textBegin += 1;
    }
    addDocComment(textBegin, textEnd);
  }
  return true;
}

// Reads the text after "html template" up to "<#>" or the end of the text and appends it as a sum
// of strings and bracketed parts. "Hi <# x #>!<#>" becomes "Hi " + ( x ) + "!". An empty template
// appends no token. False means an error was recorded.
bool Lexer::readTemplate() {
  // Blanks before the text; a line break is already part of it.
  for (;;) {
    if (position_ >= length_) return true;
    const int c = peek();
    if (c == 0) {
      recordZeroByte(position_);
      return false;
    }
    if (c == '\n' || c == '\r' || !isBlank(c)) break;
    ++position_;
  }
  std::string buffer;
  bool appended = false;  // tokens made for this literal so far
  // This plus has the kind kTokenAccess, unlike a '+' written in the source, which readSymbol
  // makes kTokenArithmetic.
  const auto appendPlus = [this] { append(make<TokenOperator>(kTokenAccess, '+')); };
  const auto appendText = [this, &buffer] {
    append(make<TokenString>(kvu::kvuStdString(buffer), '"'));
    buffer.clear();
  };
  for (;;) {
    if (position_ >= length_) break;
    const char c = data_[position_];
    if (c == '\0') {
      recordZeroByte(position_);
      return false;
    }
    ++position_;
    if (c == '\n') newLineRead();
    if (c != '<' || peek() != '#') {
      buffer.push_back(c);
      continue;
    }
    ++position_;  // '#'
    if (peek() == '>') {  // "<#>" closes the literal
      ++position_;
      break;
    }
    // An embedded part: text + ( tokens up to "#>" ) + ...
    if (appended) appendPlus();
    // Empty text between two parts is left out, so two parts in a row become ( a ) + ( b ) without
    // an empty string between them.
    if (!buffer.empty()) {
      appendText();
      appendPlus();
    }
    append(make<TokenSymbol>(kTokenOtherSymbol, '('));
    appended = true;
    // Tokens come straight from nextToken, so strings and comments work as usual here, but "html
    // template" inside a part is just two names, because only tokenize looks for it.
    for (Token* token = nextToken(); token && !token->equals("#>"); token = nextToken())
      append(token);
    // A null token may be an error or the end of the text; in the second case the bracket is still
    // closed and the outer loop ends.
    if (hasErrors()) return false;
    append(make<TokenSymbol>(kTokenOtherSymbol, ')'));
  }
  if (!buffer.empty()) {
    if (appended) appendPlus();
    appendText();
  }
  return true;
}

}  // namespace FENU_Parser
