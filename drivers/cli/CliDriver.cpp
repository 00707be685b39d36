// The driver object of a CLI driver library and its export.
#include <exception>
#include <memory>

#include "drivers/cli/CliSession.h"
#include "drivers/common/DriverMessages.h"
#include "drivers/common/DriverModule.h"
#include "fenucore/util/Export.h"

namespace FENU_CLI_NAMESPACE {

class OdbcDatabaseDriver : public FENU_DB_Driver::DbDriver {
 public:
  OdbcDatabaseDriver() { FENU_DB_Driver::declareDriverModule(*this, FENU_CLI_DRIVER_NAME); }

  // Never throws: a session that cannot be opened is null, and the host's
  // reporter has "Error in creating database session:" and the reason as
  // its last two errors.
  FENU_DB_Driver::DbSession* CreateSession(FENU_DB_Driver::SessionParameters& parameters,
                                           const std::shared_ptr<kvu::MessageReporter>& reporter) override {
    try {
      return new OdbcSession(parameters, reporter.get());
    } catch (const std::exception& failure) {
      report(reporter, failure.what());
    } catch (...) {
      report(reporter, "DB Connection failed!");
    }
    return nullptr;
  }

 private:
  static void report(const std::shared_ptr<kvu::MessageReporter>& reporter, const char* reason) noexcept {
    if (reporter == nullptr) return;
    try {
      reporter->reportError("Error in creating database session:");
      reporter->reportError(reason);
    } catch (...) {
      // Nothing more can be said; the result tells the failure.
    }
  }
};

}  // namespace FENU_CLI_NAMESPACE

extern "C" FENU_EXPORT FENU_DB_Driver::DbDriver* GetDbDriver() {
  try {
    FENU_DB_Driver::registerDriverMessages();
    return new FENU_CLI_NAMESPACE::OdbcDatabaseDriver();
  } catch (...) {
    return nullptr;
  }
}
