#pragma once

#include <cstdint>

namespace FENU_Evaluator {
class EvCell;
}

namespace fenu_test {

// What the host gives the binary-function test module: the only ways in
// which the module makes or reads cells, as an extension library receives
// them when it is bound.
struct BinaryModuleHost {
  void (*makeInt)(FENU_Evaluator::EvCell* out, int64_t value);
  void (*makeString)(FENU_Evaluator::EvCell* out, const char* text);
  int64_t (*asInt)(FENU_Evaluator::EvCell* cell);
};

// The module's one initialisation entry, "initBinaryModule".
using InitBinaryModule = void (*)(const BinaryModuleHost* host);

}  // namespace fenu_test
