#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kvu {

// The text value of the whole system: one pointer to a body that holds the
// bytes. Bodies are never shared between values and come from a replaceable
// allocator, so that a host and the libraries it loads allocate and release
// them in one place. Texts are bytes (UTF-8 by convention) and may hold NULs.
// An empty value usually has no body at all (a null pointer): default
// construction, moving out and copying an empty text then cost no
// allocation, and every deliverable reads a null pointer the same way. A
// body is made when text first goes in, or when one is asked for.
class kvuStdString {
 public:
  class tBaseString {
   public:
    using AllocFn = void* (*)();
    using FreeFn = void (*)(void*);

    // The deliverable's current pair; a host replaces it through
    // setKvuStringAllocAPI right after it loads a library.
    static constinit AllocFn allocFn;
    static constinit FreeFn freeFn;

    static void* allocFnImp();
    static void freeFnImp(void* block);
    static bool isUsingKvuString() { return true; }
    static void setKvuStringAllocAPI(AllocFn alloc, FreeFn free) {
      allocFn = alloc;
      freeFn = free;
    }

    static void* operator new(std::size_t) { return allocFn(); }
    static void operator delete(void* block) { freeFn(block); }

    tBaseString() = default;
    explicit tBaseString(std::string_view bytes) : text(bytes) {}
    // The member's destructor gives a long text's buffer back; clear leaves
    // the body empty without the byte copy a swap with an empty string makes.
    virtual ~tBaseString() { text.clear(); }

    tBaseString* clone() const { return new tBaseString(text); }
    static tBaseString* create(const char* s) {
      return s ? new tBaseString(std::string_view(s)) : new tBaseString();
    }

    std::string text;
  };

  kvuStdString() noexcept : body_(nullptr) {}
  kvuStdString(const char* s) : kvuStdString(s != nullptr ? std::string_view(s) : std::string_view()) {}  // NOLINT: implicit by design
  kvuStdString(const char* bytes, std::size_t n) : kvuStdString(std::string_view(bytes, n)) {}
  explicit kvuStdString(std::string_view bytes) : body_(bytes.empty() ? nullptr : new tBaseString(bytes)) {}
  kvuStdString(const kvuStdString& other) : kvuStdString(other.view()) {}
  // The other value is left empty and stays usable.
  kvuStdString(kvuStdString&& other) noexcept : body_(other.body_) { other.body_ = nullptr; }
  ~kvuStdString() { delete body_; }

  // A value that has a body keeps it and takes the other's bytes in.
  kvuStdString& operator=(const kvuStdString& other) {
    if (body_ != nullptr)
      body_->text.assign(other.view());  // self-assignment assigns the text to itself
    else if (!other.empty())
      body_ = other.body_->clone();
    return *this;
  }
  // The other value keeps this value's old body (if any), emptied.
  kvuStdString& operator=(kvuStdString&& other) noexcept {
    if (&other == this) return *this;  // self-move keeps the text
    std::swap(body_, other.body_);
    if (other.body_ != nullptr) other.body_->text.clear();
    return *this;
  }
  kvuStdString& operator=(const char* s) {
    if (s == nullptr) {
      if (body_ != nullptr) body_->text.clear();
    } else if (body_ != nullptr) {
      if (s != body_->text.c_str()) body_->text.assign(s);
    } else if (*s != 0) {
      body_ = new tBaseString(std::string_view(s));
    }
    return *this;
  }

  // The marker of a database NULL: the 10 bytes "NULL\0NULL\0".
  static const kvuStdString& nullString();
  // True for the marker and for any value holding exactly its 10 bytes, so
  // that a NULL made by another deliverable counts too.
  bool isNull() const { return body_ != nullptr && (body_ == nullString().body_ || isNullText(body_->text)); }
  // True for exactly the marker's 10 bytes.
  static bool isNullText(std::string_view bytes) {
    return bytes.size() == kNullBytes && std::memcmp(bytes.data(), "NULL\0NULL\0", kNullBytes) == 0;
  }

