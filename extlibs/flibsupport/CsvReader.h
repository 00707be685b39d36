#pragma once

// A streaming CSV reader: rows one at a time from a file, read with pread(2)
// into one buffer (1 MiB, grown only for a row longer than that), so any
// file size works in constant memory. A file read this way may shrink or
// change under the reader without harm: a truncation is a short read.
//
// The grammar:
// - rows end at "\n", "\r\n" or "\r"; an empty line gives no row; a UTF-8
//   byte order mark at the start of the file is skipped;
// - the delimiter is the first byte of its argument, or ','; the quote is
//   the first byte of its argument, or none (quoting off); a quote equal to
//   the delimiter or a line break is none as well;
// - a quote opens a quoted field only as the field's first byte (after
//   trimming); anywhere else it is data. Inside a quoted field delimiters
//   and line breaks are data and a doubled quote is one quote. Bytes after
//   the closing quote are appended up to the delimiter. An unclosed quote
//   runs to the end of the file;
// - trimming removes bytes 1 to 32 from both ends of unquoted fields and
//   around quotes; quoted content is kept exactly;
// - NUL bytes are data;
// - rows keep their own width, also when it differs from the header's;
// - a header row (the first row) is read and not returned.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace FlibSupport {

struct CsvFormat {
  char delimiter = ',';
  bool quoting = false;
  char quote = '"';
  bool trim = false;
  bool hasHeader = false;

  // From the library functions' arguments.
  static CsvFormat fromArguments(std::string_view delimiter, bool hasHeader, bool trim, std::string_view quote);
};

class CsvReader {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  // Called by rewind before the second pass, with the file's name; for
  // tests that change the file between the passes.
  using PassHook = void (*)(const char* fileName);
  static void setPassHook(PassHook hook) noexcept;

  // Opens the file. Failures to open or read raise std::runtime_error
  // "Reading failed during CSV parsing: file='<name>': <reason>".
  CsvReader(std::string fileName, const CsvFormat& format, std::size_t bufferSize = kBufferSize);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The fields of the next data row, valid until the next call; null after
  // the last row.
  const std::vector<std::string_view>* next();
  // Back to the start of the same open file, the header to be read again.
  void rewind();

  const std::string& fileName() const noexcept { return fileName_; }
  // The buffer's size now: more than the start's only after a longer row.
  std::size_t bufferCapacity() const noexcept { return capacity_; }

 private:
  enum class Step { Row, NeedMore, End };
  // A field's bytes: in the buffer, or in scratch_ when its content is not
  // one run of the buffer's bytes. Offsets, as the buffer moves in a refill.
  struct Span {
    std::size_t offset;
    std::size_t size;
    bool inScratch;
  };

  void start();
  Step parseRow();
  void refill();
  [[noreturn]] void fail(int error) const;

  std::string fileName_;
  CsvFormat format_;
  int fd_ = -1;
  bool stops_[256] = {};  // delimiter and line breaks: where an unquoted field ends
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t pos_ = 0;  // where the next row's bytes start
  std::size_t end_ = 0;  // end of the bytes read
  uint64_t fileOffset_ = 0;
  bool eof_ = false;
  bool headerPending_ = false;
  std::vector<Span> spans_;
  std::string scratch_;
  std::vector<std::string_view> fields_;
};

}  // namespace FlibSupport
