#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/types/DataType.h"

namespace FENU_Parser {
class ExpressionImp;
class NameDefinition;
class SwitchExp;
}  // namespace FENU_Parser

namespace FENU_Interpreter {

class TypeChecker;

// What the expression builder asks of the definition side: the cell of a
// definition at a concrete type (the build cache's cell, owned there; for a
// parameter a new argument cell, owned by the caller), and the evaluator
// options that pick the call cells.
class DefinitionCellBuilder {
 public:
  // Null when the definition has no cell at that type.
  virtual FENU_Evaluator::EvCell* buildDefinitionCell(FENU_Parser::NameDefinition& definition,
                                                      const FENU_DataTypes::DataType& type) = 0;
  virtual uint16_t evaluatorOptions() const = 0;

  // The node cells built so far: a walk of what was built sizes its table
  // from their number.
  void countBuiltCell() noexcept { ++builtCells_; }
  std::size_t builtCells() const noexcept { return builtCells_; }

 protected:
  ~DefinitionCellBuilder() = default;

 private:
  std::size_t builtCells_ = 0;
};

// Builds the cells of one body at one concrete function type. Each node
// becomes its shell (a composite cell with empty sub-cells), whose
// sub-cells are then built at the types the checker gives. Every cell
// comes from the calling thread's pools and is owned by the caller; on an
// exception nothing built stays behind. Deep trees build on stack blocks.
// A shell whose first sub-cell is being built.
struct PendingShell {
  OwnedCell shell;
  FENU_Parser::ExpressionImp* expression;
  FENU_DataTypes::DataType type;
};

class GraphBuilderContext {
 public:
  // Resets the checker's environment. Throws NameException 8 when the
  // function type is not essentially non-polymorphic.
  GraphBuilderContext(DefinitionCellBuilder& definitions, TypeChecker& checker,
                      const FENU_DataTypes::DataType& functionType);

  // The cell of expression at the concrete type the checker gives for the
  // expected type; null when the node has no cell (the caller reports it).
  FENU_Evaluator::EvCell* buildCell(FENU_Parser::ExpressionImp& expression, const FENU_DataTypes::DataType& expected);
  // The cell of expression whose type is already concrete.
  FENU_Evaluator::EvCell* buildExpressionCell(FENU_Parser::ExpressionImp& expression,
                                              const FENU_DataTypes::DataType& type);

  // The switch's cell for its function type ( selector * case values *
  // results -> result ): the case values of every group, one result per
  // group and the default last. Throws kvu::Exception 11 with sub-code 2
  // (a part without cell), 21 (a result without cell) or 22 (not one
  // result more than groups).
  FENU_Evaluator::EvCell* buildSwitchCell(FENU_Parser::SwitchExp& expression, const FENU_DataTypes::DataType& type);

  DefinitionCellBuilder& definitions() const noexcept { return definitions_; }

 private:
  // A list or array literal: its elements built for the element type, all
  // or none (an element without cell gives no cell).
  FENU_Evaluator::EvCell* buildCollectionCell(FENU_Parser::ExpressionImp& expression,
                                              const FENU_DataTypes::DataType& type);
  // The node's own cell (a value, or a shell for its sub-cells), or null.
  FENU_Evaluator::EvCell* shellOf(FENU_Parser::ExpressionImp& expression, const FENU_DataTypes::DataType& type);
  // The cell of a node that has no shell: a collection literal or a switch.
  FENU_Evaluator::EvCell* buildWithoutShell(FENU_Parser::ExpressionImp& expression,
                                            const FENU_DataTypes::DataType& type);
  FENU_Evaluator::EvCell* fillShell(FENU_Evaluator::EvCell* shell, FENU_Parser::ExpressionImp& expression,
                                    const FENU_DataTypes::DataType& type);
  // buildCell one level down.
  FENU_Evaluator::EvCell* buildSubCell(FENU_Parser::ExpressionImp& expression, const FENU_DataTypes::DataType& type);

  DefinitionCellBuilder& definitions_;
  TypeChecker& checker_;
  // The shells waiting for their first sub-cells, of every chain being
  // built (a list kept for the context's life).
  std::vector<PendingShell> pendingShells_;
};

}  // namespace FENU_Interpreter
