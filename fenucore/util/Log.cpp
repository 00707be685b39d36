#include "fenucore/util/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "fenucore/util/Environment.h"
#include "fenucore/util/Files.h"
#include "fenucore/util/Paths.h"
#include "fenucore/util/Process.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/util/TemporaryFiles.h"
#include "fenucore/util/ThreadId.h"
#include "fenucore/util/ThreadSlot.h"

namespace kvu {

namespace {

constexpr const char* kDefaultChannel = "Default";

// Lock order: the logger's map mutex, then write; never the reverse.
// Constant-initialised, so that it works at any point of start-up and exit.
// It guards every channel's state; the file itself is written outside it.
constinit std::mutex writeMutex;
int activeWriters = 0;  // channels being written now, under writeMutex
LogChannel* heldChannels = nullptr;  // under writeMutex

// The LogBatch objects alive on the calling thread, kept as the slot's
// pointer value.
const ThreadSlot& batchDepthSlot() {
  static const ThreadSlot slot;
  return slot;
}
std::intptr_t batchDepth() { return reinterpret_cast<std::intptr_t>(batchDepthSlot().get()); }
void setBatchDepth(std::intptr_t depth) { batchDepthSlot().set(reinterpret_cast<void*>(depth)); }

// At exit, the lines other threads have handed to a writing thread go out
// before the process ends. A write that hangs holds exit up for a second
// at most.
void waitForWriters() {
  std::unique_lock<std::mutex> lock(writeMutex);
  for (int i = 0; i < 1000 && activeWriters > 0; ++i) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  return t;
}

// Appends the start of every written line to out: the local time in whole seconds (so the
// milliseconds read 000) when asked for, then the thread tag. The text of
// the last second is kept: a busy server logs many lines a second. It is
// kept once for the process, not per thread: modules that link this library
// take its thread-local data into their static TLS block, of which dlopen
// has only a few hundred bytes to give.
void appendLinePrefix(std::string& out, bool withTime) {
  if (withTime) {
    static std::mutex cacheMutex;
    static std::time_t cachedSecond = -1;
    static char cachedTime[32];  // "[YYYY-MM-DD HH:MM:SS.000] " and its NUL
    static std::size_t cachedLength = 0;
    const std::time_t now = std::time(nullptr);
    const std::lock_guard<std::mutex> lock(cacheMutex);
    if (now != cachedSecond) {
      std::tm t{};
      ::localtime_r(&now, &t);
      // Only a year past 9999 would not fit; its text is then cut short.
      if (std::snprintf(cachedTime, sizeof cachedTime, "[%4d-%02d-%02d %02d:%02d:%02d.%03d] ", t.tm_year + 1900,
                        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0) < 0)
        cachedTime[0] = '\0';
      cachedLength = std::strlen(cachedTime);
      cachedSecond = now;
    }
    out.append(cachedTime, cachedLength);
  }
  // "[T#" and the thread id in 16 upper-case hex digits, written by hand:
  // snprintf's format parsing cost more than the rest of the line.
  static constexpr char kHex[] = "0123456789ABCDEF";
  char tag[22] = "[T#";
  auto id = static_cast<uint64_t>(currentThreadId());
  for (int i = 18; i >= 3; --i, id >>= 4) tag[i] = kHex[id & 15];
  tag[19] = ']';
  tag[20] = ' ';
  out.append(tag, 21);
}

// Appends to the file, creating it (owner only) when it is missing; never
// through a link, which someone could have put in the log's place.
int openForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

const char* logLevelName(unsigned level) {
  static constexpr const char* names[5] = {"---", "ERROR", "DATA", "WARNING", "INFO"};
  return names[level % 5];
}

void log(uint8_t level, std::string_view channel, std::string_view text, int flags) {
  const char* levelName = logLevelName(level);
  Logger& logger = Logger::instance();
  const bool toDefault = (flags & kLogToDefault) != 0 || channel.empty();
  LogChannel* target = logger.getChannel(toDefault ? kDefaultChannel : channel);
  if (target == nullptr) {
    if ((flags & kLogToDefault) != 0) return;
    // The channel's file cannot be made: "Default" takes the line as it is.
    target = logger.getChannel(kDefaultChannel);
    if (target == nullptr) return;
    flags &= ~(kLogShowLevel | kLogShowTime);
  }
  target->write((flags & kLogShowLevel) != 0 ? levelName : nullptr,
                (flags & kLogToDefault) != 0 ? channel : std::string_view(), text, (flags & kLogShowTime) != 0);
}

std::string getLogDirectory(const char* subDirectory) {
  std::string dir = getAppDataDir();
  appendPath(dir, "log");
  if (subDirectory != nullptr) appendPath(dir, toBackslashes(subDirectory));
  if (!directoryExists(dir.c_str())) createDirectories(dir);
  return dir;
}

std::string getLastErrorText(const std::string& extra) {
  const int code = errno;
  char buffer[512];
  // The GNU form: returns the text, which need not be in the buffer.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 32) text.pop_back();
  std::string result = "ERROR: (" + std::to_string(code) + ") " + text;
  if (!extra.empty()) result += " [" + extra + "]";
  return result;
}

LogChannel::~LogChannel() { closeFile(); }

void LogChannel::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int LogChannel::currentFile() {
  if (fd_ >= 0) {
    // The file is still the log while its path names it (not a link put in
    // its place); an lstat tells, at most once per pathCheckInterval.
    const auto now = std::chrono::steady_clock::now();
    if (now - checkedAt_ < pathCheckInterval) return fd_;
    struct stat named {};
    if (::lstat(openPath_.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
        static_cast<uint64_t>(named.st_dev) == device_ && static_cast<uint64_t>(named.st_ino) == inode_) {
      checkedAt_ = now;
      return fd_;
    }
    closeFile();
  }
  return openFile();
}

int LogChannel::openFile() {
  openPath_ = filePath;
  int fd = openForAppend(openPath_);
  if (fd < 0) {
    // The directory may have gone (moved or deleted while we run).
    const std::string dir = getDirectoryPart(filePath, '/');
    if (!dir.empty() && !directoryExists(dir.c_str())) {
      createDirectories(dir);
      fd = openForAppend(openPath_);
    }
  }
  if (fd < 0 && filePath.size() >= 4) {
    openPath_ = filePath.substr(0, filePath.size() - 4) + "_x.log";
    fd = openForAppend(openPath_);
  }
  struct stat opened {};
  if (fd >= 0 && ::fstat(fd, &opened) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    missedLines.push_back("Can not open log file (" + filePath + ") : " + getLastErrorText(""));
    return -1;
  }
  fd_ = fd;
  checkedAt_ = std::chrono::steady_clock::now();
  device_ = static_cast<uint64_t>(opened.st_dev);
  inode_ = static_cast<uint64_t>(opened.st_ino);
  return fd_;
}

void LogChannel::write(const char* levelName, std::string_view channelName, std::string_view text, bool withTime) {
  std::unique_lock<std::mutex> lock(writeMutex);
  // While another thread writes, the line joins the ones waiting for that
  // thread, which opens the file again if it has to: only one thread at a
  // time waits for the file.
  const bool toFile = writing_ || currentFile() >= 0;
  std::string lost;
  std::string& out = toFile ? pending_ : lost;
  const std::size_t levelLength = levelName != nullptr ? std::strlen(levelName) : 0;
  // The time, thread tag and brackets take under 64 bytes. The waiting lines
  // start with 1 KiB and grow as a string would, not by one line each time:
  // a request's lines then take one buffer.
  const std::size_t needed = out.size() + text.size() + levelLength + channelName.size() + 64;
  if (out.capacity() < needed) out.reserve(std::max({needed, 2 * out.capacity(), std::size_t{1024}}));
  if (toFile) {
    for (const std::string& missed : missedLines) {
      appendLinePrefix(out, withTime);
      out.append("[MISSED] ").append(missed).append("\n");
    }
    missedLines.clear();
    if (headerPending) {
      out.append("Module:   ").append(getModuleFilePath().substr(0, 1000));
      out.append("\nLog type: ").append(logType);
      out.append("\nLog file: ").append(filePath);
      out.append("\n").append(49, '-').append("\n");
      headerPending = false;
    }
    appendLinePrefix(out, withTime);
  }
  if (levelName != nullptr) out.append("[", 1).append(levelName, levelLength).append("] ", 2);
  if (!channelName.empty()) out.append("(", 1).append(channelName).append(") ", 2);
  out.append(text).push_back('\n');
  if (!toFile) {
    missedLines.push_back("Error: Cannot open log file!");
    missedLines.push_back(std::move(lost));
    return;
  }
  if (writing_) return;
  if (batchDepth() > 0 && pending_.size() < kLogBatchBytes) {
    if (!held_) {
      held_ = true;
      nextHeld_ = heldChannels;
      heldChannels = this;
    }
    return;
  }
  writePending(lock);
}

void LogChannel::writeHeld() {
  std::unique_lock<std::mutex> lock(writeMutex);
  while (LogChannel* channel = heldChannels) {
    heldChannels = channel->nextHeld_;
    channel->nextHeld_ = nullptr;
    channel->held_ = false;
    // A channel another thread writes now takes the lines with the rest.
    if (!channel->writing_ && !channel->pending_.empty()) channel->writePending(lock);
  }
}

LogBatch::LogBatch() noexcept { setBatchDepth(batchDepth() + 1); }

LogBatch::~LogBatch() {
  const std::intptr_t depth = batchDepth() - 1;
  setBatchDepth(depth);
  if (depth == 0) LogChannel::writeHeld();
}

void LogChannel::writePending(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  ++activeWriters;
  while (!pending_.empty()) {
    const int fd = currentFile();
    if (fd < 0) {
      // The file went after the lines were made: they wait, as one missed
      // entry, for a file that can be opened.
      missedLines.push_back("Error: Cannot open log file!");
      pending_.pop_back();
      missedLines.push_back(std::move(pending_));
      pending_.clear();
      break;
    }
    std::string batch = std::move(pending_);
    pending_.clear();
    lock.unlock();
    const bool written = writeAll(fd, batch);
    lock.lock();
    // A failed write is not retried; the next line opens the file again.
    if (!written) closeFile();
  }
  writing_ = false;
  --activeWriters;
}

Logger& Logger::instance() {
  // Never destroyed: objects destroyed late at exit may still log.
  static Logger* const logger = new Logger();
  return *logger;
}

Logger::Logger() : baseDirectory(getLogDirectory(nullptr)) { std::atexit(waitForWriters); }

void Logger::setBaseDirectory(std::string directory) {
  const std::lock_guard<std::mutex> lock(mutex_);
  baseDirectory = std::move(directory);
}

LogChannel* Logger::getChannel(std::string_view name) {
  const std::string_view key = name.empty() ? std::string_view(kDefaultChannel) : name;
  const std::lock_guard<std::mutex> lock(mutex_);
  auto found = channels_.find(key);
  if (found != channels_.end()) return found->second.get();
  std::string made(key);
  std::unique_ptr<LogChannel> channel = openChannel(made);
  if (channel == nullptr) return nullptr;
  return channels_.emplace(std::move(made), std::move(channel)).first->second.get();
}

std::unique_ptr<LogChannel> Logger::openChannel(const std::string& name) {
  auto prefix = prefixes_.find(name);
  if (prefix == prefixes_.end()) {
    std::string path = baseDirectory;
    appendPath(path, name == kDefaultChannel ? std::string("Fenu -") : "Fenu [" + name + "]");
    prefix = prefixes_.emplace(name, toBackslashes(std::move(path))).first;
  }
  const std::tm t = localNow();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, " %4d-%02d-%02d-%02d%02d%02d-", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string file = makeUniqueFileName(prefix->second + stamp, ".log", false);
  if (file.empty()) return nullptr;
  auto channel = std::make_unique<LogChannel>(std::move(file), name);
  channel->pathCheckInterval = pathCheckInterval;
  return channel;
}

}  // namespace kvu
