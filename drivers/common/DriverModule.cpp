/*
 * Gives a driver library its identity towards the host and renders a session's parameters as HTML,
 * where the password's value is not even looked up.
 */
#include "drivers/common/DriverModule.h"

#include <mutex>

#include "fenucore/util/ModuleInfo.h"
#include "fenucore/util/ModulePlatform.h"
#include "fenucore/util/ProgramModuleManager.h"

namespace FENU_DB_Driver {

void declareDriverModule(DbDriver& driver, const char* name) {
  const kvu::ModuleInformation& information = kvu::ModuleInformation::instance();
  // Minimum and maximum are the same value, so the record names exactly one host API version.
  driver.minApiVersion = kvu::ProgramModuleManager::hostApiVersion();
  driver.maxApiVersion = driver.minApiVersion;
  driver.kind = "FenuDbDriver";
  driver.name = name;
  driver.platform = kvu::kModulePlatform;
  driver.version = information.version.version;
  static std::once_flag once;
  // The record above is filled on each call, but the module name comes from the first call; a
  // later, different name leaves it unchanged.
  std::call_once(once, [name] {
    kvu::ModuleInformation::instance().set(kvu::ModuleInformation::keyModuleName(),
                                           std::string("FenuDbDriver_") + name);
  });
}

std::string sessionParametersHtml(const SessionParameters& parameters) {
  auto value = [&parameters](const char* key) {
    const auto found = parameters.find(key);
    return found == parameters.end() ? std::string() : found->second;
  };
  return "<h4>Database session parameters</h4>\n"
         "Database driver: " + value("dbDriver") + "<br>\n"
         "Database: " + value("dbAlias") + "<br>\n"
         "Database user: " + value("dbUser") + "<br>\n"
         "Database user password: ********<br>\n";
}

}  // namespace FENU_DB_Driver
