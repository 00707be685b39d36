/*
 * Declares double dispatch over a parsed program: the visited object's accept picks the operation,
 * and the visitor's virtual table picks the code that runs. ExpressionVisitor is the bare
 * contract, and DefaultExpressionVisitor_Full implements all of it, so that a concrete visitor can
 * start from working fallbacks. The operations return nothing and take only the visited object, so
 * a visitor keeps its results and any context in its own members, or writes them into the object.
 * Expressions and definitions form two separate families of operations with a root each.
 */
#pragma once

namespace FENU_Parser {

// Forward declarations are enough because the operations take references only. Code that looks
// inside a node, or converts it to its base class, has to include the header with the full class.
class ExpressionImp;
class ConstantExp;
class BoolConstExp;
class IntConstExp;
class FloatConstExp;
class StringConstExp;
class NilConstExp;
class ArgumentExp;
class NameRefExp;
class DBSubExp;
class SqlCommandDBExp;
class CompositeExp;
class RecordExp;
class ListExp;
class ArrayExp;
class TupleExp;
class ClosureExp;
class FunctionExp;
class ApplicationExp;
class PartialApplicationExp;
class OperatorExp;
class UnaryOpExp;
class PostfixUnaryOpExp;
class BinaryOpExp;
class TernaryOpExp;
class RecordSelectorExp;
class RecordUpdateSelectorExp;
class TupleUpdateSelectorExp;
class MainDBExp;
class SqlQueryDBExp;
class SqlFenuQueryDBExp;
class TransactionExp;

// The definition classes, which have their own root, NameDefinition, and their own chain of
// operations.
class NameDefinition;
class TypedNameDefinition;
class ParameterDefinition;
class SystemFunctionNameDefinition;
class LocalNameDefinition;
class ProgramDefinition;
class NamedExpDefinition;
class LibraryDefinition;
class BinaryLibraryDefinition;
class FunctionDefinition;
class QueryDefinition;
class TransactionDefinition;
class BinaryFunctionDefinition;
class ExternalNameDefinition;
class ExtLibraryDef;
class ReservedExternalDefinition;

// Everything that walks a parsed program does it through this interface:
// one operation per node class and per definition class, in the order of
// the class trees. Each node's and each definition's accept calls exactly
// one of them with itself. Visitors may change what they visit.
class ExpressionVisitor {
 public:
  // Each operation is pure virtual, so a class derived directly from this one stays abstract until
  // it implements them all. A new node class therefore needs an operation here and a matching
  // fallback in DefaultExpressionVisitor_Full, or the visitors built on that class can no longer
  // be instantiated.
  virtual void visitExpressionImp(ExpressionImp& e) = 0;
  // The operations have distinct names instead of being overloads of one name. With overloads, a
  // visitor that overrides one would hide the others from calls made through its own type.
  virtual void visitConstantExp(ConstantExp& e) = 0;
  virtual void visitBoolConstExp(BoolConstExp& e) = 0;
  virtual void visitIntConstExp(IntConstExp& e) = 0;
  virtual void visitFloatConstExp(FloatConstExp& e) = 0;
  virtual void visitStringConstExp(StringConstExp& e) = 0;
  virtual void visitNilConstExp(NilConstExp& e) = 0;
  virtual void visitArgumentExp(ArgumentExp& e) = 0;
  virtual void visitNameRefExp(NameRefExp& e) = 0;
  virtual void visitDBSubExp(DBSubExp& e) = 0;
  virtual void visitSqlCommandDBExp(SqlCommandDBExp& e) = 0;
  // An operation for a class with subclasses can be reached with an object of a subclass, by way
  // of the fallbacks. An override here must not assume that the object is exactly a CompositeExp;
  // it may be a record, a list or a closure.
  virtual void visitCompositeExp(CompositeExp& e) = 0;
  virtual void visitRecordExp(RecordExp& e) = 0;
  virtual void visitListExp(ListExp& e) = 0;
  virtual void visitArrayExp(ArrayExp& e) = 0;
  virtual void visitTupleExp(TupleExp& e) = 0;
  virtual void visitClosureExp(ClosureExp& e) = 0;
  virtual void visitFunctionExp(FunctionExp& e) = 0;
  virtual void visitApplicationExp(ApplicationExp& e) = 0;
  virtual void visitPartialApplicationExp(PartialApplicationExp& e) = 0;
  virtual void visitOperatorExp(OperatorExp& e) = 0;
  virtual void visitUnaryOpExp(UnaryOpExp& e) = 0;
  virtual void visitPostfixUnaryOpExp(PostfixUnaryOpExp& e) = 0;
  virtual void visitBinaryOpExp(BinaryOpExp& e) = 0;
  virtual void visitTernaryOpExp(TernaryOpExp& e) = 0;
  virtual void visitRecordSelectorExp(RecordSelectorExp& e) = 0;
  virtual void visitRecordUpdateSelectorExp(RecordUpdateSelectorExp& e) = 0;
  virtual void visitTupleUpdateSelectorExp(TupleUpdateSelectorExp& e) = 0;
  virtual void visitMainDBExp(MainDBExp& e) = 0;
  virtual void visitSqlQueryDBExp(SqlQueryDBExp& e) = 0;
  virtual void visitSqlFenuQueryDBExp(SqlFenuQueryDBExp& e) = 0;
  // No node class calls it yet; it forwards like its neighbours.
  virtual void visitTransactionExp(TransactionExp& e) = 0;

