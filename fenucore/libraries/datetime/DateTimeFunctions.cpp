/*
 * Parses the text argument of toDateTime into a DateTime value.
 */
#include "fenucore/libraries/datetime/DateTimeFunctions.h"

namespace FENU_Libraries {

DateTime sopToDateTime::compute(EvCell* a) { return DateTime::fromString(argumentText(a[0]).str()); }

}  // namespace FENU_Libraries
