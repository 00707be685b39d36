#pragma once

#include <cstdint>
#include <vector>

#include "fenucore/evaluator/CachedCells.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/types/DataType.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// The factories through which the graph builder makes cells: each returns a
// new cell of the calling thread's 16-byte pool, owned by the caller. The
// function cells have theirs in FunctionCellFactories.h, tuples and records
// in TupleCells.h, the transaction and SQL command cells in
// TransactionCells.h and the binary function cells in EvBinaryFunctionCell.h.

// The process-wide argument serial advanced by 0x10000 (atomically): the
// new value, whose low 16 bits are 0. Argument cells made by different calls
// get different serials, so that their identities differ.
uint64_t advanceArgumentSerial() noexcept;

// EvArgumentCell for the index (from 1): payload = a new serial + index.
EvCell* newArgumentCell(int16_t index);
// EvMissingArgumentCell for the position among the open arguments.
EvCell* newMissingArgumentCell(int32_t position);
// EvExtendedArgumentCell for the local named expression at the frame
// position (from 1).
EvCell* newExtendedArgumentCell(uint32_t framePosition);
// EvFunctionReferenceCell to the function's cell (not owned).
EvCell* newFunctionReferenceCell(EvCell* function);
// EvNamedExpReferenceCell to the named expression's cell (not owned).
EvCell* newNamedExpReferenceCell(EvCell* expression);
// EvUpdatableSelfProxyCell pointing at itself; the definition's cell is
// moved into it once built.
EvCell* newUpdatableSelfProxyCell();

// EvNamedExpFunctionContextWrapper over the body's pool cell (moved in) with
// n empty cells before it for the local named expressions, which the graph
// builder fills (raw copies: the wrapper does not own them).
EvCell* newNamedExpContextCell(EvCell* body, uint16_t n);
// EvCachedNamedExpressionCell over the expression's pool cell (taken over).
// Request scope is for expressions that reach anything particular to one
// run: the non-deterministic built-ins, query, transaction and SQL command
// cells, built-ins the catalog marks request-dependent.
EvCell* newCachedNamedExpressionCell(EvCell* expression, CachedValueScope scope);
// EvCachedFunctionCell memoising the body (not owned), a new empty memo.
EvCell* newCachedFunctionCell(EvCell* body);
// EvQueryCell over new statement data; a polymorphic result type is cloned.
EvCell* newQueryCell(const kvu::kvuStdString& sql, const std::vector<kvu::kvuStdString>& parameterNames,
                     const FENU_DataTypes::DataType& resultType);
// EvCodeCell carrying the text.
EvCell* newCodeCell(const kvu::kvuStdString& text);

// --- lists and arrays ---
// Factories that take a vector of element cells take them over: the
// bytes of each move in and its 16-byte pool cell goes back to the pool
// unreleased. Everything is allocated before the first cell moves, so when
// a factory throws, the caller still owns every element cell.

// EvNilCell, the empty list.
EvCell* newNilCell();
// EvListCell of the elements in order (values when holdsValues, else
// expressions): up to 49 a chain of simple elements, from 50 on one array
// segment over an array of the cells, none a list cell with a null payload.
EvCell* newListLiteralCell(const std::vector<EvCell*>& elements, bool holdsValues);
// EvArrayCell_Cell of n copies of the cell (which stays the caller's).
// The count is checked first: n < 0 or n >= 2^32 throws EvException 2.
EvCell* newArrayCellFilled(int64_t n, EvCell& cell);
// EvArrayCell_Cell of the cells, in order.
EvCell* newArrayCellFromCells(const std::vector<EvCell*>& cells, bool holdsValues);
// EvArrayCell_Cell whose element i is the function value f applied to the
// Int i (f.applyTo straight into the element), in index order on the
// calling thread. The count is checked before anything is allocated or f
// is called (EvException 2). When f throws, the elements made so far are
// released and its frame stays on the evaluation stack for the handler.
EvCell* newArrayCellFromGenerator(int64_t n, EvCell& f);
// The same for f.applyAsInt into an EvArrayCell_Optimized<long long>.
EvCell* newIntArrayCellFromGenerator(int64_t n, EvCell& f);
// EvArrayCell_Cell of n empty cells for an extension library to fill
// through its host callbacks (each element overwritten by a value); the
// count is checked as above.
EvCell* makeArray(int64_t n);

// --- built-in functions from the current service's catalog ---
// Each returns the new cell the catalog makes for the name and the type at
// the place of use, owned by the caller; null when the catalog has no such
// function, or when no thread context with a service is active.

EvCell* newBuiltinFunctionCell(const kvu::kvuStdString& name, const FENU_DataTypes::DataType& type);
// The built-in used as a function value: its first k sub-cells (k the
// type's argument count) become argument cells 1 to k of one new serial,
// so that it takes its arguments from the frame it is applied in. Null,
// and nothing written, when the catalog has no such function.
EvCell* newBuiltinFunctionValueCell(const kvu::kvuStdString& name, const FENU_DataTypes::DataType& type);
// "__operator_bin_" + the operator's text.
EvCell* newBinaryOperatorCell(const kvu::kvuStdString& op, const FENU_DataTypes::DataType& type);
// "__operator_un_pre_" and "__operator_un_post_" + the operator character.
EvCell* newPrefixOperatorCell(char op, const FENU_DataTypes::DataType& type);
EvCell* newPostfixOperatorCell(char op, const FENU_DataTypes::DataType& type);
// '?' the conditional "__sopSystemIF", '@' the switch "__sopSystemSwitch";
// any other character gives null without a lookup.
EvCell* newSystemIfSwitchCell(char kind, const FENU_DataTypes::DataType& type);

}  // namespace FENU_Evaluator
