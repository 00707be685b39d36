#pragma once

// The numbered failures of the database drivers and their message tables
// (English and Serbian; users see the English texts).
namespace FENU_DB_Driver {

enum DriverMessage : int {
  kQueryParameterNotSupplied = 3001,    // %1: the parameter's name
  kParameterTypeNotSupported = 3002,    // %1: the parameter's name
  kCommandParameterNotSupplied = 3003,  // the statement's parameters differ from its placeholders
  kAliasNotAvailable = 3006,
  kUserNotAvailable = 3007,
  kPasswordNotAvailable = 3008,
  kConnectionFailed = 3009,
  kDatabaseError = 3012,                // %1: what the database said
  kColumnTypeNotSupported = 3013,       // %1: the column's name
  kLongColumnTypeNotSupported = 3014,   // %1: the column's name
  kWrongSqlType = 7001,                 // %1: the SQL type, %2: its size
  kParameterInTypeContexts = 7002,      // %1: the parameter's name
};

// The sub-codes the failures carry.
enum DriverSubCode : int {
  kNoSubCode = -1,      // 3003
  kCliFailure = 1,      // a call-level-interface call or a column
  kParameterFailure = 2,
  kConnectionFailure = 3,
};

// Registers the 3000 and the 7000 tables with this module's message library,
// once however often it is called, until the process ends.
void registerDriverMessages();

}  // namespace FENU_DB_Driver
