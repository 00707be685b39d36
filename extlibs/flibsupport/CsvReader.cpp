#include "extlibs/flibsupport/CsvReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace FlibSupport {

namespace {

std::atomic<CsvReader::PassHook> passHook{nullptr};

// Bytes 1 to 32: the control characters but NUL, and the blank.
inline bool isTrimmed(char c) noexcept { return static_cast<unsigned char>(c - 1) < 32; }

inline bool isLineBreak(char c) noexcept { return c == '\n' || c == '\r'; }

}  // namespace

CsvFormat CsvFormat::fromArguments(std::string_view delimiter, bool hasHeader, bool trim, std::string_view quote) {
  CsvFormat format;
  format.delimiter = delimiter.empty() ? ',' : delimiter.front();
  format.quoting = !quote.empty() && quote.front() != format.delimiter && !isLineBreak(quote.front());
  if (format.quoting) format.quote = quote.front();
  format.trim = trim;
  format.hasHeader = hasHeader;
  return format;
}

void CsvReader::setPassHook(PassHook hook) noexcept { passHook.store(hook); }

CsvReader::CsvReader(std::string fileName, const CsvFormat& format, std::size_t bufferSize)
    : fileName_(std::move(fileName)), format_(format), capacity_(bufferSize == 0 ? 1 : bufferSize) {
  stops_[static_cast<unsigned char>(format_.delimiter)] = true;
  stops_[static_cast<unsigned char>('\n')] = true;
  stops_[static_cast<unsigned char>('\r')] = true;
  do fd_ = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) fail(errno);
  buffer_.reset(new char[capacity_]);
  start();
}

CsvReader::~CsvReader() {
  if (fd_ >= 0) ::close(fd_);
}

void CsvReader::fail(int error) const {
  throw std::runtime_error("Reading failed during CSV parsing: file='" + fileName_ +
                           "': " + std::system_category().message(error));
}

// The first bytes decide on the byte order mark; the header is pending.
void CsvReader::start() {
  pos_ = end_ = 0;
  eof_ = false;
  headerPending_ = format_.hasHeader;
  unsigned char mark[3];
  ssize_t n;
  do n = ::pread(fd_, mark, sizeof mark, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) fail(errno);
  fileOffset_ = n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF ? 3 : 0;
}

void CsvReader::rewind() {
  if (PassHook hook = passHook.load()) hook(fileName_.c_str());
  start();
}

// Keeps the bytes from pos_ on, moved to the front, and reads after them
// until the buffer is full or the file ends; a buffer that a row fills
// whole doubles first.
void CsvReader::refill() {
  if (pos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == capacity_) {
    std::unique_ptr<char[]> larger(new char[2 * capacity_]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  while (end_ < capacity_) {
    const ssize_t n = ::pread(fd_, buffer_.get() + end_, capacity_ - end_, static_cast<off_t>(fileOffset_));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) {
      eof_ = true;
      return;
    }
    end_ += static_cast<std::size_t>(n);
    fileOffset_ += static_cast<uint64_t>(n);
  }
}

const std::vector<std::string_view>* CsvReader::next() {
  for (;;) {
    switch (parseRow()) {
      case Step::Row:
        if (std::exchange(headerPending_, false)) continue;
        return &fields_;
      case Step::End:
        return nullptr;
      case Step::NeedMore:
        refill();
        break;
    }
  }
}

// One row from pos_, when its end (a line break outside quotes, or the end
// of the file) lies in the bytes read; NeedMore leaves pos_ at the row's
// start, so the row is parsed again from there after a refill.
CsvReader::Step CsvReader::parseRow() {
  const char* b = buffer_.get();
  const std::size_t n = end_;
  std::size_t i = pos_;
  while (i < n && isLineBreak(b[i])) ++i;
  pos_ = i;
  if (i == n) return eof_ ? Step::End : Step::NeedMore;

  const char delimiter = format_.delimiter;
  const bool trim = format_.trim;
  // Unquoted bytes run to a delimiter, a line break or the end of the bytes
  // read; trimming takes bytes 1 to 32 off their end.
  auto unquotedEnd = [&](std::size_t from) {
    while (from < n && !stops_[static_cast<unsigned char>(b[from])]) ++from;
    return from;
  };
  auto trimmedEnd = [&](std::size_t from, std::size_t to) {
    if (trim)
      while (to > from && isTrimmed(b[to - 1])) --to;
    return to;
  };
  spans_.clear();
  scratch_.clear();
  for (;;) {
    if (trim)
      while (i < n && isTrimmed(b[i]) && b[i] != delimiter && !isLineBreak(b[i])) ++i;
    if (i == n) {
      if (!eof_) return Step::NeedMore;
      spans_.push_back({i, 0, false});
      break;
    }
    if (format_.quoting && b[i] == format_.quote) {
      const char quote = format_.quote;
      std::size_t run = ++i;  // the run of content bytes not yet stored
      std::size_t contentEnd;
      bool pieces = false;  // content in scratch_, from scratchStart on
      const std::size_t scratchStart = scratch_.size();
      for (;;) {
        const void* found = std::memchr(b + i, quote, n - i);
        if (found == nullptr) {
          if (!eof_) return Step::NeedMore;
          i = contentEnd = n;  // unclosed: to the end of the file
          break;
        }
        const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(found) - b);
        if (q + 1 == n && !eof_) return Step::NeedMore;  // is it doubled?
        if (q + 1 < n && b[q + 1] == quote) {
          scratch_.append(b + run, q + 1 - run);  // the content and one quote
          pieces = true;
          i = run = q + 2;
          continue;
        }
        contentEnd = q;
        i = q + 1;
        break;
      }
      const std::size_t tail = i;
      i = unquotedEnd(i);
      if (i == n && !eof_) return Step::NeedMore;
      const std::size_t tailEnd = trimmedEnd(tail, i);
      if (!pieces && tailEnd == tail) {
        spans_.push_back({run, contentEnd - run, false});
      } else {
        scratch_.append(b + run, contentEnd - run);
        scratch_.append(b + tail, tailEnd - tail);
        spans_.push_back({scratchStart, scratch_.size() - scratchStart, true});
      }
    } else {
      const std::size_t start = i;
      i = unquotedEnd(i);
      if (i == n && !eof_) return Step::NeedMore;
      spans_.push_back({start, trimmedEnd(start, i) - start, false});
    }
    if (i < n && b[i] == delimiter) {
      ++i;
      continue;
    }
    break;  // a line break, left for the next row to skip, or the end
  }
  pos_ = i;
  fields_.clear();
  for (const Span& span : spans_)
    fields_.emplace_back((span.inScratch ? scratch_.data() : b) + span.offset, span.size);
  return Step::Row;
}

}  // namespace FlibSupport
