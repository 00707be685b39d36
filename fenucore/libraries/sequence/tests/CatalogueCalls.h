#pragma once

// The Sequence library's functions called through the catalogue's cells,
// as the graph builder makes them: by name and function type, with the
// argument cells moved in.
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace fenu_test {

// An argument that fails when evaluated.
class FailingArgumentCell final : public EvCell {
 public:
  EvCell* evaluateToNew() override { throw std::runtime_error("argument evaluated"); }
};

class CatalogueCalls : public ::testing::Test {
 protected:
  // A function value over the native function, as a new pool cell.
  static EvCell* fn(NativeFunction& f) { return makeCell<NativeFunctionCell>(f).release(); }
  static EvCell* failing() { return makeCell<FailingArgumentCell>().release(); }

  // The value of name applied to the arguments, for the function type.
  OwnedCell apply(const char* name, const std::string& type, std::initializer_list<EvCell*> arguments) {
    Root cell(context.call(name, type.c_str(), arguments));
    if (cell.get() == nullptr) throw std::logic_error(std::string("no ") + name + " for " + type);
    return OwnedCell(cell->evaluateToNew());
  }

  CoreContext context;
};

}  // namespace fenu_test
