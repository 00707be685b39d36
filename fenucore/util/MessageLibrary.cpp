#include "fenucore/util/MessageLibrary.h"

#include <cstdlib>

#include "fenucore/util/StringOperations.h"

namespace kvu {

kvuStdString MessageLibrary::Message::format(const char* a1, const char* a2, const char* a3, const char* a4,
                                             const char* a5, const char* a6) const {
  const char* arguments[6] = {a1, a2, a3, a4, a5, a6};
  kvuStdString result(text);
  for (uint32_t k = 1; k <= 6 && k <= argumentCount; ++k) {
    if (arguments[k - 1] == nullptr) continue;
    const char placeholder[3] = {'%', static_cast<char>('0' + k), '\0'};
    result = result.replaceAll(placeholder, arguments[k - 1]);
  }
  return result;
}

MessageLibrary& MessageLibrary::instance() {
  // Never destroyed, so that an error raised while the process ends still
  // finds a library (empty by then: its texts read "Unknown error!").
  static MessageLibrary* const library = new MessageLibrary();
  return *library;
}

void MessageLibrary::registerMessages(int32_t codeBase, const MessageEntry* first, std::size_t count) {
  ++registrations_;
  for (const MessageEntry* row = first; row != first + count; ++row)
    languages_[row->language].insert_or_assign(codeBase + row->code,
                                               Message(row->code, row->text, row->argumentCount));
}

void MessageLibrary::unregisterMessages() {
  if (--registrations_ <= 0) {
    registrations_ = 0;
    languages_.clear();
  }
}

kvuStdString MessageLibrary::getMessage(int32_t code, const char* a1, const char* a2, const char* a3,
                                        const char* a4, const char* a5, const char* a6) const {
  // Language 0 (English) comes first in the map, so it wins whenever it has
  // the code.
  for (const auto& [language, messages] : languages_) {
    const auto found = messages.find(code);
    if (found != messages.end()) return found->second.format(a1, a2, a3, a4, a5, a6);
  }
  return kvuStdString("Unknown error! Code: ") + intToString(code);
}

void registerMessagesUntilExit(int32_t codeBase, const MessageEntry* first, std::size_t count) {
  MessageLibrary::instance().registerMessages(codeBase, first, count);
  std::atexit([] { MessageLibrary::instance().unregisterMessages(); });
}

}  // namespace kvu
