/*
 * Supplies the fallback chains for visitors of expressions and definitions: each operation except
 * the two roots passes its argument, converted to a base class, to a more general operation, until
 * visitExpressionImp or visitNameDefinition ends the call. The forwarding calls are virtual and
 * unqualified, so the first override met on the way to the root takes over, and the chain goes no
 * further unless that override continues it. No state is kept between calls. Both node headers are
 * included because a derived-to-base conversion does not compile with forward declarations alone.
 */
#include "fenucore/parser/ExpressionVisitor.h"

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/NameDefinitions.h"

namespace FENU_Parser {

// End of the chain for expressions. Overriding this one operation catches each expression kind
// that no more specific override has taken.
void DefaultExpressionVisitor_Full::visitExpressionImp(ExpressionImp&) {}
void DefaultExpressionVisitor_Full::visitConstantExp(ConstantExp& e) { visitExpressionImp(e); }
// The five typed constants meet in visitConstantExp, so one override there handles them all, but
// it receives them as a plain ConstantExp&.
void DefaultExpressionVisitor_Full::visitBoolConstExp(BoolConstExp& e) { visitConstantExp(e); }
void DefaultExpressionVisitor_Full::visitIntConstExp(IntConstExp& e) { visitConstantExp(e); }
void DefaultExpressionVisitor_Full::visitFloatConstExp(FloatConstExp& e) { visitConstantExp(e); }
void DefaultExpressionVisitor_Full::visitStringConstExp(StringConstExp& e) { visitConstantExp(e); }
void DefaultExpressionVisitor_Full::visitNilConstExp(NilConstExp& e) { visitConstantExp(e); }
void DefaultExpressionVisitor_Full::visitArgumentExp(ArgumentExp& e) { visitExpressionImp(e); }
void DefaultExpressionVisitor_Full::visitNameRefExp(NameRefExp& e) { visitExpressionImp(e); }
void DefaultExpressionVisitor_Full::visitDBSubExp(DBSubExp& e) { visitExpressionImp(e); }
// Goes through visitDBSubExp straight to the root, so an override of visitMainDBExp or
// visitClosureExp does not receive SQL commands.
void DefaultExpressionVisitor_Full::visitSqlCommandDBExp(SqlCommandDBExp& e) { visitDBSubExp(e); }
void DefaultExpressionVisitor_Full::visitCompositeExp(CompositeExp& e) { visitExpressionImp(e); }
void DefaultExpressionVisitor_Full::visitRecordExp(RecordExp& e) { visitCompositeExp(e); }
void DefaultExpressionVisitor_Full::visitListExp(ListExp& e) { visitCompositeExp(e); }
// Arrays and tuples both fall back to lists. A visitor that overrides visitListExp but must treat
// tuples differently has to override visitTupleExp as well.
void DefaultExpressionVisitor_Full::visitArrayExp(ArrayExp& e) { visitListExp(e); }
void DefaultExpressionVisitor_Full::visitTupleExp(TupleExp& e) { visitListExp(e); }
void DefaultExpressionVisitor_Full::visitClosureExp(ClosureExp& e) { visitCompositeExp(e); }
void DefaultExpressionVisitor_Full::visitFunctionExp(FunctionExp& e) { visitClosureExp(e); }
void DefaultExpressionVisitor_Full::visitApplicationExp(ApplicationExp& e) { visitClosureExp(e); }
void DefaultExpressionVisitor_Full::visitPartialApplicationExp(PartialApplicationExp& e) { visitApplicationExp(e); }
void DefaultExpressionVisitor_Full::visitOperatorExp(OperatorExp& e) { visitClosureExp(e); }
void DefaultExpressionVisitor_Full::visitUnaryOpExp(UnaryOpExp& e) { visitOperatorExp(e); }
// One of the longest chains: from here to visitUnaryOpExp, visitOperatorExp, visitClosureExp,
// visitCompositeExp and visitExpressionImp.
void DefaultExpressionVisitor_Full::visitPostfixUnaryOpExp(PostfixUnaryOpExp& e) { visitUnaryOpExp(e); }
void DefaultExpressionVisitor_Full::visitBinaryOpExp(BinaryOpExp& e) { visitOperatorExp(e); }
void DefaultExpressionVisitor_Full::visitTernaryOpExp(TernaryOpExp& e) { visitOperatorExp(e); }
void DefaultExpressionVisitor_Full::visitRecordSelectorExp(RecordSelectorExp& e) { visitOperatorExp(e); }
void DefaultExpressionVisitor_Full::visitRecordUpdateSelectorExp(RecordUpdateSelectorExp& e) { visitOperatorExp(e); }
void DefaultExpressionVisitor_Full::visitTupleUpdateSelectorExp(TupleUpdateSelectorExp& e) { visitOperatorExp(e); }
void DefaultExpressionVisitor_Full::visitMainDBExp(MainDBExp& e) { visitClosureExp(e); }
void DefaultExpressionVisitor_Full::visitSqlQueryDBExp(SqlQueryDBExp& e) { visitMainDBExp(e); }
void DefaultExpressionVisitor_Full::visitSqlFenuQueryDBExp(SqlFenuQueryDBExp& e) { visitSqlQueryDBExp(e); }
void DefaultExpressionVisitor_Full::visitTransactionExp(TransactionExp& e) { visitMainDBExp(e); }
// End of the chain for definitions. It is separate from the expression root, so a visitor that
// wants a catch-all for both has to override both.
void DefaultExpressionVisitor_Full::visitNameDefinition(NameDefinition&) {}
void DefaultExpressionVisitor_Full::visitTypedNameDefinition(TypedNameDefinition& d) { visitNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitParameterDefinition(ParameterDefinition& d) { visitTypedNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitSystemFunctionNameDefinition(SystemFunctionNameDefinition& d) { visitTypedNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitLocalNameDefinition(LocalNameDefinition& d) { visitTypedNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitProgramDefinition(ProgramDefinition& d) { visitLocalNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitNamedExpDefinition(NamedExpDefinition& d) { visitLocalNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitLibraryDefinition(LibraryDefinition& d) { visitLocalNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitBinaryLibraryDefinition(BinaryLibraryDefinition& d) { visitLibraryDefinition(d); }
void DefaultExpressionVisitor_Full::visitFunctionDefinition(FunctionDefinition& d) { visitLocalNameDefinition(d); }
// Queries and transactions reach an override of visitFunctionDefinition too, unless their own
// operations are overridden.
void DefaultExpressionVisitor_Full::visitQueryDefinition(QueryDefinition& d) { visitFunctionDefinition(d); }
void DefaultExpressionVisitor_Full::visitTransactionDefinition(TransactionDefinition& d) { visitFunctionDefinition(d); }
// Skips the typed, local and function steps, so a visitor that collects functions through
// visitFunctionDefinition must override this operation as well to see binary ones.
void DefaultExpressionVisitor_Full::visitBinaryFunctionDefinition(BinaryFunctionDefinition& d) { visitNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitExternalNameDefinition(ExternalNameDefinition& d) { visitNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitExtLibraryDef(ExtLibraryDef& d) { visitExternalNameDefinition(d); }
void DefaultExpressionVisitor_Full::visitReservedExternalDefinition(ReservedExternalDefinition& d) { visitExternalNameDefinition(d); }

}  // namespace FENU_Parser
