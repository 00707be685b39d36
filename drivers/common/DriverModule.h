#pragma once

#include <string>

#include "fenucore/interpreter/DbDriverInterface.h"

// What every driver library declares of itself, and the session description
// they share.
namespace FENU_DB_Driver {

// Fills the module record of a driver object (kind "FenuDbDriver", this
// build's platform, the host API version of this module's version, its
// version text) under the record name ("ODBC", "None"), and names this
// library "FenuDbDriver_" + name in its module information, once.
void declareDriverModule(DbDriver& driver, const char* name);

// "<h4>Database session parameters</h4>" with the driver, the database, the
// user and the password masked; an absent parameter shows as empty.
std::string sessionParametersHtml(const SessionParameters& parameters);

}  // namespace FENU_DB_Driver
