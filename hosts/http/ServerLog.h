#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace FENU_LocalHttpServer {

// fenuhttp's log: every text written goes to the standard output stream
// (unless that is /dev/null, checked when the log is made and at each open)
// and, once a file is open, to the log file too. One process-wide object;
// one thread at a time writes the streams, a whole line (every piece of one
// event) at once, so lines of server threads never interleave.
class ServerLog {
 public:
  static ServerLog& instance();
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  // Closes an open file, then opens path for appending: true, with
  // "Log file ready: " + path written to the log; false, with
  // "Cannot open log file:  " + path on the console only.
  bool open(const std::string& path);
  // Writes text to the console and the open file.
  void write(std::string_view text);
  // Flushes the standard output stream, once every line handed over before
  // is written (the file takes each text as it comes, in one write).
  void flush();
  // write then flush. While another thread writes, the text joins what that
  // thread writes and flushes next, and this call returns at once.
  void writeAndFlush(std::string_view text);
  // The path of the open file; "" when none is open.
  std::string path() const;

 private:
  ServerLog();
  // Until no thread is in writeAndFlush's writing loop.
  void waitForWriter(std::unique_lock<std::mutex>& lock);
  // Under mutex_, or by the writing thread, which owns the streams.
  void writeLocked(std::string_view text);
  void flushLocked();

  mutable std::mutex mutex_;
  int file_ = -1;  // the open file, appended to
  std::string path_;
  bool console_;
  std::string pending_;   // handed over while another thread writes
  // The writing thread's text, out of pending_: the two swap, so that
  // neither is allocated anew at each request.
  std::string writeBuffer_;
  bool writing_ = false;  // a thread writes pending_, outside the lock
};

// The local time in the strftime format, trimmed.
std::string localTimeText(const char* format);
// The local time as "%Y-%m-%d-%H:%M:%S" (a request line's stamp). Each
// thread formats it once a second: a busy server logs many lines a second.
const std::string& requestTimestamp();

// The text with every byte below 0x20 and 0x7F written as "\xHH", and '\'
// as "\\": a logged request target can neither end the line nor forge one.
std::string escapeControlBytes(std::string_view text);
// The same, appended to out.
void appendEscapedControlBytes(std::string& out, std::string_view text);

}  // namespace FENU_LocalHttpServer