  // From here on the argument is a definition. Nothing in this family forwards to the expression
  // family or back, so overrides in one leave the other unaffected.
  virtual void visitNameDefinition(NameDefinition& d) = 0;
  virtual void visitTypedNameDefinition(TypedNameDefinition& d) = 0;
  virtual void visitParameterDefinition(ParameterDefinition& d) = 0;
  virtual void visitSystemFunctionNameDefinition(SystemFunctionNameDefinition& d) = 0;
  virtual void visitLocalNameDefinition(LocalNameDefinition& d) = 0;
  virtual void visitProgramDefinition(ProgramDefinition& d) = 0;
  virtual void visitNamedExpDefinition(NamedExpDefinition& d) = 0;
  virtual void visitLibraryDefinition(LibraryDefinition& d) = 0;
  virtual void visitBinaryLibraryDefinition(BinaryLibraryDefinition& d) = 0;
  // Also for LambdaFunctionDefinition.
  virtual void visitFunctionDefinition(FunctionDefinition& d) = 0;
  virtual void visitQueryDefinition(QueryDefinition& d) = 0;
  virtual void visitTransactionDefinition(TransactionDefinition& d) = 0;
  virtual void visitBinaryFunctionDefinition(BinaryFunctionDefinition& d) = 0;
  virtual void visitExternalNameDefinition(ExternalNameDefinition& d) = 0;
  virtual void visitExtLibraryDef(ExtLibraryDef& d) = 0;
  // No definition class calls it yet; it forwards like its neighbours.
  virtual void visitReservedExternalDefinition(ReservedExternalDefinition& d) = 0;

