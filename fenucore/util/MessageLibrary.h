#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "fenucore/util/kvuStdString.h"

namespace kvu {

// Language ids of the message tables.
constexpr uint8_t kLanguageEnglish = 0;
constexpr uint8_t kLanguageSerbian = 1;

// One row of a component's static message table. A table lists the English
// and the Serbian rows in any order; a later row with the same language and
// code replaces an earlier one.
struct MessageEntry {
  uint8_t language;
  int32_t code;            // within the table; the component's code base is added
  uint32_t argumentCount;  // the placeholders %1 .. %n the text uses
  const char* text;
};

// The texts of numbered errors, in two languages, once per deliverable. A
// host's start-up function registers its components' tables before it
// starts threads; lookups afterwards only read and take no lock.
class MessageLibrary {
 public:
  class Message {
   public:
    Message(int32_t ownCode, const char* messageText, uint32_t arguments)
        : code(ownCode), text(messageText), argumentCount(arguments) {}

    // The text with "%k" replaced by argument k, for k = 1 .. 6 in order, for
    // every given argument up to the argument count (so an argument holding
    // "%2" is itself substituted by argument 2). Other placeholders stay.
    kvuStdString format(const char* a1 = nullptr, const char* a2 = nullptr, const char* a3 = nullptr,
                        const char* a4 = nullptr, const char* a5 = nullptr, const char* a6 = nullptr) const;

    int32_t code;         // without the code base
    const char* text;     // the static table's text, not copied
    uint32_t argumentCount;
  };
  using Messages = std::map<int32_t, Message>;  // by code base + code

  static MessageLibrary& instance();

  // Enters count rows of a table, each under codeBase + its code.
  void registerMessages(int32_t codeBase, const MessageEntry* first, std::size_t count);
  // Undoes one registration; the last one clears the library.
  void unregisterMessages();

  // The English text of code, else the first other language's in ascending
  // id order, formatted with the arguments given (null: not given); else
  // "Unknown error! Code: " + code.
  kvuStdString getMessage(int32_t code, const char* a1 = nullptr, const char* a2 = nullptr,
                          const char* a3 = nullptr, const char* a4 = nullptr, const char* a5 = nullptr,
                          const char* a6 = nullptr) const;

 private:
  MessageLibrary() = default;

  int32_t registrations_ = 0;
  std::map<uint8_t, Messages> languages_;
};

// Registers a table for the life of the process: the registration is undone
// when the process ends, in reverse order. For the start-up function of a
// host or a module, which runs before any thread starts.
void registerMessagesUntilExit(int32_t codeBase, const MessageEntry* first, std::size_t count);

}  // namespace kvu
