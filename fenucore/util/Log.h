#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Named log channels. Every component writes its diagnostics through
// kvu::log. A channel is one log file, made on the channel's first line with
// a date-time stamp in its name and a header. The file stays open while its
// path still names it; a log moved, deleted or replaced while the process
// runs is made anew at its path by the next line.
namespace kvu {

// Flags of kvu::log.
constexpr int kLogShowLevel = 1;      // the line shows the level name
constexpr int kLogToDefault = 2;      // the line goes to "Default", tagged with its channel
constexpr int kLogShowTime = 4;       // the line starts with a local time stamp
constexpr int kLogUsualFlags = 7;

// The level names: level modulo 5 gives "---", "ERROR", "DATA", "WARNING"
// or "INFO".
const char* logLevelName(unsigned level);

// Writes one line. An empty channel name, or flag kLogToDefault, sends the
// line to the channel "Default" (with the flag, tagged with the channel's
// name). A channel whose file cannot be made sends its lines to "Default"
// without level or time; lines for a "Default" that cannot be made are
// dropped. A line that cannot be written waits and is written, marked
// "[MISSED]", in front of the channel's next line that can. Lines of several
// threads never interleave: one thread at a time writes a channel's file,
// and the lines others hand over meanwhile go out in its next write, in the
// order they were handed over, while those threads go on. Never raises for
// a file problem.
void log(uint8_t level, std::string_view channel, std::string_view text, int flags);

// While one lives on a thread, the lines that thread logs wait on the thread
// until the last one on the thread ends, and are then handed to their
// channels together (a request's lines in one system call, and one turn of
// the channels' lock); more than kLogBatchBytes waiting for one channel are
// handed over at once. A crash loses what still waits.
class LogBatch {
 public:
  LogBatch() noexcept;
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;
};
constexpr std::size_t kLogBatchBytes = 64 * 1024;

// The product's log directory, getAppDataDir() + "/log" (+ "/" +
// subDirectory when given), created with its parents when missing.
std::string getLogDirectory(const char* subDirectory);

// "ERROR: (" + errno + ") " + the system's text for it, then " [" + extra +
// "]" when extra is not empty. Read errno before anything else changes it.
std::string getLastErrorText(const std::string& extra);

// One log file.
class LogChannel {
 public:
  LogChannel(std::string path, std::string type) : filePath(std::move(path)), logType(std::move(type)) {}
  LogChannel(const LogChannel&) = delete;
  LogChannel& operator=(const LogChannel&) = delete;
  ~LogChannel();

  // Where a line handed to take starts after its time stamp and thread tag,
  // and where it ends (past its newline), as offsets in the handed text;
  // and whether it has a time stamp (so have the missed lines written in
  // front of it).
  struct LineMark {
    std::size_t body;
    std::size_t end;
    bool withTime;
  };
  // Takes whole lines, made by the caller outside the lock: they join the
  // lines waiting for the file, after the missed lines and the header when
  // still pending, and the calling thread writes what waits unless another
  // thread is writing the file, which then takes them along. When the file
  // cannot be opened, each line waits as a missed line, without its time
  // stamp and thread tag.
  void take(std::string_view lines, const LineMark* marks, std::size_t count);

  std::string filePath;
  std::string logType;  // the channel name, shown in the header
  bool headerPending = true;
  std::deque<std::string> missedLines;  // oldest first
  // How long the open file is written before its path is checked again: a
  // log moved, deleted or replaced gets a file made anew at the first line
  // after the next check. Zero checks at every line.
  std::chrono::steady_clock::duration pathCheckInterval = std::chrono::seconds(1);

 private:
  // The open file while the path still names it; else the file opened
  // anew for appending, or -1 after recording why in missedLines.
  int currentFile();
  int openFile();
  void closeFile();
  // Called with the lock held, by the thread that finds no write going on:
  // writes pending_, the lock released meanwhile, until nothing is left.
  void writePending(std::unique_lock<std::mutex>& lock);

  int fd_ = -1;
  std::chrono::steady_clock::time_point checkedAt_;  // when the path last named the open file
  std::string openPath_;  // filePath, or its "_x.log" twin
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  std::string pending_;   // lines waiting for the file
  // The writing thread's text, out of pending_: the two swap, so that
  // neither is allocated anew at each write.
  std::string writeBuffer_;
  bool writing_ = false;  // a thread is in writePending
};

// The channels of this deliverable.
class Logger {
 public:
  static Logger& instance();

  // The channel of that name ("" is "Default"), made on its first use; null
  // when its file cannot be made (the next call tries again).
  LogChannel* getChannel(std::string_view name);

  // Where log files are made: getLogDirectory(nullptr) at first. A host may
  // assign another directory before the first line; it is read when a
  // channel's file-name prefix is first made.
  std::string baseDirectory;
  // Assigns baseDirectory under the channels' lock, for a host that changes
  // it while other threads may log.
  void setBaseDirectory(std::string directory);
  // The path check interval of channels made from now on.
  std::chrono::steady_clock::duration pathCheckInterval = std::chrono::seconds(1);

 private:
  Logger();
  std::unique_ptr<LogChannel> openChannel(const std::string& name);

  std::map<std::string, std::string> prefixes_;  // channel name -> file-name prefix
  std::map<std::string, std::unique_ptr<LogChannel>, std::less<>> channels_;
  std::mutex mutex_;  // guards both maps
};

}  // namespace kvu
