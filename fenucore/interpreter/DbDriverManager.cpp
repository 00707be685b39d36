/*
 * Opens database sessions: it takes the driver's name and the alias from a string map, gets the
 * driver's module and asks it for a session on a copy of the map. When the driver returns null,
 * the reporter's newest error decides whether a password is prompted for and the driver tried
 * again. A call that returns null has logged one line with the reason. The prompt function is
 * process-wide and can be swapped at run time.
 */
#include "fenucore/interpreter/DbDriverManager.h"

#include <atomic>
#include <cstdint>

#include "fenucore/util/Console.h"
#include "fenucore/util/Log.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_DB_Interface {

namespace {

constexpr const char* kChannel = "drivers";
constexpr int kLogFlags = kvu::kLogShowLevel | kvu::kLogShowTime;
constexpr int kMaxPrompts = 3;

std::atomic<PasswordPrompt> passwordPrompt{&kvu::readHiddenInput};

// The value under key; null when the key is absent.
const std::string* find(const std::map<std::string, std::string>& parameters, const char* key) {
  // Looked up with find because operator[] would add an empty entry for an absent key. The pointer
  // returned outlives the insertion of other keys, so openSession can still log the driver name
  // and alias after it has written passwordFromPrompt.
  const auto found = parameters.find(key);
  return found == parameters.end() ? nullptr : &found->second;
}

bool mentionsPassword(const kvu::kvuStdString& error) {
  return error.findNextNoCase("password", 0) != kvu::kvuStdString::npos ||
         error.findNextNoCase("security", 0) != kvu::kvuStdString::npos;
}

}  // namespace

DbDriverManager& DbDriverManager::instance() {
  static DbDriverManager manager;
  return manager;
}

std::string DbDriverManager::moduleFileName(const std::string& name) const {
  return kvu::toBackslashes("dbx" + name + ".so");
}

FENU_DB_Driver::DbDriver* DbDriverManager::driverModule(const std::string& name) {
  // getModule checks the kind, so the object is a driver.
  return static_cast<FENU_DB_Driver::DbDriver*>(getModule("FenuDbDriver", name));
}

FENU_DB_Driver::DbSession* DbDriverManager::openSession(std::map<std::string, std::string>& parameters,
                                                        const std::shared_ptr<kvu::MessageReporter>& reporter) {
  const std::string* driverName = find(parameters, "dbDriver");
  if (driverName == nullptr) {
    reportToLogChannel(kChannel, "Database driver not specified!", kLogFlags);
    return nullptr;
  }
  const std::string* alias = find(parameters, "dbAlias");
  if (alias == nullptr) {
    reportToLogChannel(kChannel, "Database alias not specified!", kLogFlags);
    return nullptr;
  }
  FENU_DB_Driver::DbDriver* driver = driverModule(*driverName);
  if (driver == nullptr) {
    reportToLogChannel(kChannel, "Database driver module not found! [DRIVER=" + *driverName + "]", kLogFlags);
    return nullptr;
  }

  const std::string* password = find(parameters, "dbPassword");
  // Judged once, on the caller's map: it stays true after a typed password is refused, so another
  // prompt can follow, while a password that was given and refused leads to no prompt.
  const bool passwordMissing = password == nullptr || password->empty();
  const std::string* canPrompt = find(parameters, "dbCanPromptForPassword");
  const bool promptAllowed = canPrompt != nullptr && !canPrompt->empty() && (*canPrompt)[0] == 'Y';

  FENU_DB_Driver::SessionParameters copy(parameters);
  // Only the error of the last attempt tells why it failed, not one the
  // reporter kept from before.
  uint64_t errorMark = reporter != nullptr ? reporter->errorCount() : 0;
  FENU_DB_Driver::DbSession* session = driver->CreateSession(copy, reporter);
  int prompts = 0;
  while (session == nullptr) {
    // The driver is tried at most four times, once with the map as given and once per answer.
    // Without a reporter there is no error text to judge, so the first refusal is final.
    if (prompts < kMaxPrompts && passwordMissing && promptAllowed && reporter != nullptr &&
        mentionsPassword(reporter->lastErrorAfter(errorMark))) {
      const char* answer = passwordPrompt.load()("Please enter DB password: ");
      // A null answer becomes an empty password; it still costs one prompt and one more attempt.
      copy["dbPassword"] = answer != nullptr ? answer : "";
      ++prompts;
      errorMark = reporter->errorCount();
      session = driver->CreateSession(copy, reporter);
    } else {
      reportToLogChannel(kChannel, "Database session creation failed! [DRIVER=" + *driverName + ", DB=" + *alias + "]",
                         kLogFlags);
      return nullptr;
    }
  }
  if (prompts > 0) parameters["passwordFromPrompt"] = copy["dbPassword"];
  kvu::log(4, kChannel, "Database session created! [DRIVER=" + *driverName + ", DB=" + *alias + "]", kLogFlags);
  return session;
}

PasswordPrompt setPasswordPrompt(PasswordPrompt prompt) { return passwordPrompt.exchange(prompt); }

void reportToLogChannel(const std::string& channel, const std::string& text, int flags) {
  kvu::log(1, channel, text, flags);
}

}  // namespace FENU_DB_Interface
