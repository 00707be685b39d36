/*
 * Both printers throw std::logic_error at once, so out keeps its old content, graph is not read,
 * and callers must expect the exception.
 */
#include "fenucore/evaluator/AegPrinters.h"

#include <stdexcept>

namespace FENU_Evaluator {

void aegProgramSource(kvu::kvuStdString& /*out*/, EvCell& /*graph*/) {
  throw std::logic_error("The program source of an evaluation graph cannot be printed yet!");
}

void aegTreeText(kvu::kvuStdString& /*out*/, EvCell& /*graph*/) {
  throw std::logic_error("The tree dump of an evaluation graph cannot be printed yet!");
}

}  // namespace FENU_Evaluator