  std::size_t length() const { return body_ != nullptr ? body_->text.size() : 0; }
  std::size_t size() const { return length(); }
  bool empty() const { return body_ == nullptr || body_->text.empty(); }
  const char* c_str() const { return body_ != nullptr ? body_->text.c_str() : ""; }
  const char* data() const { return c_str(); }
  const std::string& str() const { return body_ != nullptr ? body_->text : kEmptyText.text; }
  // Makes the body, so that the caller may write into the text.
  std::string& str() { return ownBody().text; }
  std::string_view view() const { return body_ != nullptr ? std::string_view(body_->text) : std::string_view(); }

  // False when this value is NULL or s is null; else a C-string comparison.
  bool operator==(const char* s) const {
    return s != nullptr && !isNull() && std::strcmp(c_str(), s) == 0;
  }
  // Same length and bytes; a NULL equals only another NULL.
  bool operator==(const kvuStdString& other) const;
  bool operator!=(const kvuStdString& other) const { return view() != other.view(); }
  bool operator<(const kvuStdString& other) const { return view() < other.view(); }

  kvuStdString operator+(const char* s) const {
    kvuStdString result(*this);
    if (s) result.append(s, std::strlen(s));
    return result;
  }
  // A NULL on the right contributes "Null".
  kvuStdString& operator+=(const kvuStdString& other) {
    if (other.isNull())
      return append("Null", 4);
    if (other.empty()) return *this;
    ownBody().text.append(other.body_->text);  // self-append copies the text as it was
    return *this;
  }
  // += of a value that holds bytes, without making that value.
  kvuStdString& appendValueText(std::string_view bytes) {
    if (isNullText(bytes)) return append("Null", 4);
    return append(bytes.data(), bytes.size());
  }
  kvuStdString& operator+=(const char* s) {
    if (s) append(s, std::strlen(s));
    return *this;
  }
  kvuStdString& append(const char* bytes, std::size_t n) {
    if (n != 0) ownBody().text.append(bytes, n);
    return *this;
  }
  kvuStdString& appendChar(char c) {
    ownBody().text.push_back(c);
    return *this;
  }
  static kvuStdString fromChar(char c) { return kvuStdString(&c, 1); }

  // Byte i; at or past the end, a zero byte.
  const char* operator[](std::size_t i) const {
    static constexpr char zero = 0;
    return i < length() ? body_->text.data() + i : &zero;
  }
  kvuStdString substr(std::size_t pos, std::size_t count) const {
    if (pos >= length()) return kvuStdString();
    return kvuStdString(view().substr(pos, count));
  }
  kvuStdString left(std::size_t n) const { return substr(0, n); }
  kvuStdString right(std::size_t n) const { return n < length() ? kvuStdString(view().substr(length() - n)) : *this; }
  // Without leading and trailing bytes of value 32 or less (kvu::trim).
  kvuStdString trimmed() const;

  // Searching, counting, replacing, case and UTF-8 (StringOperations.cpp).
  // Positions count bytes; npos is "nothing found" and, as a start
  // position, the place before the first byte. The NoCase forms search
  // lower-cased copies; the positions they return are positions in the
  // copies (the same as in the text unless lower-casing changed a
  // character's byte length). The NoCase replacements carry each match back
  // to the bytes of the text it was found for, and copy the text's own case.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The first byte after position that occurs in chars; both are read as
  // C strings (up to their first NUL).
  std::size_t findFirstOf(const kvuStdString& chars, std::size_t position) const;
  // The first match starting after position; an empty what gives
  // position + 1.
  std::size_t findNextNoCase(const kvuStdString& what, std::size_t position) const;
  // The last match starting before position (position 0 searches the whole
  // text); an empty what gives min(length, position - 1).
  std::size_t findPrevNoCase(const kvuStdString& what, std::size_t position) const;
  // disjunct: matches do not overlap. An empty what occurs 0 times.
  std::size_t countOccurrences(const kvuStdString& what, bool disjunct) const;
  std::size_t countOccurrencesNoCase(const kvuStdString& what, bool disjunct) const;

