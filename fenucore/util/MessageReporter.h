#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>

#include "fenucore/util/LockableAsMutex.h"
#include "fenucore/util/kvuStdString.h"

namespace kvu {

// One kept message.
struct MessageRecord {
  uint8_t level;  // 0 "---", 1 "ERROR", 2 "DATA", 3 "WARNING", 4 "INFO"
  uint8_t code;   // the caller's, stored and never read here
  kvuStdString text;
  kvuStdString channel;  // "" when the message has none
  // The tag current on the thread that made the message (0 when none); a
  // record passed on to a parent keeps the tag of the original report.
  uint64_t tag = 0;
};

// Marks the messages a thread reports while the scope lives with a tag, so
// that a job sharing a reporter with others can take back only its own
// records. Scopes nest; the previous tag comes back at the end.
class MessageTagScope {
 public:
  explicit MessageTagScope(uint64_t tag) noexcept;
  ~MessageTagScope();
  MessageTagScope(const MessageTagScope&) = delete;
  MessageTagScope& operator=(const MessageTagScope&) = delete;

  // The calling thread's current tag, 0 outside every scope.
  static uint64_t current() noexcept;
  // A tag no other caller of this process gets (never 0).
  static uint64_t newTag() noexcept;

 private:
  uint64_t previous_;
};

// Collects the messages of one component. By its level (smaller is more
// important; a threshold admits the levels up to its value) a message is
// kept in the reporter's list, written to the log, and passed on to the
// parent reporter, three independent choices. A reporter below a parent is
// named parent's prefix + "::" + name, and what it passes on arrives tagged
// with its name. The parent is not owned and must outlive the child.
//
// Every operation holds the reporter's recursive mutex while it reads or
// changes what the reporter keeps. A report writes its line and passes it on
// after letting go, so that a log write or a busy parent holds up no other
// thread's report to this reporter.
class MessageReporter : public LockableAsMutex {
 public:
  // writeLevel 0 makes the reporter silent; 100 writes every message, even
  // one that a child has written already. The reserved byte of the callers'
  // settings has no effect.
  MessageReporter(kvuStdString name, uint8_t defaultCode, uint8_t reserved, uint8_t keepLevel, uint8_t writeLevel,
                  MessageReporter* parent, uint8_t parentLevel);
  // Closes the reporter.
  ~MessageReporter();

  void report(uint8_t level, uint8_t code, const kvuStdString& text, const kvuStdString& channel,
              bool alreadyWritten);
  // Keeps text as the last error and reports it at level 1.
  void reportError(const kvuStdString& text);
  // reportError with the exception's what() text; "" for null (an
  // exception that is no standard one).
  void reportException(const std::exception* exception);
  // Writes an INFO line, neither kept nor passed on.
  void writeInfo(const kvuStdString& text, const kvuStdString& channel);
  // Writes one record when its level is at most writeLevel, as
  // kvu::log(level, prefix[:*:channel], text, 7), continuation lines
  // indented by four spaces.
  void write(const MessageRecord& record);
  // True when a record of that level would be written here.
  bool writes(uint8_t level) const { return level <= writeLevel_; }

  // The kept texts joined by single newlines (no newline is added after a
  // text that ends with one); getMessagesFrom starts at record number index
  // (or at the oldest record still kept, when that one came later).
  kvuStdString getAllMessages() const;
  kvuStdString getMessagesFrom(uint64_t index) const;
  // The same over the records from index on that carry tag only.
  kvuStdString getMessagesFrom(uint64_t index, uint64_t tag) const;
  // The number of records kept so far, the dropped ones included: the
  // number the next record gets, and a mark for getMessagesFrom.
  uint64_t recordCount() const;
  // Keeps at most limit records (0: no limit, the default), dropping the
  // oldest; a dropped record's number is never given again.
  void setRecordLimit(std::size_t limit);
  kvuStdString lastError() const;
  // How many errors reportError has kept so far: a mark that tells whether
  // the last error came after it.
  uint64_t errorCount() const;
  // The last error when it was reported after the mark, else empty.
  kvuStdString lastErrorAfter(uint64_t mark) const;

  // Unless silent: writes the kept texts as one "*** MSGS:" line, empties
  // the list, and writes "Log closed.".
  void close();

  const kvuStdString& name() const { return name_; }
  const kvuStdString& prefix() const { return prefix_; }

 private:
  void open();
  void reportTagged(uint8_t level, uint8_t code, const kvuStdString& text, const kvuStdString& channel,
                    bool alreadyWritten, uint64_t tag);
  void writeText(uint8_t level, const kvuStdString& text, const kvuStdString& channel);

  kvuStdString name_;
  kvuStdString prefix_;
  uint8_t keepLevel_;
  uint8_t writeLevel_;
  uint8_t defaultCode_;
  std::deque<MessageRecord> records_;
  uint64_t droppedRecords_ = 0;
  std::size_t recordLimit_ = 0;
  kvuStdString lastError_;
  uint64_t errorCount_ = 0;
  MessageReporter* parent_;
  uint8_t parentLevel_;
};

}  // namespace kvu
