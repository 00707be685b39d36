#pragma once

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeTextParser.h"

// Small makers of nodes and definitions, so that tests build the trees the
// parser would build. Every maker returns a new object that the caller (or
// the node or context it is put into) owns.
namespace FENU_Parser::testing {

inline SourcePosition at(int32_t line, int32_t column) { return SourcePosition{line, column}; }

inline IntConstExp* intConst(int64_t value) { return new IntConstExp(value); }
inline StringConstExp* stringConst(const char* value) { return new StringConstExp(kvuStdString(value)); }

inline NameRefExp* nameRef(const char* name, SourcePosition position = at(1, 0)) {
  return new NameRefExp(name, position);
}
// L::name
inline NameRefExp* qualifiedRef(const char* library, const char* name, SourcePosition position = at(1, 0)) {
  return new NameRefExp(name, library, position);
}

inline FunctionExp* call(const char* name, std::vector<ExpressionImp*> arguments, SourcePosition position = at(1, 0)) {
  return new FunctionExp(static_cast<int>(arguments.size()), name, arguments.data(), position);
}
inline FunctionExp* qualifiedCall(const char* library, const char* name, std::vector<ExpressionImp*> arguments,
                                  SourcePosition position = at(1, 0)) {
  FunctionExp* node = call(name, std::move(arguments), position);
  node->setQualifier(library);
  return node;
}

inline ApplicationExp* application(ExpressionImp* function, std::vector<ExpressionImp*> arguments,
                             SourcePosition position = at(1, 0)) {
  return new ApplicationExp(static_cast<int>(arguments.size()), function, arguments.data(), position);
}

// An operator node of class Node with the operands filled by index.
template <class Node = BinaryOpExp>
Node* operatorNode(char op, std::vector<ExpressionImp*> operands, SourcePosition position = at(1, 0)) {
  DataType type;
  auto* node = new Node(static_cast<int>(operands.size()), op, type, position);
  for (std::size_t i = 0; i < operands.size(); ++i) node->setSubExpression(static_cast<int>(i), operands[i]);
  return node;
}
inline BinaryOpExp* binary(char op, ExpressionImp* left, ExpressionImp* right) {
  return operatorNode<BinaryOpExp>(op, {left, right});
}
inline TernaryOpExp* ifThenElse(ExpressionImp* condition, ExpressionImp* then, ExpressionImp* otherwise) {
  return operatorNode<TernaryOpExp>('?', {condition, then, otherwise});
}

template <class Node = ListExp>
Node* listOf(std::vector<ExpressionImp*> elements, SourcePosition position = at(1, 0)) {
  auto* node = new Node(position);
  for (ExpressionImp* element : elements) node->push(element);
  return node;
}

// switch selector: the case labels and the case results as lists.
inline SwitchExp* switchOf(ExpressionImp* selector, std::vector<ExpressionImp*> labels,
                           std::vector<ExpressionImp*> results) {
  return operatorNode<SwitchExp>('@', {selector, listOf(std::move(labels)), listOf(std::move(results))});
}

inline RecordExp* recordOf(std::initializer_list<std::pair<const char*, ExpressionImp*>> fields,
                           SourcePosition position = at(1, 0)) {
  auto* node = new RecordExp(position);
  for (const auto& [name, expression] : fields) node->addField(name, expression);
  return node;
}

// Definitions entered into a context (public map unless said otherwise),
// with the context as their parent, as the parser enters them.
template <class Definition = FunctionDefinition>
Definition* function(NameContext& into, const char* name, std::vector<kvuStdString> parameters,
                     ExpressionImp* body, SourcePosition position = at(1, 0)) {
  auto* definition = new Definition(name, parameters, position);
  definition->setBody(body);
  definition->setParentContext(&into);
  into.addDefinition(definition);
  return definition;
}

inline NamedExpDefinition* namedExp(NameContext& into, const char* name, ExpressionImp* body,
                                    SourcePosition position = at(1, 0)) {
  auto* definition = new NamedExpDefinition(name, position);
  definition->setBody(body);
  definition->setParentContext(&into);
  into.addPrivateDefinition(definition);
  return definition;
}

inline LibraryDefinition* library(NameContext& into, const char* name) {
  auto* definition = new LibraryDefinition(name, at(1, 0));
  definition->setParentContext(&into);
  into.addDefinition(definition);
  return definition;
}

// The type a type text such as "[Int] -> Bool" names.
inline FENU_DataTypes::DataType typeOf(const char* text) {
  return FENU_DataTypes::DataType(FENU_DataTypes::ParseDataType(text));
}

inline void setType(NameDefinition& d, const char* type) { d.dataType() = typeOf(type); }

// An expression tree a test owns: deleted when it ends.
struct TreeDeleter {
  void operator()(ExpressionImp* expression) const noexcept { deleteExpression(expression); }
};
using OwnedTree = std::unique_ptr<ExpressionImp, TreeDeleter>;

}  // namespace FENU_Parser::testing
