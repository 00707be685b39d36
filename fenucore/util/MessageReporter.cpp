/*
 * Takes a reported message through up to three steps: into this reporter's list, into the log, and
 * on to the parent, where the same steps run with the parent's own levels. Reports go through
 * reportTagged and log lines through writeText, which builds the channel name and calls kvu::log.
 * The reporting thread's tag is read once at the entry and travels with the message, so jobs
 * sharing a reporter can find their own records. Record numbers include dropped records, so
 * readers subtract droppedRecords_ to get a position in the list.
 */
#include "fenucore/util/MessageReporter.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "fenucore/util/Log.h"
#include "fenucore/util/StringOperations.h"

namespace kvu {

namespace {

using Lock = std::lock_guard<const MessageReporter>;

thread_local uint64_t currentTag = 0;
std::atomic<uint64_t> lastTag{0};

}  // namespace

// previous_ is initialised before the body overwrites currentTag; that order is what lets nested
// scopes unwind to the outer tag.
MessageTagScope::MessageTagScope(uint64_t tag) noexcept : previous_(currentTag) { currentTag = tag; }

MessageTagScope::~MessageTagScope() { currentTag = previous_; }

uint64_t MessageTagScope::current() noexcept { return currentTag; }

// fetch_add returns the old value, so the first tag is 1 and 0 stays free for "no tag". Only
// uniqueness matters, hence the relaxed order.
uint64_t MessageTagScope::newTag() noexcept { return lastTag.fetch_add(1, std::memory_order_relaxed) + 1; }

// prefix_ is built from name_, so name_ must stay declared first. A reporter "b" below prefix "a"
// gets the prefix "a::b".
MessageReporter::MessageReporter(kvuStdString name, uint8_t defaultCode, uint8_t /*reserved*/, uint8_t keepLevel,
                                 uint8_t writeLevel, MessageReporter* parent, uint8_t parentLevel)
    : name_(std::move(name)),
      prefix_(parent != nullptr ? parent->prefix() + "::" + name_ : name_),
      keepLevel_(keepLevel),
      writeLevel_(writeLevel),
      defaultCode_(defaultCode),
      parent_(parent),
      parentLevel_(parentLevel) {
  open();
}

MessageReporter::~MessageReporter() { close(); }

void MessageReporter::open() {
  if (writeLevel_ != 0) writeInfo("Log started.", kvuStdString());
}

void MessageReporter::report(uint8_t level, uint8_t code, const kvuStdString& text, const kvuStdString& channel,
                             bool alreadyWritten) {
  reportTagged(level, code, text, channel, alreadyWritten, currentTag);
}

void MessageReporter::reportTagged(uint8_t level, uint8_t code, const kvuStdString& text,
                                   const kvuStdString& channel, bool alreadyWritten, uint64_t tag) {
  if (level <= keepLevel_) {
    const Lock lock(*this);
    // The lock ends with this block, so the log write and the parent's work below run without it.
    records_.push_back(MessageRecord{level, code, text, channel, tag});
    if (recordLimit_ != 0 && records_.size() > recordLimit_) {
      records_.pop_front();
      ++droppedRecords_;
    }
  }
  // At 100 the alreadyWritten mark is ignored, so a line a child has written is written here
  // again, under this reporter's prefix.
  if (writeLevel_ == 100 || (!alreadyWritten && level <= writeLevel_)) {
    writeText(level, text, channel);
    alreadyWritten = true;
  }
  if (parent_ == nullptr || level > parentLevel_) return;
  // Each level puts its own name in front: a message with channel "x" from child "b" reaches the
  // parent with channel "b::x".
  if (channel.empty())
    parent_->reportTagged(level, code, text, name_, alreadyWritten, tag);
  else
    parent_->reportTagged(level, code, text, name_ + "::" + channel, alreadyWritten, tag);
}

void MessageReporter::reportError(const kvuStdString& text) {
  {
    // The inner block releases the mutex before report starts, which would otherwise write the log
    // with it held.
    const Lock lock(*this);
    lastError_ = text;
    ++errorCount_;
  }
  report(1, defaultCode_, text, kvuStdString(), false);
}

void MessageReporter::reportException(const std::exception* exception) {
  reportError(exception != nullptr ? kvuStdString(exception->what()) : kvuStdString());
}

// INFO is level 4 and still passes writeText's check, so the line appears only when writeLevel_ is
// at least 4.
void MessageReporter::writeInfo(const kvuStdString& text, const kvuStdString& channel) { writeText(4, text, channel); }

void MessageReporter::write(const MessageRecord& record) { writeText(record.level, record.text, record.channel); }

void MessageReporter::writeText(uint8_t level, const kvuStdString& text, const kvuStdString& channelName) {
  if (level > writeLevel_) return;
  // The joined channel name is put together on the stack when it is short,
  // as it nearly always is.
  char shortJoined[128];
  std::string longJoined;
  std::string_view channel = prefix_.view();
  if (!channelName.empty()) {
    // The 3 is the length of ":*:". Prefix "a" and channel "b::x" give "a:*:b::x", 8 bytes; no
    // terminator is needed, so 128 bytes still fit the stack buffer.
    const std::size_t length = channel.size() + 3 + channelName.size();
    char* joined = shortJoined;
    if (length > sizeof shortJoined) {
      longJoined.resize(length);
      joined = longJoined.data();
    }
    std::memcpy(joined, channel.data(), channel.size());
    std::memcpy(joined + channel.size(), ":*:", 3);
    std::memcpy(joined + channel.size() + 3, channelName.data(), channelName.size());
    channel = std::string_view(joined, length);
  }
  // The text without its trailing bytes up to 32 (as trimRight); most
  // records are one line and are written as they are, without a copy.
  std::string_view written = text.view();
  while (!written.empty() && static_cast<unsigned char>(written.back()) <= 32) written.remove_suffix(1);
  // Declared outside the if because written may view its bytes until kvu::log returns.
  kvuStdString cleaned;
  if (!written.empty() && (std::memchr(written.data(), '\n', written.size()) != nullptr ||
                           std::memchr(written.data(), '\r', written.size()) != nullptr)) {
    // Carriage returns go first, so "a\r\nb" becomes "a\n    b".
    cleaned = kvuStdString(written).replaceAll("\r", "").replaceAll("\n", "\n    ");
    written = cleaned.view();
  }
  kvu::log(level, channel, written, kLogUsualFlags);
}

kvuStdString MessageReporter::getAllMessages() const { return getMessagesFrom(0); }

kvuStdString MessageReporter::getMessagesFrom(uint64_t index) const {
  const Lock lock(*this);
  kvuStdString result;
  // With 3 records dropped, index 5 starts at position 2. An index of 3 or less starts at 0, and
  // the comparison keeps the unsigned subtraction from wrapping.
  for (uint64_t i = index > droppedRecords_ ? index - droppedRecords_ : 0; i < records_.size(); ++i) {
    if (!result.empty() && result.str().back() != '\n') result.appendChar('\n');
    result += records_[i].text;  // the NULL marker is written "Null"
  }
  return result;
}

kvuStdString MessageReporter::getMessagesFrom(uint64_t index, uint64_t tag) const {
  const Lock lock(*this);
  kvuStdString result;
  for (uint64_t i = index > droppedRecords_ ? index - droppedRecords_ : 0; i < records_.size(); ++i) {
    if (records_[i].tag != tag) continue;
    if (!result.empty() && result.str().back() != '\n') result.appendChar('\n');
    result += records_[i].text;
  }
  return result;
}

uint64_t MessageReporter::recordCount() const {
  const Lock lock(*this);
  return droppedRecords_ + records_.size();
}

void MessageReporter::setRecordLimit(std::size_t limit) {
  const Lock lock(*this);
  recordLimit_ = limit;
  // Lowering the limit takes effect at once: 10 records and a limit of 4 drop the oldest 6. Limit
  // 0 ends the loop immediately.
  while (recordLimit_ != 0 && records_.size() > recordLimit_) {
    records_.pop_front();
    ++droppedRecords_;
  }
}

kvuStdString MessageReporter::lastError() const {
  const Lock lock(*this);
  return lastError_;
}

uint64_t MessageReporter::errorCount() const {
  const Lock lock(*this);
  return errorCount_;
}

kvuStdString MessageReporter::lastErrorAfter(uint64_t mark) const {
  const Lock lock(*this);
  return errorCount_ > mark ? lastError_ : kvuStdString();
}

void MessageReporter::close() {
  if (writeLevel_ == 0) return;
  kvuStdString kept;
  {
    const Lock lock(*this);
    // getAllMessages locks again, which works because the mutex is recursive. Copying and clearing
    // under one lock keeps a record from slipping in between and being cleared uncopied.
    kept = getAllMessages();
    records_.clear();
  }
  const kvuStdString trimmed = kept.trimmed();
  if (!trimmed.empty()) writeInfo(kvuStdString("*** MSGS:\n") + trimmed, kvuStdString());
  writeInfo("Log closed.", kvuStdString());
}

}  // namespace kvu
