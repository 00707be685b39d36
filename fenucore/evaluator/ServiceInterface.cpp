#include "fenucore/evaluator/ServiceInterface.h"

#include <utility>

namespace FENU_Evaluator {

ServiceInterface::ServiceInterface(const EvaluatorOptions& options) : options_(options) {}

ServiceInterface::~ServiceInterface() = default;

ProgramContextInterface::ProgramContextInterface(std::shared_ptr<ServiceInterface> service)
    : service_(std::move(service)), reporter_(std::make_unique<kvu::MessageReporter>("Prg", 3, 4, 4, 0, nullptr, 100)) {}

ProgramContextInterface::~ProgramContextInterface() = default;

}  // namespace FENU_Evaluator
