// Built into a copy of libfRegex for its tests: how many expressions the
// module's own cache holds for the calling thread.
#include <cstddef>

#include "fenucore/libraries/regex/RegexCache.h"
#include "fenucore/util/Export.h"

extern "C" FENU_EXPORT std::size_t regexCacheCount() { return FENU_Regex::cachedRegexCount(); }
