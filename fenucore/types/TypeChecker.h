#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "fenucore/types/DataType.h"
#include "fenucore/types/NodeTypeTable.h"
#include "fenucore/types/TypeCheckContext.h"
#include "fenucore/types/TypeCheckingEnvironment.h"

namespace FENU_Parser {
class NameContext;
}

namespace FENU_Interpreter {

using FENU_DataTypes::DataType;
using FENU_Parser::NameContext;

// The typing environment of one checker: the variable bindings, the
// checker's id and the types settled for expression nodes. Ids come from
// one process-wide counter that advances by 8, so id + 3 (the type flags of
// a definition this checker is working on) is never 0, 1 or 2; ids only
// need to differ among live checkers.
class ExpressionTypeCheckingEnvironment : public FENU_DataTypes::TypeCheckingEnvironment {
 public:
  ExpressionTypeCheckingEnvironment();
  ~ExpressionTypeCheckingEnvironment() override;

  // Forgets every variable and every node type.
  void reset() override;

  uint32_t id() const { return id_; }
  // The type flags of the definitions this checker is working on.
  uint32_t workingFlags() const { return id_ + 3; }
  // The type settled for a node, or null; valid until a further node's type
  // is settled.
  const DataType* nodeType(const ExpressionImp* node) const;
  // Hands the node types without type variables to their nodes, once the
  // check of their definition has succeeded.
  void publishNodeTypes();

 protected:
  FENU_DataTypes::NodeTypeTable nodeTypes_;

 private:
  uint32_t id_;
};

// Infers the types of a program or library: every definition gets its type
// (generalised once its check is finished) and its type flags (0 not
// checked, 1 final, id + 3 being checked by the checker with that id), and
// every expression node the type settled for it. Type errors are problems
// in the context, not exceptions.
// An application whose first argument is being checked. A level deep in a
// chain whose type is its node's own type instantiated from variable number
// rebuildFrom lets the type go while it waits (the bindings its variables
// take live in the table) and makes it again on the way back: a long chain
// then holds a few types, not one per level.
struct PendingApplication {
  static constexpr uint32_t kKeepsType = UINT32_MAX;

  ExpressionImp* node;
  DataType type;
  int count;
  uint32_t rebuildFrom;
};

class TypeChecker : public ExpressionTypeCheckingEnvironment {
 public:
  TypeChecker(TypeCheckContext* context, NameDefinition* definition);
  ~TypeChecker() override;

  // The entry points of the module loader. Each catches every exception
  // (the answer is then false).
  static bool checkLibraryDefinition(TypeCheckContext& context, NameDefinition& library);
  static bool checkProgramDefinition(TypeCheckContext& context, NameDefinition& program);

  // Checks every definition of the context: each in a checker of its own
  // while that makes progress, then the rest together in this checker.
  bool checkLocalDefinitions(NameContext* context);
  bool checkFunctionDefinition(NameDefinition& function);
  // Also the program's main expression.
  bool checkNamedExpression(NameDefinition& definition);
  // 1 when the definition's type cannot be resolved (its variables are
  // renumbered when it can), plus the counts of the local definitions this
  // checker is working on.
  int countUnresolvedTypes(NameDefinition& definition);
  // The flags of the local definitions this checker is working on, then of
  // the definition itself.
  void setTypeFlags(NameDefinition& definition, uint32_t value);

  // The checks of expressions in their context.
  // The node against the expected type (which unification may change);
  // out, when given, receives the node's type. finalMode accepts every
  // node's own type and makes polymorphic references concrete where the
  // context allows.
  bool checkExpression(DataType& expected, ExpressionImp& node, DataType* out, bool finalMode);
  // The body against type, which is resolved on success.
  bool checkBody(DataType& type, ExpressionImp* body);
  // The type stored for the node, else the final-mode check.
  bool getExpressionType(DataType& expected, ExpressionImp& node, DataType& out);
  void setNodeType(const ExpressionImp& node, const DataType& type);
  // Stores the resolved type when it is essentially non-polymorphic.
  bool storeResolvedNodeType(const ExpressionImp& node, DataType& type);
  // The node's own type, instantiated for an ordinary node or a finished
  // definition, followed to its binding when it is a variable.
  // instantiatedFrom, when given, receives the variable number the node's
  // own type was instantiated from when out is that type and can be made
  // again from it (PendingApplication), else kKeepsType.
  bool initialNodeType(ExpressionImp& node, DataType& out, uint32_t* instantiatedFrom = nullptr);
  // The same, or the problem "Cannot normalize undefined expression type: "
  // for a reference to a definition that is not checked yet or that another
  // checker is working on.
  bool initialNodeTypeChecked(ExpressionImp& node, DataType& out, uint32_t* instantiatedFrom = nullptr);
  kvuStdString resolvedTypeText(const DataType& type);

  TypeCheckContext* context() const { return context_; }
  NameDefinition* definition() const { return definition_; }

 private:
  bool checkLocalDefinitionsHere(NameContext& context);
  bool checkAlone(NameDefinition& definition);
  bool checkTogether(NameDefinition& definition);
  bool checkNamedExpressionAlone(NameDefinition& definition);
  bool checkLeaf(DataType& expected, ExpressionImp& node, DataType& t, bool finalMode);
  bool checkComposite(DataType& expected, ExpressionImp& node, DataType& t, int n, bool finalMode);
  // The node's type before its check: stored, published or its own;
  // instantiatedFrom as for initialNodeType.
  bool startNodeType(ExpressionImp& node, DataType& t, bool finalMode, uint32_t* instantiatedFrom = nullptr);
  // A type variable applied to n arguments becomes a function of n.
  bool shapeAsFunction(ExpressionImp& node, DataType& t, int n);
  // A node whose type is a function of its n sub-expressions.
  bool checkApplication(DataType& expected, ExpressionImp& node, DataType& t, int n, bool finalMode);
  // The rest of an application once its first argument is checked.
  bool finishApplication(ExpressionImp& node, DataType& t, int n, bool firstChecked, const DataType& firstType,
                         bool finalMode);
  void reportArgumentProblem(ExpressionImp& node, int i, const DataType& e, const DataType& argument);
  // checkExpression one level down, on a new stack block when the native
  // stack runs low.
  bool checkSubExpression(DataType& expected, ExpressionImp& node, DataType* out, bool finalMode);

  TypeCheckContext* context_;
  NameDefinition* definition_;
  // The bodies that final-mode checks of references are inside.
  std::unordered_set<const ExpressionImp*> bodiesInFinalCheck_;
  // The applications waiting for their first arguments, of every chain
  // being checked (a list kept for the checker's life).
  std::vector<PendingApplication> pendingApplications_;
  // The last few function types without variables stored for nodes: equal
  // types of further nodes share their objects.
  static constexpr std::size_t kRecentStoredTypes = 4;
  DataType recentStoredTypes_[kRecentStoredTypes];
  std::size_t nextRecentStoredType_ = 0;
};

}  // namespace FENU_Interpreter
