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
#include <vector>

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

constexpr std::size_t kTagLength = 21;  // "[T#", 16 hex digits, "] "

// What a thread keeps for its lines, reached through a pthread key (see
// ThreadSlot) and made on the thread's first line: the lines are made here,
// outside every lock.
struct ThreadLog {
  int batchDepth = 0;  // the LogBatch objects alive on the thread
  // The text of the last second a line was stamped with: a busy server logs
  // many lines a second.
  std::time_t second = -1;
  char timeText[32];  // "[YYYY-MM-DD HH:MM:SS.000] " and its NUL
  std::size_t timeLength = 0;
  // "[T#", the thread id in 16 upper-case hex digits, "] ", made for tagId
  // (0 until the first line: no thread has that id).
  char tag[kTagLength];
  uint32_t tagId = 0;
  // The channel of the last line, by name: channels live as long as the
  // process, so the pointer stays good.
  std::string channelName;
  LogChannel* channel = nullptr;
  // A line outside a batch.
  std::string line;
  // A batch's lines, by channel.
  struct Held {
    LogChannel* channel;
    std::string lines;
    std::vector<LogChannel::LineMark> marks;
  };
  std::vector<Held> held;
  // In the list of every thread's ThreadLog.
  ThreadLog* previous = nullptr;
  ThreadLog* next = nullptr;
};

// Every thread's ThreadLog, linked while the thread lives: the leak checker
// does not look at a pthread key's values, and a thread still running at
// exit (the main thread among them) keeps its ThreadLog.
constinit std::mutex threadLogsMutex;
ThreadLog* threadLogs = nullptr;

void destroyThreadLog(void* value) {
  auto* state = static_cast<ThreadLog*>(value);
  {
    const std::lock_guard<std::mutex> lock(threadLogsMutex);
    (state->previous != nullptr ? state->previous->next : threadLogs) = state->next;
    if (state->next != nullptr) state->next->previous = state->previous;
  }
  delete state;
}

const ThreadSlot& threadLogSlot() {
  static const ThreadSlot slot(destroyThreadLog);
  return slot;
}

ThreadLog& threadLog() {
  const ThreadSlot& slot = threadLogSlot();
  auto* state = static_cast<ThreadLog*>(slot.get());
  if (state == nullptr) {
    state = new ThreadLog();
    {
      const std::lock_guard<std::mutex> lock(threadLogsMutex);
      state->next = threadLogs;
      if (threadLogs != nullptr) threadLogs->previous = state;
      threadLogs = state;
    }
    slot.set(state);
  }
  return *state;
}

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

// Writes the start of every line to out, which has room for 64 bytes, and
// returns its length: the local time in whole seconds (so the milliseconds
// read 000) when asked for, then the thread tag.
std::size_t putLinePrefix(ThreadLog& state, char* out, bool withTime) {
  std::size_t length = 0;
  if (withTime) {
    const std::time_t now = std::time(nullptr);
    if (now != state.second) {
      std::tm t{};
      ::localtime_r(&now, &t);
      // Only a year past 9999 would not fit; its text is then cut short.
      if (std::snprintf(state.timeText, sizeof state.timeText, "[%4d-%02d-%02d %02d:%02d:%02d.%03d] ",
                        t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0) < 0)
        state.timeText[0] = '\0';
      state.timeLength = std::strlen(state.timeText);
      state.second = now;
    }
    std::memcpy(out, state.timeText, state.timeLength);
    length = state.timeLength;
  }
  // The tag is made again when the id changes (in a forked child). Its
  // digits are written by hand: snprintf's format parsing cost more than
  // the rest of the line.
  const uint32_t id = currentThreadId();
  if (id != state.tagId) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::memcpy(state.tag, "[T#", 3);
    auto digits = static_cast<uint64_t>(id);
    for (int i = 18; i >= 3; --i, digits >>= 4) state.tag[i] = kHex[digits & 15];
    state.tag[19] = ']';
    state.tag[20] = ' ';
    state.tagId = id;
  }
  std::memcpy(out + length, state.tag, kTagLength);
  return length + kTagLength;
}

void appendLinePrefix(ThreadLog& state, std::string& out, bool withTime) {
  char prefix[64];
  out.append(prefix, putLinePrefix(state, prefix, withTime));
}