  // Virtual, so that a concrete visitor can be deleted through a pointer to this interface.
  virtual ~ExpressionVisitor() = default;
};

// Every operation hands the object to the operation of its base class, so
// a concrete visitor overrides only the classes it treats specially and the
// rest falls back along the class tree. The two roots do nothing, and the
// defaults never descend into sub-expressions, bodies or contexts. One
// exception to the class tree: a binary function falls back to
// visitNameDefinition, not visitTypedNameDefinition.
class DefaultExpressionVisitor_Full : public ExpressionVisitor {
 public:
  // The override keyword makes the compiler reject a signature that has drifted from the
  // interface. To do extra work and still fall back, an override calls the same operation
  // qualified with DefaultExpressionVisitor_Full. Calls must lead towards the root: an override of
  // visitListExp that called the default visitArrayExp would come straight back to itself and
  // recurse without end.
  void visitExpressionImp(ExpressionImp& e) override;
  void visitConstantExp(ConstantExp& e) override;
  void visitBoolConstExp(BoolConstExp& e) override;
  void visitIntConstExp(IntConstExp& e) override;
  void visitFloatConstExp(FloatConstExp& e) override;
  void visitStringConstExp(StringConstExp& e) override;
  void visitNilConstExp(NilConstExp& e) override;
  void visitArgumentExp(ArgumentExp& e) override;
  void visitNameRefExp(NameRefExp& e) override;
  void visitDBSubExp(DBSubExp& e) override;
  void visitSqlCommandDBExp(SqlCommandDBExp& e) override;
  void visitCompositeExp(CompositeExp& e) override;
  void visitRecordExp(RecordExp& e) override;
  void visitListExp(ListExp& e) override;
  void visitArrayExp(ArrayExp& e) override;
  void visitTupleExp(TupleExp& e) override;
  // Functions, applications, operators and main database expressions all fall back to this
  // operation, so an override here covers much more than FunctionExp.
  void visitClosureExp(ClosureExp& e) override;
  void visitFunctionExp(FunctionExp& e) override;
  void visitApplicationExp(ApplicationExp& e) override;
  void visitPartialApplicationExp(PartialApplicationExp& e) override;
  void visitOperatorExp(OperatorExp& e) override;
  void visitUnaryOpExp(UnaryOpExp& e) override;
  void visitPostfixUnaryOpExp(PostfixUnaryOpExp& e) override;
  void visitBinaryOpExp(BinaryOpExp& e) override;
  void visitTernaryOpExp(TernaryOpExp& e) override;
  void visitRecordSelectorExp(RecordSelectorExp& e) override;
  void visitRecordUpdateSelectorExp(RecordUpdateSelectorExp& e) override;
  void visitTupleUpdateSelectorExp(TupleUpdateSelectorExp& e) override;
  void visitMainDBExp(MainDBExp& e) override;
  void visitSqlQueryDBExp(SqlQueryDBExp& e) override;
  void visitSqlFenuQueryDBExp(SqlFenuQueryDBExp& e) override;
  void visitTransactionExp(TransactionExp& e) override;

  // Example of a fallback in this family: a QueryDefinition goes through visitFunctionDefinition,
  // visitLocalNameDefinition and visitTypedNameDefinition before it ends here.
  void visitNameDefinition(NameDefinition& d) override;
  void visitTypedNameDefinition(TypedNameDefinition& d) override;
  void visitParameterDefinition(ParameterDefinition& d) override;
  void visitSystemFunctionNameDefinition(SystemFunctionNameDefinition& d) override;
  void visitLocalNameDefinition(LocalNameDefinition& d) override;
  void visitProgramDefinition(ProgramDefinition& d) override;
  void visitNamedExpDefinition(NamedExpDefinition& d) override;
  void visitLibraryDefinition(LibraryDefinition& d) override;
  // Unlike a binary function, a binary library keeps to the ordinary path and reaches
  // visitLibraryDefinition.
  void visitBinaryLibraryDefinition(BinaryLibraryDefinition& d) override;
  void visitFunctionDefinition(FunctionDefinition& d) override;
  void visitQueryDefinition(QueryDefinition& d) override;
  void visitTransactionDefinition(TransactionDefinition& d) override;
  void visitBinaryFunctionDefinition(BinaryFunctionDefinition& d) override;
  void visitExternalNameDefinition(ExternalNameDefinition& d) override;
  void visitExtLibraryDef(ExtLibraryDef& d) override;
  void visitReservedExternalDefinition(ReservedExternalDefinition& d) override;
};

}  // namespace FENU_Parser
