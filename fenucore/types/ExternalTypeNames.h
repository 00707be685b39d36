#pragma once

#include "fenucore/types/TypeCode.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_DataTypes {

// The process-wide list of the names of external types, through which
// extension libraries give their value types a type code: the name at list
// position i has the code tcExternal + i. Names are never removed and codes
// never reused. Safe to use from many threads.

// The code of the name; a name not yet in the list is appended. 0 when the
// list is full (65536 names). A null name matches no entry and is appended
// as an empty name.
int RegisterExternalTypeName(const char* name);

// The code of a registered name; 0 when it is not registered or null.
int FindExternalTypeName(const char* name);

// The name registered under an external type code; empty for any other
// code.
kvu::kvuStdString ExternalTypeName(cTypeCode code);

}  // namespace FENU_DataTypes
