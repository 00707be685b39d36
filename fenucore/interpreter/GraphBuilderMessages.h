#pragma once

#include "fenucore/util/Exception.h"

namespace FENU_Interpreter {

// Code base of the graph builder's messages.
inline constexpr int kGraphBuilderErrorBase = 1300;

// A program part the graph builder cannot turn into cells (message 1300 +
// code): 1 a transaction met as an expression, 2 a call whose function has
// no implementation.
class FENU_VISIBLE GraphBuildingException : public kvu::Exception {
 public:
  GraphBuildingException(int code, int subCode);
  const char* typeText() const override { return "GraphBuildingException"; }
};

// Registers the texts of 1301 and 1302 in English and Serbian, once per
// process. Hosts' start-up and the test mains call it.
void registerGraphBuilderMessages();

}  // namespace FENU_Interpreter
