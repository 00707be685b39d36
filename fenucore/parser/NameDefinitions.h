#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/OptionalText.h"

namespace FENU_Evaluator {
class EvCell;
}

namespace FENU_Parser {

class NameContext;
class FunctionContext;

// What introduces a name: a program, a library, a named expression, a
// function, a parameter, a library alias, a built-in or a binary library's
// function. A definition may own a body and a local context, which owns
// further definitions: deleting a module's top definition frees the tree.
class NameDefinition {
 public:
  // The position is that of the name token.
  NameDefinition(const kvuStdString& name, const SourcePosition& position) : name_(name), position_(position) {}
  NameDefinition(const NameDefinition&) = delete;
  NameDefinition& operator=(const NameDefinition&) = delete;
  virtual ~NameDefinition() = default;

  virtual ExpressionImp* body() const = 0;
  virtual NameContext* localContext() { return nullptr; }
  virtual const NameContext* localContext() const { return nullptr; }
  // Makes the local context's parent the given context.
  virtual void setParentContext(NameContext*) {}
  // The help text of a binary function; empty for every other class.
  virtual const char* helpText() const { return ""; }
  // Whether the local context holds at least one definition.
  virtual bool hasLocalDefinitions() const { return false; }
  virtual void accept(ExpressionVisitor& visitor) { visitor.visitNameDefinition(*this); }
  virtual bool isSystemFunction() const { return false; }
  virtual bool isParameter() const { return false; }
  virtual bool isNamedExpression() const { return false; }
  virtual bool isFunction() const { return false; }
  virtual DataType& dataType() = 0;
  virtual const DataType& dataType() const = 0;
  // 0 not checked, 1 checked and final, checker id + 3 while a checker
  // works on it.
  virtual int typeFlags() const = 0;
  virtual void setTypeFlags(int) {}
  // Binds the names used inside the definition; throws the binding errors.
  virtual void bindNames() {}

  const kvuStdString& name() const { return name_; }
  // The documentation comment the parser attached (empty when none).
  const kvuStdString& comment() const { return comment_.get(); }
  void setComment(const kvuStdString& comment) { comment_.set(comment.view()); }
  int32_t line() const { return position_.line; }
  int32_t column() const { return position_.column; }
  const SourcePosition& position() const { return position_; }

 private:
  kvuStdString name_;
  OptionalText comment_;
  SourcePosition position_;
};

// A definition with a type of its own, set by the type checker.
class TypedNameDefinition : public NameDefinition {
 public:
  // Undefined type, type flags 0.
  TypedNameDefinition(const kvuStdString& name, const SourcePosition& position) : NameDefinition(name, position) {}

  void accept(ExpressionVisitor& visitor) override { visitor.visitTypedNameDefinition(*this); }
  DataType& dataType() override { return dataType_; }
  const DataType& dataType() const override { return dataType_; }
  int typeFlags() const override { return typeFlags_; }
  void setTypeFlags(int flags) override { typeFlags_ = flags; }

 private:
  DataType dataType_;
  int typeFlags_ = 0;
};

// A definition with an owned body and an owned local context.
class LocalNameDefinition : public TypedNameDefinition {
 public:
  LocalNameDefinition(const kvuStdString& name, const SourcePosition& position)
      : LocalNameDefinition(name, position, nullptr) {}
  ~LocalNameDefinition() override;

  ExpressionImp* body() const override { return body_; }
  NameContext* localContext() override { return context_; }
  const NameContext* localContext() const override { return context_; }
  void setParentContext(NameContext* parent) override;
  void accept(ExpressionVisitor& visitor) override { visitor.visitLocalNameDefinition(*this); }
  // Binds every definition of the local context, then the body in it.
  void bindNames() override;
  virtual bool isLambda() const { return false; }

  // Refuses a module whose named expressions refer to themselves: throws
  // NameException 16 for the first one met ("Recursive named expression:
  // x [Line 7] !").
  void detectRecursiveNames();
  // Marks the calls in tail position of every function below this
  // definition; never throws.
  void detectTailCalls();

