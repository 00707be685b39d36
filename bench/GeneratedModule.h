/*
 * Builds a program's syntax tree node by node; only its types are parsed from text. Small helpers
 * make the references, operators and calls, and generateModule joins them into functions that it
 * adds to the program's local context, then sets a body that starts the call chain at f0.
 * Positions are invented but rise in step with the functions, as in a real file.
 */
#pragma once

// A generated module of n functions for the front-end benchmarks, each
//   fK(a, b) = if a > 0 then fK-1(a - 1, t) + size(b) else b
//     where t = b + a
// typed and commented, so that every body holds parameter, named-expression,
// function and built-in references and every printer has something to show.

#include <memory>
#include <string>
#include <vector>

#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeTextParser.h"

namespace generated_module {

using namespace FENU_Parser;

inline SourcePosition at(int line) { return SourcePosition{line, 4}; }

inline NameRefExp* ref(const char* name, int line) { return new NameRefExp(name, at(line)); }

inline ExpressionImp* binary(char op, ExpressionImp* left, ExpressionImp* right, int line) {
  DataType type;
  auto* node = new BinaryOpExp(2, op, type, at(line));
  node->setSubExpression(0, left);
  node->setSubExpression(1, right);
  return node;
}

// The count and the array come from the same vector, so they cannot disagree.
inline FunctionExp* call(const std::string& name, std::vector<ExpressionImp*> arguments, int line) {
  return new FunctionExp(static_cast<int>(arguments.size()), name, arguments.data(), at(line));
}

inline std::unique_ptr<ProgramDefinition> generateModule(int functions) {
  auto program = std::make_unique<ProgramDefinition>("generated.fenu");
  program->dataType() = DataType(FENU_DataTypes::ParseDataType("Int"));
  NameContext& module = *program->localContext();
  const DataType functionType(FENU_DataTypes::ParseDataType("( Int * String -> Int )"));
  for (int k = 0; k < functions; ++k) {
    // Two lines per function, the body on the first and t on the second: f0 has 1 and 2, f1 has 3
    // and 4.
    const int line = 2 * k + 1;
    auto* f = new FunctionDefinition(kvuStdString(("f" + std::to_string(k)).c_str()), {"a", "b"}, at(line));
    f->dataType() = functionType;
    f->setComment("Counts a down, with `b` beside it.");
    // f0 calls the last function, which closes the ring: with 3 functions the calls run f0, f2,
    // f1, f0. With a single function f0 calls itself.
    const std::string next = "f" + std::to_string(k == 0 ? functions - 1 : k - 1);
    ExpressionImp* recursion = call(next, {binary('-', ref("a", line), new IntConstExp(1), line), ref("t", line)}, line);
    ExpressionImp* then = binary('+', recursion, call("size", {ref("b", line)}, line), line);
    DataType type;
    auto* body = new TernaryOpExp(3, '?', type, at(line));
    body->setSubExpression(0, binary('>', ref("a", line), new IntConstExp(0), line));
    body->setSubExpression(1, then);
    body->setSubExpression(2, ref("b", line));
    f->setBody(body);
    auto* t = new NamedExpDefinition("t", at(line + 1));
    t->setBody(binary('+', ref("b", line + 1), ref("a", line + 1), line + 1));
    // Contexts nest from t through its function to the module.
    t->setParentContext(f->localContext());
    f->localContext()->addPrivateDefinition(t);
    f->setParentContext(&module);
    module.addDefinition(f);
  }
  program->setBody(call("f0", {new IntConstExp(10), new StringConstExp(kvuStdString("x"))}, 2 * functions + 1));
  return program;
}

}  // namespace generated_module
