#include "fenucore/interpreter/Service.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/util/Console.h"

namespace FENU_Service {

namespace {

using Parameters = std::map<std::string, std::string>;
// dbDriver, dbAlias, dbUser.
using PasswordKey = std::tuple<std::string, std::string, std::string>;

// Serialises every session creation of the process (the driver manager has
// no lock of its own, and the console prompt is one) and guards the
// remembered passwords.
std::mutex& creationMutex() {
  static std::mutex mutex;
  return mutex;
}

// Passwords typed at the prompt, by the values they were typed for, kept
// until the process ends.
std::map<PasswordKey, std::string>& rememberedPasswords() {
  static auto* const passwords = new std::map<PasswordKey, std::string>();
  return *passwords;
}

}  // namespace

// ---- the session pool ----

Service::DbSessionPool::Pointer Service::DbSessionPool::create() {
  const std::lock_guard<std::mutex> lock(creationMutex());
  const FENU_Evaluator::ServiceConfiguration::DbParams& configured = service_->configuration().dbParams;
  Parameters parameters;
  for (const char* key : {"dbDriver", "dbAlias", "dbUser", "dbPassword"})
    parameters[key] = FENU_Evaluator::getDbParameter(configured, kvu::kvuStdString(key)).str();

  const PasswordKey key{parameters["dbDriver"], parameters["dbAlias"], parameters["dbUser"]};
  std::map<PasswordKey, std::string>& remembered = rememberedPasswords();
  if (auto known = remembered.find(key); known != remembered.end())
    parameters["dbPassword"] = known->second;
  else
    parameters["dbCanPromptForPassword"] = kvu::consolePromptAllowed.load() ? "YES" : "";

  Pointer session = FENU_DB_Interface::DbSessionHandle::open(
      parameters, std::shared_ptr<kvu::MessageReporter>(std::shared_ptr<void>(), &service_->reporter()));
  if (session != nullptr) {
    if (auto typed = parameters.find("passwordFromPrompt"); typed != parameters.end()) remembered[key] = typed->second;
  }
  return session;
}

void Service::DbSessionPool::recycle(FENU_DB_Interface::DbSessionHandle& session) { session.rollback(); }

void Service::DbSessionPool::discarded(std::exception_ptr error) noexcept {
  try {
    std::string reason = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {
    }
    service_->reporter().report(1, 0, kvu::kvuStdString("Database session dropped, its rollback failed: " + reason),
                                kvu::kvuStdString("DbSessionPool"), false);
  } catch (...) {
    // Nothing more can be said; the session is gone either way.
  }
}

// ---- the service ----

Service::Service(FENU_Evaluator::ServiceConfiguration* configuration, const FENU_Evaluator::EvaluatorOptions& options,
                 int evaluatorWorkers, bool workersAhead)
    : ServiceInterface(configuration, options, evaluatorWorkers), loader_(*this), dbSessionPool_(*this) {
  if (workersAhead) evaluatorQueue().startWorkersAhead(evaluatorQueue().maximumThreads() + 1);
  registerServiceLibraries();
}

Service::~Service() = default;

void Service::registerServiceLibraries() { libraries().registerLibraries(FENU_Evaluator::libraryCreators()); }

}  // namespace FENU_Service
