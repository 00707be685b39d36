#pragma once

#include <map>
#include <memory>
#include <string>

#include "fenucore/interpreter/DbDriverInterface.h"
#include "fenucore/util/ProgramModuleManager.h"

namespace FENU_DB_Interface {

// Loads database drivers by name ("dbx" + name + ".so", entry GetDbDriver,
// kind "FenuDbDriver") and opens sessions through them. One per process;
// the drivers it loaded are deleted when the process ends. The module map
// has no lock: DbSessionHandle::open serialises every use.
class DbDriverManager : public kvu::ProgramModuleManager {
 public:
  static DbDriverManager& instance();

  std::string moduleFileName(const std::string& name) const override;
  const char* entryPointName() const override { return "GetDbDriver"; }

  // The loaded or newly loaded driver; null when it cannot be loaded (the
  // next call tries again) or the name is held by a module of another kind.
  FENU_DB_Driver::DbDriver* driverModule(const std::string& name);

  // A new session of the driver parameters["dbDriver"] names on the
  // database parameters["dbAlias"], or null with one ERROR line on channel
  // "drivers". A refusal whose last error mentions "password" or "security"
  // prompts for the password (at most three times) when no password was
  // given and parameters["dbCanPromptForPassword"] begins with 'Y'; the
  // typed password goes to the driver in a copy of the parameters, and
  // after a prompt into parameters["passwordFromPrompt"], never into
  // parameters["dbPassword"] and never into a log line.
  FENU_DB_Driver::DbSession* openSession(std::map<std::string, std::string>& parameters,
                                         const std::shared_ptr<kvu::MessageReporter>& reporter);
};

// Shows the prompt and reads the answer without echo.
using PasswordPrompt = const char* (*)(const char* prompt);
// Replaces the password prompt (kvu::readHiddenInput at first, which reads
// the console only when the host allows it); returns the one it replaces.
PasswordPrompt setPasswordPrompt(PasswordPrompt prompt);

// Writes text as one ERROR line on the channel with those log flags.
void reportToLogChannel(const std::string& channel, const std::string& text, int flags);

}  // namespace FENU_DB_Interface