  // Takes the body over, deleting the one held before.
  void setBody(ExpressionImp* body);

 protected:
  // Takes the context over.
  LocalNameDefinition(const kvuStdString& name, const SourcePosition& position, NameContext* context)
      : TypedNameDefinition(name, position), context_(context) {}

 private:
  ExpressionImp* body_ = nullptr;
  NameContext* context_;
};

// A function; its local context is a FunctionContext whose parameter map
// holds one ParameterDefinition per parameter.
class FunctionDefinition : public LocalNameDefinition {
 public:
  // Takes the context over and enters the parameters into it, each with
  // its position from 1 (a repeated name is entered once).
  FunctionDefinition(const kvuStdString& name, const std::vector<kvuStdString>& parameterNames,
                     FunctionContext* context, const SourcePosition& position);
  // The same with a new FunctionContext.
  FunctionDefinition(const kvuStdString& name, const std::vector<kvuStdString>& parameterNames,
                     const SourcePosition& position);

  // The local context's definition map or private map is not empty.
  bool hasLocalDefinitions() const override;
  void accept(ExpressionVisitor& visitor) override { visitor.visitFunctionDefinition(*this); }
  bool isFunction() const override { return true; }
  virtual bool isQuery() const { return false; }

  // Written with the keyword "cached".
  bool isCached() const { return cached_; }
  void setCached(bool cached) { cached_ = cached; }

 private:
  bool cached_ = false;
};

class LambdaFunctionDefinition final : public FunctionDefinition {
 public:
  using FunctionDefinition::FunctionDefinition;
  bool isLambda() const override { return true; }
};

class QueryDefinition final : public FunctionDefinition {
 public:
  using FunctionDefinition::FunctionDefinition;
  void accept(ExpressionVisitor& visitor) override { visitor.visitQueryDefinition(*this); }
  bool isQuery() const override { return true; }

  // Makes the body from the SQL text pieces and the embedded expressions
  // (owned) written between them: a plain SqlQueryDBExp for one piece and
  // no expression, else an SqlFenuQueryDBExp; the parameter names come from
  // the local context in parameter order. Replaces the body held before.
  void buildQueryBody(const std::vector<kvuStdString>& pieces, const std::vector<ExpressionImp*>& expressions,
                      bool typed, const SourcePosition& position);
};

class TransactionDefinition final : public FunctionDefinition {
 public:
  using FunctionDefinition::FunctionDefinition;
  void accept(ExpressionVisitor& visitor) override { visitor.visitTransactionDefinition(*this); }
};

// A named expression of a "where" block; its local context is a
// NamedExpContext.
class NamedExpDefinition final : public LocalNameDefinition {
 public:
  NamedExpDefinition(const kvuStdString& name, const SourcePosition& position);

  void accept(ExpressionVisitor& visitor) override { visitor.visitNamedExpDefinition(*this); }
  bool isNamedExpression() const override { return true; }

  // Set once by the graph builder when it registers the expression.
  uint64_t index() const { return index_; }
  void setIndex(uint64_t index) { index_ = index; }

 private:
  uint64_t index_ = 0;
};

// A program module, named "Program"; its local context is a
// ModuleNameContext.
class ProgramDefinition final : public LocalNameDefinition {
 public:
  explicit ProgramDefinition(const kvuStdString& sourcePath, const SourcePosition& position = {});

  void accept(ExpressionVisitor& visitor) override { visitor.visitProgramDefinition(*this); }
  // The file name the parser was given.
  const kvuStdString& sourcePath() const { return sourcePath_; }

 private:
  kvuStdString sourcePath_;
};

// A library; no body, its local context is a LibraryNameContext.
class LibraryDefinition : public LocalNameDefinition {
 public:
  LibraryDefinition(const kvuStdString& name, const SourcePosition& position);

