#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/StackPolicy.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/parser/CellOrigins.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeTextParser.h"

// Evaluation graphs built by hand for the graph printers, with the
// definitions they were built from and the definition map that names them.
namespace fenu_test {

using Policy = FENU_Evaluator::StackPolicy_StackSaverOff;

// The element access of records as the core library names it.
class TestRecordElementCell final : public FENU_Evaluator::EvClosureCell<2, 0> {};

// A built-in the catalog does not know.
class UnknownOperatorCell final : public FENU_Evaluator::EvClosureCell<2, 0> {};

class PrinterTestLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Printer Test Library"; }
};

inline const FENU_DataTypes::DataType& signatureType(const char* text) {
  // Entries keep the addresses of their types: one constant per text.
  static const FENU_DataTypes::DataType binary = FENU_Evaluator::typeFromSignature("( Int * Int -> Int )");
  static const FENU_DataTypes::DataType access = FENU_Evaluator::typeFromSignature("( '1 * String -> '2 )");
  return std::string(text) == "access" ? access : binary;
}

inline FENU_Evaluator::LowLevelLibrary* createPrinterTestLibrary() {
  return FENU_Evaluator::createLibrary<PrinterTestLibrary>([](PrinterTestLibrary& library) {
    library.registerFunction<FENU_Libraries::sopIntAdd>("__operator_bin_+", signatureType("binary"), "Addition.");
    library.registerFunction<FENU_Libraries::sopIntSub>("__operator_bin_-", signatureType("binary"), "Subtraction.");
    library.registerFunction<TestRecordElementCell>("__get_record_element__", signatureType("access"),
                                                    "Record element.");
  });
}

// A service whose catalog holds the test operators, current on the thread
// that makes it (and on others through OnThread), a program's definitions,
// the hand-built graph and its definition map, current as well.
class PrintedGraph {
 public:
  PrintedGraph() : service_(std::make_shared<TestService>()) {
    service_->libraries().registerLibraries({createPrinterTestLibrary});
    program_ = service_->createProgramContext(nullptr, FENU_Evaluator::ProgramConfiguration());
    onThread_ = std::make_unique<OnThread>(*this);
  }
  PrintedGraph(const PrintedGraph&) = delete;
  PrintedGraph& operator=(const PrintedGraph&) = delete;

  // The service's catalog and the definition map current on another thread
  // while it lives.
  class OnThread {
   public:
    explicit OnThread(PrintedGraph& graph) : context_(graph.program_->createThreadContext()), origins_(&graph.origins) {
      context_->pushOnThread();
    }
    ~OnThread() { context_->popFromThread(); }
    OnThread(const OnThread&) = delete;
    OnThread& operator=(const OnThread&) = delete;

   private:
    std::shared_ptr<FENU_Evaluator::ThreadContextInterface> context_;
    FENU_Evaluator::CurrentCellOrigins origins_;
  };

  // A function of the program with its parameters, or a named expression.
  FENU_Parser::FunctionDefinition* function(const char* name,
                                            const std::vector<FENU_Parser::kvuStdString>& parameters) {
    auto* definition = new FENU_Parser::FunctionDefinition(name, parameters, FENU_Parser::SourcePosition{1, 0});
    definition->setParentContext(definitions.localContext());
    definitions.localContext()->addDefinition(definition);
    return definition;
  }
  FENU_Parser::NamedExpDefinition* namedExpression(const char* name) {
    auto* definition = new FENU_Parser::NamedExpDefinition(name, FENU_Parser::SourcePosition{1, 0});
    definition->setParentContext(definitions.localContext());
    // A name the program has already stays with the test.
    if (!definitions.localContext()->addPrivateDefinition(definition)) repeated_.emplace_back(definition);
    return definition;
  }
  // The parameter of a function (position from 1).
  static FENU_Parser::ParameterDefinition* parameter(FENU_Parser::NameDefinition* function, const char* name) {
    return function->localContext()->parameters()->at(name);
  }

  // Enters the cell (as it is now) into the definition map; as the graph
  // builder does, an entry is never replaced.
  void origin(const FENU_Evaluator::EvCell& cell, FENU_Parser::NameDefinition* definition, const char* type) {
    origins.try_emplace(
        FENU_Evaluator::cellIdentity(cell),
        FENU_Evaluator::CellOrigin{definition, FENU_DataTypes::DataType(FENU_DataTypes::ParseDataType(type))});
  }

  // A definition's built body moved into its cell, entered into the map.
  void define(FENU_Evaluator::EvCell* cell, FENU_Evaluator::EvCell* body, FENU_Parser::NameDefinition* definition,
              const char* type) {
    HandGraph::define(cell, body);
    origin(*cell, definition, type);
  }
  // An argument cell entered for the parameter.
  FENU_Evaluator::EvCell* argument(int16_t index, FENU_Parser::NameDefinition* parameter, const char* type) {
    FENU_Evaluator::EvCell* cell = HandGraph::argument(index);
    origin(*cell, parameter, type);
    return cell;
  }

  // The cells moved into the sub-cells of a closure, in order.
  static FENU_Evaluator::EvCell* fill(FENU_Evaluator::EvCell* closure,
                                      std::initializer_list<FENU_Evaluator::EvCell*> cells) {
    FENU_Evaluator::EvCell* block = closure->payloadPointer<FENU_Evaluator::EvCell>();
    unsigned i = 0;
    for (FENU_Evaluator::EvCell* cell : cells) FENU_Evaluator::EvCell::moveTo(cell, block[i++]);
    return closure;
  }
  template <class Cell>
  static FENU_Evaluator::EvCell* closure(std::initializer_list<FENU_Evaluator::EvCell*> cells) {
    return fill(new (FENU_Evaluator::allocateCells<1>()) Cell(), cells);
  }

  // A chain of n user functions: the main expression calls f1(0), each fi(x)
  // calls f(i+1)(x + 1), and fn(x) is x + 1. Returns the main expression.
  FENU_Evaluator::EvCell* chain(int n) {
    std::vector<FENU_Evaluator::EvCell*> cells;
    std::vector<FENU_Parser::FunctionDefinition*> functions;
    for (int i = 1; i <= n; ++i) {
      cells.push_back(graph.definition());
      functions.push_back(function(("f" + std::to_string(i)).c_str(), {"x"}));
    }
    for (int i = 0; i < n; ++i) {
      FENU_Evaluator::EvCell* x = argument(1, parameter(functions[i], "x"), "Int");
      FENU_Evaluator::EvCell* next = HandGraph::add(x, HandGraph::integer(1));
      FENU_Evaluator::EvCell* body = i + 1 < n ? HandGraph::call<Policy>(cells[i + 1], {next}) : next;
      define(cells[i], body, functions[i], "( Int -> Int )");
    }
    return graph.root(HandGraph::call<Policy>(cells[0], {HandGraph::integer(0)}));
  }

  FENU_Parser::ProgramDefinition definitions{"printed.fenu"};
  FENU_Evaluator::CellOrigins origins;
  HandGraph graph;

 private:
  std::shared_ptr<TestService> service_;
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> program_;
  std::unique_ptr<OnThread> onThread_;
  std::vector<std::unique_ptr<FENU_Parser::NamedExpDefinition>> repeated_;
};

}  // namespace fenu_test
