#include "fenucore/util/MessageReporter.h"

#include <algorithm>
#include <atomic>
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

MessageTagScope::MessageTagScope(uint64_t tag) noexcept : previous_(currentTag) { currentTag = tag; }

MessageTagScope::~MessageTagScope() { currentTag = previous_; }

uint64_t MessageTagScope::current() noexcept { return currentTag; }

uint64_t MessageTagScope::newTag() noexcept { return lastTag.fetch_add(1, std::memory_order_relaxed) + 1; }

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
  MessageRecord record{level, code, text, channel, tag};
  if (level <= keepLevel_) {
    const Lock lock(*this);
    records_.push_back(record);
    if (recordLimit_ != 0 && records_.size() > recordLimit_) {
      records_.pop_front();
      ++droppedRecords_;
    }
  }
  if (writeLevel_ == 100 || (!alreadyWritten && level <= writeLevel_)) {
    write(record);
    alreadyWritten = true;
  }
  if (parent_ != nullptr && level <= parentLevel_)
    parent_->reportTagged(level, code, text, channel.empty() ? name_ : name_ + "::" + channel, alreadyWritten,
                          tag);
}

void MessageReporter::reportError(const kvuStdString& text) {
  {
    const Lock lock(*this);
    lastError_ = text;
    ++errorCount_;
  }
  report(1, defaultCode_, text, kvuStdString(), false);
}

void MessageReporter::reportException(const std::exception* exception) {
  reportError(exception != nullptr ? kvuStdString(exception->what()) : kvuStdString());
}

void MessageReporter::writeInfo(const kvuStdString& text, const kvuStdString& channel) {
  write(MessageRecord{4, defaultCode_, text, channel, currentTag});
}

void MessageReporter::write(const MessageRecord& record) {
  if (record.level > writeLevel_) return;
  std::string joined;
  const std::string* channel = &prefix_.str();
  if (!record.channel.empty()) {
    joined.reserve(channel->size() + 3 + record.channel.size());
    joined.append(*channel).append(":*:").append(record.channel.str());
    channel = &joined;
  }
  // Most records are one line that ends in no blank (trimRight takes bytes
  // up to 32): they are written as they are, without a copy.
  const std::string& original = record.text.str();
  const auto isLineBreak = [](char c) { return c == '\r' || c == '\n'; };
  std::string cleaned;
  const std::string* text = &original;
  if ((!original.empty() && static_cast<unsigned char>(original.back()) <= 32) ||
      std::any_of(original.begin(), original.end(), isLineBreak)) {
    cleaned = trimRight(original);
    if (std::any_of(cleaned.begin(), cleaned.end(), isLineBreak))
      cleaned = kvuStdString(cleaned).replaceAll("\r", "").replaceAll("\n", "\n    ").str();
    text = &cleaned;
  }
  kvu::log(record.level, *channel, *text, kLogUsualFlags);
}

kvuStdString MessageReporter::getAllMessages() const { return getMessagesFrom(0); }

kvuStdString MessageReporter::getMessagesFrom(uint64_t index) const {
  const Lock lock(*this);
  kvuStdString result;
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
    kept = getAllMessages();
    records_.clear();
  }
  const kvuStdString trimmed = kept.trimmed();
  if (!trimmed.empty()) writeInfo(kvuStdString("*** MSGS:\n") + trimmed, kvuStdString());
  writeInfo("Log closed.", kvuStdString());
}

}  // namespace kvu
