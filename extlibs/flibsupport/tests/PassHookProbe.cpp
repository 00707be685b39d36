// Built into a copy of libfFlibSupport for its tests: sets the reader's hook
// between the two passes of csvParseFile.
#include "extlibs/flibsupport/CsvReader.h"
#include "fenucore/util/Export.h"

extern "C" FENU_EXPORT void setCsvPassHook(FlibSupport::CsvReader::PassHook hook) {
  FlibSupport::CsvReader::setPassHook(hook);
}