  // Every match, left to right without overlap; an empty what matches
  // before every byte and at the end.
  kvuStdString replaceAll(const kvuStdString& what, const kvuStdString& with) const;
  kvuStdString replaceAllNoCase(const kvuStdString& what, const kvuStdString& with) const;
  // Only the n-th match, counted from 1 over overlapping matches; n 0 or
  // npos, or too few matches, give a copy.
  kvuStdString replaceNth(const kvuStdString& what, const kvuStdString& with, std::size_t n) const;
  kvuStdString replaceNthNoCase(const kvuStdString& what, const kvuStdString& with, std::size_t n) const;

  // Case mapping through the UTF-8 locale, character by character; what it
  // cannot map (invalid bytes, characters beyond U+FFFF) stays as it is.
  kvuStdString toLower() const;
  kvuStdString toUpper() const;
  // The bytes in reverse order.
  kvuStdString reversed() const;

  // Characters as their first byte announces them (see utf8Next).
  std::size_t utf8Length() const;
  // The first byte that starts no valid sequence, or whose sequence is cut
  // off or broken; npos when the text is valid.
  std::size_t utf8InvalidPos() const;
  // The bytes of the character at index (negative: from the end), first
  // byte lowest; 0 when there is none.
  uint32_t utf8CharAt(int32_t index) const;
  // count characters from character start.
  kvuStdString utf8Substr(std::size_t start, std::size_t count) const;
  // Valid sequences kept, every invalid piece replaced by one byte.
  kvuStdString utf8Sanitize(char replacement) const;

  // Encoders (TextEncoders.cpp), byte by byte, without surrounding quotes.
  // The NULL marker encodes as the four letters NULL.
  kvuStdString encodeLiteral() const;
  kvuStdString encodeHtml() const;
  kvuStdString encodeSql() const;
  kvuStdString encodeUri() const;
  kvuStdString decodePercent() const;

  // Null for an empty value that has no body.
  tBaseString* body() const { return body_; }
  // Takes body over as this value's own, its text not copied; the old body
  // is destroyed. body was made through tBaseString (the string allocator)
  // and belongs to no other value; null gives an empty text.
  void adoptBody(tBaseString* body) {
    if (body == body_) return;
    tBaseString* old = body_;
    body_ = body;
    delete old;
  }
  // Gives this value's body, text and all, to the caller, who destroys it
  // through its virtual destructor (an empty value gives a new empty body);
  // this value is left empty.
  [[nodiscard]] tBaseString* releaseBody() {
    tBaseString* given = body_ != nullptr ? body_ : new tBaseString();
    body_ = nullptr;
    return given;
  }

 private:
  static constexpr std::size_t kNullBytes = 10;

  // The text that str() shows for a value without a body; never destroyed,
  // so that values held by static objects can still be read during exit.
  struct EmptyText {
    union {
      std::string text;
    };
    constexpr EmptyText() : text() {}
    ~EmptyText() {}
  };
  static constinit const EmptyText kEmptyText;

  tBaseString& ownBody() {
    if (body_ == nullptr) body_ = new tBaseString();
    return *body_;
  }

  tBaseString* body_;
};

// The left operand is moved into the result; a NULL right operand
// contributes "Null".
inline kvuStdString operator+(kvuStdString left, const kvuStdString& right) {
  left += right;
  return left;
}

// Equality of two values (a NULL equals only another NULL).
inline bool stringsEqual(const kvuStdString& a, const kvuStdString& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return a.str() == b.str();
}
inline bool kvuStdString::operator==(const kvuStdString& other) const { return stringsEqual(*this, other); }

std::ostream& operator<<(std::ostream& out, const kvuStdString& s);

using String = kvuStdString;

}  // namespace kvu