// Appends one line: [time] [T#thread] [level] (channel) text. Null level or
// an empty channel leave their part out. The line is sized once and copied
// in, not appended piece by piece.
LogChannel::LineMark appendLine(ThreadLog& state, std::string& out, const char* levelName,
                                std::string_view channelName, std::string_view text, bool withTime) {
  char prefix[64];
  const std::size_t prefixLength = putLinePrefix(state, prefix, withTime);
  const std::size_t levelLength = levelName != nullptr ? std::strlen(levelName) : 0;
  const std::size_t start = out.size();
  const std::size_t end = start + prefixLength + (levelName != nullptr ? levelLength + 3 : 0) +
                          (channelName.empty() ? 0 : channelName.size() + 3) + text.size() + 1;
  // The lines start with 1 KiB (a string then grows by doubling, not by one
  // line each time): a request's lines take one buffer.
  if (out.capacity() < 1024) out.reserve(1024);
  out.resize(end);
  char* at = out.data() + start;
  const auto put = [&at](const char* data, std::size_t size) {
    if (size != 0) std::memcpy(at, data, size);
    at += size;
  };
  put(prefix, prefixLength);
  if (levelName != nullptr) {
    put("[", 1);
    put(levelName, levelLength);
    put("] ", 2);
  }
  if (!channelName.empty()) {
    put("(", 1);
    put(channelName.data(), channelName.size());
    put(") ", 2);
  }
  put(text.data(), text.size());
  *at = '\n';
  return {start + prefixLength, end, withTime};
}

// A buffer that a burst of lines made large gives its memory back: the
// usual lines of a request fit in 1 KiB.
void releaseIfLarge(std::string& text) {
  if (text.capacity() > 2 * kLogBatchBytes) std::string().swap(text);
}

// Hands a batch's lines for one channel over.
void handHeld(ThreadLog::Held& held) {
  held.channel->take(held.lines, held.marks.data(), held.marks.size());
  held.lines.clear();
  releaseIfLarge(held.lines);
  held.marks.clear();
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
  ThreadLog& state = threadLog();
  const bool toDefault = (flags & kLogToDefault) != 0 || channel.empty();
  const std::string_view name = toDefault ? std::string_view(kDefaultChannel) : channel;
  LogChannel* target = state.channel != nullptr && state.channelName == name ? state.channel : nullptr;
  if (target == nullptr) {
    Logger& logger = Logger::instance();
    target = logger.getChannel(name);
    if (target != nullptr) {
      state.channelName.assign(name);
      state.channel = target;
    } else {
      if ((flags & kLogToDefault) != 0) return;
      // The channel's file cannot be made: "Default" takes the line as it is.
      target = logger.getChannel(kDefaultChannel);
      if (target == nullptr) return;
      flags &= ~(kLogShowLevel | kLogShowTime);
    }
  }
  const char* levelName = (flags & kLogShowLevel) != 0 ? logLevelName(level) : nullptr;
  const std::string_view shownChannel = (flags & kLogToDefault) != 0 ? channel : std::string_view();
  const bool withTime = (flags & kLogShowTime) != 0;
  if (state.batchDepth > 0) {
    auto found = std::find_if(state.held.begin(), state.held.end(),
                              [target](const ThreadLog::Held& held) { return held.channel == target; });
    ThreadLog::Held& held = found != state.held.end() ? *found : state.held.emplace_back(ThreadLog::Held{target, {}, {}});
    held.marks.push_back(appendLine(state, held.lines, levelName, shownChannel, text, withTime));
    if (held.lines.size() >= kLogBatchBytes) handHeld(held);
    return;
  }
  state.line.clear();
  const LogChannel::LineMark mark = appendLine(state, state.line, levelName, shownChannel, text, withTime);
  target->take(state.line, &mark, 1);
  releaseIfLarge(state.line);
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

void LogChannel::take(std::string_view lines, const LineMark* marks, std::size_t count) {
  std::unique_lock<std::mutex> lock(writeMutex);
  // While another thread writes, the lines join the ones waiting for that
  // thread, which opens the file again if it has to: only one thread at a
  // time waits for the file.
  if (!writing_ && currentFile() < 0) {
    for (std::size_t i = 0; i < count; ++i) {
      missedLines.push_back("Error: Cannot open log file!");
      missedLines.emplace_back(lines.substr(marks[i].body, marks[i].end - marks[i].body));
    }
    return;
  }
  if (!missedLines.empty() || headerPending) {
    ThreadLog& state = threadLog();
    for (const std::string& missed : missedLines) {
      appendLinePrefix(state, pending_, marks[0].withTime);
      pending_.append("[MISSED] ").append(missed).append("\n");
    }
    missedLines.clear();
    if (headerPending) {
      pending_.append("Module:   ").append(getModuleFilePath().substr(0, 1000));
      pending_.append("\nLog type: ").append(logType);
      pending_.append("\nLog file: ").append(filePath);
      pending_.append("\n").append(49, '-').append("\n");
      headerPending = false;
    }
  }
  pending_.append(lines);
  if (!writing_) writePending(lock);
}

LogBatch::LogBatch() noexcept { ++threadLog().batchDepth; }

LogBatch::~LogBatch() {
  ThreadLog& state = threadLog();
  if (--state.batchDepth > 0) return;
  for (ThreadLog::Held& held : state.held)
    if (!held.marks.empty()) handHeld(held);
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
    // Only the writing thread touches writeBuffer_, which is empty here.
    writeBuffer_.swap(pending_);
    lock.unlock();
    const bool written = writeAll(fd, writeBuffer_);
    writeBuffer_.clear();
    releaseIfLarge(writeBuffer_);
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
