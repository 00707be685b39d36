#include "hosts/http/ServerLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <thread>

#include "fenucore/util/StringOperations.h"

namespace FENU_LocalHttpServer {

namespace {

// True when standard output is /dev/null (a daemon's, or a benchmark's): a
// copy of every line there would be one write system call for nothing.
bool outputDiscarded() {
  struct stat out {};
  struct stat null {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 &&
         out.st_rdev == null.st_rdev;
}

}  // namespace

ServerLog::ServerLog() : console_(!outputDiscarded()) {}

ServerLog::~ServerLog() {
  if (file_ >= 0) ::close(file_);
}

ServerLog& ServerLog::instance() {
  static ServerLog log;
  return log;
}

bool ServerLog::open(const std::string& path) {
  std::unique_lock<std::mutex> lock(mutex_);
  waitForWriter(lock);
  if (file_ >= 0) ::close(file_);
  console_ = !outputDiscarded();
  path_.clear();
  file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (file_ < 0) {
    std::cout << "Cannot open log file:  " << path << "\n";
    return false;
  }
  path_ = path;
  writeLocked("Log file ready: " + path + "\n");
  return true;
}

void ServerLog::write(std::string_view text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A writing thread owns the streams until it is done; it takes this text
  // with the rest.
  if (writing_)
    pending_.append(text);
  else
    writeLocked(text);
}

void ServerLog::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  waitForWriter(lock);
  flushLocked();
}

void ServerLog::writeAndFlush(std::string_view text) {
  std::unique_lock<std::mutex> lock(mutex_);
  pending_.append(text);
  if (writing_) return;
  // This thread writes what has gathered, outside the lock, until nothing
  // is left; threads that log meanwhile only add their lines, so one slow
  // write holds up no other request.
  writing_ = true;
  while (!pending_.empty()) {
    // Only the writing thread touches writeBuffer_, which is empty here.
    writeBuffer_.swap(pending_);
    lock.unlock();
    writeLocked(writeBuffer_);
    flushLocked();
    writeBuffer_.clear();
    lock.lock();
  }
  writing_ = false;
}

std::string ServerLog::path() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void ServerLog::waitForWriter(std::unique_lock<std::mutex>& lock) {
  while (writing_) {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
}

// The file stays open and takes each text in one write system call, with
// no stream buffer in between: other readers see every line at once,
// without a close and reopen per request. A failed write is not retried;
// the next text is tried anew.
void ServerLog::writeLocked(std::string_view text) {
  for (std::string_view left = file_ >= 0 ? text : std::string_view(); !left.empty();) {
    const ssize_t n = ::write(file_, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (console_) std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void ServerLog::flushLocked() {
  if (console_) std::cout.flush();
}

namespace {

std::string localTimeText(const char* format, time_t when) {
  tm local{};
  ::localtime_r(&when, &local);
  char buffer[30];
  const std::size_t n = ::strftime(buffer, sizeof buffer, format, &local);
  return kvu::trim(std::string_view(buffer, n));
}

}  // namespace

std::string localTimeText(const char* format) { return localTimeText(format, ::time(nullptr)); }

const std::string& requestTimestamp() {
  thread_local time_t second = -1;
  thread_local std::string text;
  const time_t now = ::time(nullptr);
  if (now != second) {
    text = localTimeText("%Y-%m-%d-%H:%M:%S", now);
    second = now;
  }
  return text;
}

std::string escapeControlBytes(std::string_view text) {
  std::string out;
  appendEscapedControlBytes(out, text);
  return out;
}

void appendEscapedControlBytes(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace FENU_LocalHttpServer
