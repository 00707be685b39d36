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
// function cells have theirs in FunctionCellFactories.h.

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

}  // namespace FENU_Evaluator