  void accept(ExpressionVisitor& visitor) override { visitor.visitLibraryDefinition(*this); }
  // Binds every definition of the local context.
  void bindNames() override;
  virtual kvuStdString versionText() const { return kvuStdString(); }
};

// The base of a bound binary extension library.
class BinaryLibraryDefinition : public LibraryDefinition {
 public:
  using LibraryDefinition::LibraryDefinition;
  void accept(ExpressionVisitor& visitor) override { visitor.visitBinaryLibraryDefinition(*this); }
};

// A function's parameter; its body is an embedded ArgumentExp of the same
// position. Type flags start at 2.
class ParameterDefinition final : public TypedNameDefinition {
 public:
  ParameterDefinition(const kvuStdString& name, int16_t index, const SourcePosition& position);

  ExpressionImp* body() const override { return const_cast<ArgumentExp*>(&argument_); }
  void accept(ExpressionVisitor& visitor) override { visitor.visitParameterDefinition(*this); }
  bool isParameter() const override { return true; }
  int16_t index() const { return index_; }

 private:
  ArgumentExp argument_;
  int16_t index_;  // from 1
};

// A built-in function's name, made by the parser engine with the built-in's
// registered type.
class SystemFunctionNameDefinition final : public TypedNameDefinition {
 public:
  SystemFunctionNameDefinition(const kvuStdString& name, const DataType& type);

  ExpressionImp* body() const override { return nullptr; }
  void accept(ExpressionVisitor& visitor) override { visitor.visitSystemFunctionNameDefinition(*this); }
  bool isSystemFunction() const override { return true; }
};

// A function of a binary extension library: its type and help text come
// with it and its type flags are always 1 (what setTypeFlags gives is kept
// but not answered).
class BinaryFunctionDefinition : public TypedNameDefinition {
 public:
  // The library's function: it reads argument i at the cell i + 1 after the
  // argument base and writes its result into the first cell.
  using Entry = void (*)(FENU_Evaluator::EvCell* result, FENU_Evaluator::EvCell* argumentBase);

  BinaryFunctionDefinition(const kvuStdString& name, const DataType& type, const kvuStdString& helpText,
                           Entry entry = nullptr);

  // Valid while the library that holds it stays loaded.
  Entry entry() const { return entry_; }

  ExpressionImp* body() const override { return nullptr; }
  const char* helpText() const override { return helpText_.c_str(); }
  void accept(ExpressionVisitor& visitor) override { visitor.visitBinaryFunctionDefinition(*this); }
  int typeFlags() const override { return 1; }

 private:
  kvuStdString helpText_;
  Entry entry_;
};

// A name that stands for a definition made elsewhere.
class ExternalNameDefinition : public NameDefinition {
 public:
  using NameDefinition::NameDefinition;
};

// A library alias ("name = library ..." and imports): it answers its
// target's body, local context and type, and keeps the target alive.
class ExtLibraryDef final : public ExternalNameDefinition {
 public:
  ExtLibraryDef(const kvuStdString& name, std::shared_ptr<LocalNameDefinition> target,
                const SourcePosition& position);

  ExpressionImp* body() const override { return target_->body(); }
  NameContext* localContext() override { return target_->localContext(); }
  const NameContext* localContext() const override { return target_->localContext(); }
  void accept(ExpressionVisitor& visitor) override { visitor.visitExtLibraryDef(*this); }
  DataType& dataType() override { return target_->dataType(); }
  const DataType& dataType() const override { return target_->dataType(); }
  int typeFlags() const override { return 1; }

  const std::shared_ptr<LocalNameDefinition>& target() const { return target_; }

 private:
  std::shared_ptr<LocalNameDefinition> target_;
};

// Not made by any part of the system yet; the visitor interface has its
// operation.
class ReservedExternalDefinition : public ExternalNameDefinition {
 public:
  using ExternalNameDefinition::ExternalNameDefinition;
};

}  // namespace FENU_Parser
