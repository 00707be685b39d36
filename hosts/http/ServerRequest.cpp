#include "hosts/http/ServerRequest.h"

#include <Poco/Ascii.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NetException.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <cstring>
#include <streambuf>
#include <string>

namespace FENU_LocalHttpServer {

ConnectionInput::ConnectionInput(const Poco::Net::StreamSocket& socket) : socket_(socket) {}

bool ConnectionInput::receive() {
  if (!buffer_) buffer_.reset(new char[kSize]);  // not zeroed: only received bytes are read
  next_ = end_ = buffer_.get();
  const int n = socket_.receiveBytes(buffer_.get(), static_cast<int>(kSize));
  if (n <= 0) return false;
  end_ += n;
  return true;
}

std::size_t ConnectionInput::read(char* into, std::size_t size) {
  if (next_ == end_) {
    // A large read goes straight into the caller's memory, as the held
    // bytes would only be copied again.
    if (size >= kSize) {
      const int n = socket_.receiveBytes(into, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (!receive()) return 0;
  }
  const std::size_t n = std::min(size, buffered());
  std::memcpy(into, next_, n);
  next_ += n;
  return n;
}

namespace {

constexpr int kEnd = -1;

// POCO's limits, which it keeps to itself.
constexpr std::size_t kMaxMethod = 32;
constexpr std::size_t kMaxUri = 16384;
constexpr std::size_t kMaxVersion = 8;
constexpr std::size_t kMaxName = 256;
constexpr std::size_t kMaxValue = 8192;

bool isSpace(int ch) { return Poco::Ascii::isSpace(ch); }

// The next byte as POCO's session gives it to the chunk-size reader: as a
// signed char, so that the byte 0xFF reads as the end.
int sessionGet(ConnectionInput& input) {
  const int ch = input.get();
  return ch == 0xFF ? kEnd : ch;
}

// Reads a request head as POCO's server reads it: the connection's bytes
// come in pieces of one line (or of kPiece bytes of a longer one, the byte
// 0xFF dropped and ending a piece), and a whole line of "\r\n" ends the
// head. (POCO ends it at any piece of two bytes: the tail of a long line or
// a one-byte line, which cut a valid head short and read its remaining
// fields as the next request.) The request line is read the way an input
// stream reads (a failed receive there reads as the end, and the end
// stays), the header fields the way a stream buffer is read (a failed
// receive is thrown).
class HeadReader {
 public:
  explicit HeadReader(ConnectionInput& input) : input_(input) {}

  void read(Poco::Net::HTTPRequest& request) {
    std::string method;
    std::string uri;
    std::string version;
    int ch = lineGet();
    if (bad_) throw Poco::Net::NetException("Error reading HTTP request header");
    if (ch == kEnd) throw Poco::Net::NoMessageException();
    while (isSpace(ch)) ch = lineGet();
    if (ch == kEnd) throw Poco::Net::MessageException("No HTTP request header");
    ch = run<true>(ch, method, kMaxMethod, isSpace);
    if (!isSpace(ch)) throw Poco::Net::MessageException("HTTP request method invalid or too long");
    while (isSpace(ch)) ch = lineGet();
    ch = run<true>(ch, uri, kMaxUri, isSpace);
    if (!isSpace(ch)) throw Poco::Net::MessageException("HTTP request URI invalid or too long");
    while (isSpace(ch)) ch = lineGet();
    ch = run<true>(ch, version, kMaxVersion, isSpace);
    if (!isSpace(ch)) throw Poco::Net::MessageException("Invalid HTTP version string");
    ch = skipLine<true>(ch);
    ch = readFields(request);
    // The line that ended the fields, unless the stream has ended.
    if (!streamEnded_ && ch != kEnd) skipLine<true>(ch);
    request.setMethod(method);
    request.setURI(uri);
    request.setVersion(version);
  }

 private:
  static constexpr int kPiece = 4092;

  // The next byte of the head, kEnd at its end: as a stream buffer gives
  // it (throwing what receiving throws), or as an input stream does.
  template <bool kLine>
  int next() {
    if (at_ < size_ && !(kLine && streamEnded_)) return static_cast<unsigned char>(piece_[at_++]);
    return kLine ? lineGetSlow() : bumpSlow();
  }
  int bump() { return next<false>(); }
  int lineGet() { return next<true>(); }

  int bumpSlow() {
    if (!nextPiece()) return kEnd;
    return static_cast<unsigned char>(piece_[at_++]);
  }

  int lineGetSlow() {
    if (streamEnded_) return kEnd;
    int ch;
    try {
      ch = bumpSlow();
    } catch (...) {
      bad_ = true;
      ch = kEnd;
    }
    if (ch == kEnd) streamEnded_ = true;
    return ch;
  }

  bool nextPiece() {
    at_ = size_ = 0;
    if (headEnded_) return false;
    int n = 0;
    while (input_.fill()) {
      // The bytes up to a line feed or 0xFF, as many as the piece takes.
      const char* from = input_.held();
      const char* end = from + std::min<std::ptrdiff_t>(input_.heldEnd() - from, kPiece - 1 - n);
      const char* at = from;
      while (at < end && *at != '\n' && *at != '\xff') ++at;
      std::memcpy(piece_ + n, from, static_cast<std::size_t>(at - from));
      n += static_cast<int>(at - from);
      input_.consume(static_cast<std::size_t>(at - from));
      if (at == end && n < kPiece - 1) continue;  // all held bytes taken
      // The byte that ends the piece, kept unless it is 0xFF.
      if (!input_.fill()) break;
      const char last = *input_.held();
      input_.consume(1);
      if (last != '\xff') {
        piece_[n++] = last;
        if (n == 2 && lineStart_ && piece_[0] == '\r' && last == '\n') headEnded_ = true;
      }
      break;
    }
    if (n > 0) lineStart_ = piece_[n - 1] == '\n';
    size_ = n;
    return n > 0;
  }

  // Appends bytes, ch first, until one that stops it, the end or the
  // limit; returns the byte after the last appended.
  template <bool kLine, typename Stop>
  int run(int ch, std::string& into, std::size_t limit, Stop stop) {
    while (ch != kEnd && !stop(ch) && into.size() < limit) {
      into += static_cast<char>(ch);
      const char* from = piece_ + at_;
      const char* end = from + std::min<std::size_t>(static_cast<std::size_t>(size_ - at_), limit - into.size());
      const char* at = from;
      while (at < end && !stop(static_cast<unsigned char>(*at))) ++at;
      into.append(from, at);
      at_ += static_cast<int>(at - from);
      ch = next<kLine>();
    }
    return ch;
  }

  // Passes over the rest of the line, ch included; the byte after it.
  template <bool kLine>
  int skipLine(int ch) {
    while (ch != '\n' && ch != kEnd) {
      while (at_ < size_ && piece_[at_] != '\n') ++at_;
      ch = next<kLine>();
    }
    return ch;
  }

  static bool endsName(int ch) { return ch == ':' || ch == '\n'; }
  static bool endsValue(int ch) { return ch == '\r' || ch == '\n'; }

  // Appends a line's value bytes, ch first, and passes its line break; the
  // byte after it. A value past the limit, or a carriage return inside it,
  // throws with the text given.
  int valueLine(int ch, std::string& value, const char* malformed) {
    ch = run<false>(ch, value, kMaxValue, endsValue);
    if (ch == '\r') ch = bump();
    if (ch == '\n') return bump();
    if (ch != kEnd) throw Poco::Net::MessageException(malformed);
    return ch;
  }

  int readFields(Poco::Net::HTTPRequest& request) {
    const int fieldLimit = request.getFieldLimit();
    std::string name;
    std::string value;
    int ch = bump();
    int fields = 0;
    while (ch != kEnd && ch != '\r' && ch != '\n') {
      if (fieldLimit > 0 && fields == fieldLimit) throw Poco::Net::MessageException("Too many header fields");
      name.clear();
      value.clear();
      ch = run<false>(ch, name, kMaxName, endsName);
      if (ch == '\n') {  // a line without a colon is passed over
        ch = bump();
        continue;
      }
      if (ch != ':') throw Poco::Net::MessageException("Field name too long/no colon found");
      ch = bump();
      while (ch != kEnd && isSpace(ch) && ch != '\r' && ch != '\n') ch = bump();
      ch = valueLine(ch, value, "Field value too long/no CRLF found");
      while (ch == ' ' || ch == '\t')  // a folded line continues the value
        ch = valueLine(ch, value, "Folded field value too long/no CRLF found");
      Poco::trimRightInPlace(value);
      if (value.find("=?") != std::string::npos)
        request.add(name, Poco::Net::MessageHeader::decodeWord(value));
      else
        request.add(name, value);
      ++fields;
    }
    return ch;
  }

  ConnectionInput& input_;
  char piece_[kPiece];
  int at_ = 0;
  int size_ = 0;
  bool headEnded_ = false;
  bool lineStart_ = true;  // the next piece starts a line
  bool streamEnded_ = false;
  bool bad_ = false;
};

}  // namespace

// The body as a stream buffer over the connection's input.
class ServerRequest::Body : public std::streambuf {
 public:
  Body(ConnectionInput& input, BodyKind kind, uint64_t length) : input_(input), kind_(kind), left_(length) {}

  std::istream& stream() { return stream_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::size_t n = fill();
    if (n == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr std::size_t kPiece = 8192;

  std::size_t fill() {
    switch (kind_) {
      case BodyKind::Length: {
        if (left_ == 0) return 0;
        const std::size_t n = input_.read(buffer_, static_cast<std::size_t>(std::min<uint64_t>(left_, kPiece)));
        left_ -= n;
        return n;
      }
      case BodyKind::UntilClose:
        return input_.read(buffer_, kPiece);
      case BodyKind::Chunked:
        return fillChunked();
    }
    return 0;
  }

  // A chunk's size line (up to 8 hex digits, then a space or ';' and
  // whatever follows on the line), the chunk's bytes; the last chunk (size
  // 0) and the trailer fields after it, up to a blank line, end the body. A
  // malformed size line or a client that closes before the last chunk
  // breaks the body instead of ending it early, so that a cut body is never
  // taken for the whole one and its rest never read as the next request.
  std::size_t fillChunked() {
    if (ended_) return 0;
    if (left_ == 0) {
      int ch = sessionGet(input_);
      while (isSpace(ch)) ch = sessionGet(input_);
      std::string digits;
      while (Poco::Ascii::isHexDigit(ch) && digits.size() < 8) {
        digits += static_cast<char>(ch);
        ch = sessionGet(input_);
      }
      if (ch == kEnd || !(isSpace(ch) || ch == ';')) throw Poco::Net::MessageException("Malformed chunk size");
      while (ch != kEnd && ch != '\n') ch = sessionGet(input_);
      unsigned size = 0;
      if (ch == kEnd || !Poco::NumberParser::tryParseHex(digits, size))
        throw Poco::Net::MessageException("Malformed chunk size");
      left_ = size;
      if (size == 0) {
        skipTrailer();
        ended_ = true;
        return 0;
      }
    }
    const std::size_t n = input_.read(buffer_, static_cast<std::size_t>(std::min<uint64_t>(left_, kPiece)));
    if (n == 0) throw Poco::Net::MessageException("Incomplete chunked body");
    left_ -= n;
    return n;
  }

  // The trailer fields after the last chunk, up to and with the blank line,
  // within the limits of a head's fields.
  void skipTrailer() {
    std::size_t length = 0;
    for (int lines = 0;; ++lines) {
      int ch = sessionGet(input_);
      if (ch == '\r') ch = sessionGet(input_);
      // A client that closes here has sent the whole body.
      if (ch == '\n' || ch == kEnd) return;
      if (lines == kMaxTrailerFields) throw Poco::Net::MessageException("Too many trailer fields");
      while (ch != kEnd && ch != '\n') {
        if (++length > kMaxTrailer) throw Poco::Net::MessageException("Trailer too long");
        ch = sessionGet(input_);
      }
      if (ch == kEnd) throw Poco::Net::MessageException("Incomplete chunked body");
    }
  }

  static constexpr int kMaxTrailerFields = 100;
  static constexpr std::size_t kMaxTrailer = kMaxValue;

  ConnectionInput& input_;
  const BodyKind kind_;
  uint64_t left_;  // of the body (Length) or of the chunk (Chunked)
  bool ended_ = false;  // the last chunk and its trailer have been read
  char buffer_[kPiece];
  std::istream stream_{this};
};

ServerRequest::ServerRequest(Poco::Net::HTTPServerResponse& response, ConnectionInput& input,
                             const Poco::Net::HTTPServerParams::Ptr& params)
    : response_(response), input_(input), params_(params) {
  HeadReader(input).read(*this);
  if (getChunkedTransferEncoding()) {
    bodyKind_ = BodyKind::Chunked;
  } else if (hasContentLength()) {
    // A malformed length throws here; a negative one reads as none.
    bodyLength_ = static_cast<uint64_t>(std::max<Poco::Int64>(0, getContentLength64()));
  } else if (getMethod() != HTTP_GET && getMethod() != HTTP_HEAD && getMethod() != HTTP_DELETE) {
    bodyKind_ = BodyKind::UntilClose;
  }
}

ServerRequest::~ServerRequest() = default;

std::istream& ServerRequest::stream() {
  if (!body_) body_ = std::make_unique<Body>(input_, bodyKind_, bodyLength_);
  return body_->stream();
}

const Poco::Net::SocketAddress& ServerRequest::clientAddress() const {
  if (!client_) client_ = input_.socket().peerAddress();
  return *client_;
}

const Poco::Net::SocketAddress& ServerRequest::serverAddress() const {
  if (!server_) server_ = input_.socket().address();
  return *server_;
}

}  // namespace FENU_LocalHttpServer
