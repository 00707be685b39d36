/*
 * Runs transaction definitions, and the SQL commands in their bodies, as evaluator cells. Reading
 * a transaction cell goes to its shared data, which turns the frame's arguments into query
 * parameters, begins a transaction on the active thread context, evaluates the body as a Bool and
 * commits or rolls back by the result. A SQL command cell holds no link to its transaction but
 * finds it through the thread context, so one must be open on the same thread. Results are not
 * kept: reading a transaction cell twice runs the transaction twice.
 */
#include "fenucore/evaluator/TransactionCells.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <utility>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/types/DataType.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Evaluator {

namespace {

using FENU_DB_Interface::QueryParameter;

ThreadContextInterface& activeThreadContext() {
  ThreadContextInterface* context = ThreadContextInterface::active();
  if (context == nullptr) throwNoEvaluationState();
  return *context;
}

std::string serviceChannel(const EvaluationState& state) {
  return state.service() != nullptr ? state.service()->configuration().name.str() : std::string();
}

// The static type picks the conversion before the argument is read; a cell without a static type
// ends in the default branch with the unsupported ones.
QueryParameter::Value parameterValue(EvCell& argument, const EvaluationState& state) {
  const FENU_DataTypes::DataType* type = argument.staticDataType();
  switch (type != nullptr ? type->Get()->GetTypeCode() : FENU_DataTypes::tcUndefined) {
    case FENU_DataTypes::tcInt:
      return argument.asInt();
    case FENU_DataTypes::tcFloat:
      return argument.asFloat();
    case FENU_DataTypes::tcDateTime:
      return argument.asDateTime();
    case FENU_DataTypes::tcString: {
      kvu::kvuStdString text;
      argument.asString(text);
      return text;
    }
    default: {
      const EvException error(11, 2);
      error.log(serviceChannel(state));
      throw kvu::Exception(error);
    }
  }
}

}  // namespace

EvTransactionCellData::~EvTransactionCellData() { EvCell::releaseAndFree(body_); }

void EvTransactionCellData::releaseToPool() { delete this; }

bool EvTransactionCellData::execute() {
  EvaluationState& state = currentEvaluationState();
  FENU_DB_Interface::QueryParameterList parameters;
  parameters.reserve(parameterNames_.size());
  // The whole list is built before beginTransaction, so an argument that throws while being read
  // leaves no transaction to undo.
  for (std::size_t i = 0; i < parameterNames_.size(); ++i)
    parameters.push_back(QueryParameter{parameterNames_[i].str(), parameterValue(state.argument(i + 1), state)});

  TransactionContext& transactions = activeThreadContext().transactionContext();
  transactions.beginTransaction(parameters);
  bool result;
  // The try covers the body alone. The commit and rollback below take the transaction off the
  // stack even when they throw, so a rollback in answer to their errors would hit an enclosing
  // transaction, or find none open.
  try {
    result = body_->asBool();
  } catch (...) {
    try {
      transactions.rollback();
    } catch (...) {
      // The body's failure is the one that passes on.
    }
    throw;
  }
  if (result)
    transactions.commit();
  else
    transactions.rollback();
  return result;
}

void EvTransactionCell::evaluate() {
  const EvBoolCell value(data()->execute());
  currentEvaluationState().pushMoved(value);
}

void EvTransactionCell::evaluateTo(EvCell& out) { new (&out) EvBoolCell(data()->execute()); }

EvCell* EvTransactionCell::evaluateToNew() {
  // Runs before the pool cell is allocated, so an exception from the transaction leaves no cell to
  // give back.
  const bool result = data()->execute();
  return new (allocateCells<1>()) EvBoolCell(result);
}

int64_t EvTransactionCell::asInt() { return data()->execute() ? 1 : 0; }

double EvTransactionCell::asFloat() { return data()->execute() ? 1.0 : 0.0; }

bool EvTransactionCell::asBool() { return data()->execute(); }

void EvTransactionCell::asString(kvu::kvuStdString& io) { io = data()->execute() ? "true" : "false"; }

EvTransactionCommandCell::EvTransactionCommandCell(const kvu::kvuStdString& text) {
  setPayloadPointer(new kvu::kvuStdString(text));
}

void EvTransactionCommandCell::numberedCommandText(kvu::kvuStdString& out,
                                                   const std::vector<kvu::kvuStdString>& names) {
  // Sorting indices instead of the names keeps each name's original position for its number. With
  // names id, idx the order is 1, 0: ":idx = :id" becomes ":_a2 = :id" and then ":_a2 = :_a1".
  // Replacing id first would turn ":idx" into ":_a1x".
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return names[a].size() > names[b].size(); });
  kvu::kvuStdString text = commandText();
  for (std::size_t i : order)
    text = text.replaceAll(kvu::kvuStdString(":") + names[i],
                           kvu::kvuStdString(":_a") + kvu::uint32ToString(static_cast<uint32_t>(i + 1)));
  out = std::move(text);
}

void EvTransactionCommandCell::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

void EvTransactionCommandCell::release() {
  delete payloadPointer<kvu::kvuStdString>();
  // The cleared payload keeps a second release from deleting the text again, and afterCopy's null
  // test relies on it too.
  setPayload(0);
}

void EvTransactionCommandCell::accept(AegVisitor& visitor) { visitor.VisitTransactionCommandCell(*this); }

// After a raw byte copy both cells point at one string. The copy gets its own here, since each
// cell deletes its text on release.
void EvTransactionCommandCell::afterCopy() {
  if (const kvu::kvuStdString* text = payloadPointer<kvu::kvuStdString>())
    setPayloadPointer(new kvu::kvuStdString(*text));
}

void EvSQLCommandCell::evaluate() {
  const EvBoolCell value(execute());
  currentEvaluationState().pushMoved(value);
}

void EvSQLCommandCell::evaluateTo(EvCell& out) { new (&out) EvBoolCell(execute()); }

EvCell* EvSQLCommandCell::evaluateToNew() {
  const bool result = execute();
  return new (allocateCells<1>()) EvBoolCell(result);
}

// Throws without running the command, so a mistaken numeric read has no effect on the database.
int64_t EvSQLCommandCell::asInt() { throw EvException(13, 1); }

double EvSQLCommandCell::asFloat() { throw EvException(13, 2); }

bool EvSQLCommandCell::asBool() { return execute(); }

void EvSQLCommandCell::asString(kvu::kvuStdString&) { throw EvException(13, 3); }

void EvSQLCommandCell::accept(AegVisitor& visitor) { visitor.VisitSQLCommandCell(*this); }

// Failure comes back as false, not as an exception, so a body that is just this command sends its
// transaction down the normal rollback branch.
bool EvSQLCommandCell::execute() noexcept {
  try {
    ThreadContextInterface* context = ThreadContextInterface::active();
    if (context == nullptr || context->transactionContext().depth() == 0)
      throw kvu::Exception("Can not execute EvSQLCommandCell without appropriate transaction!");
    // The back of the stack is the transaction that the next commit or rollback will end.
    return context->transactionContext().transactions().back()->executeCommand(commandText());
  } catch (const std::exception& error) {
    if (kvu::MessageReporter* reporter = currentMessageReporter()) {
      // An exception leaving this noexcept function would end the program, so a reporter that
      // throws is ignored.
      try {
        reporter->reportException(&error);
      } catch (...) {
      }
    }
  } catch (...) {
  }
  return false;
}

EvCell* newTransactionCell(std::vector<kvu::kvuStdString> parameterNames, EvCell* body) {
  void* cell = allocateCells<1>();
  try {
    return new (cell) EvTransactionCell(new EvTransactionCellData(std::move(parameterNames), body));
  } catch (...) {
    // No cell was constructed in the block yet, so it goes back as raw storage, without a release.
    freeCells<1>(cell);
    throw;
  }
}

EvCell* newSQLCommandCell(const kvu::kvuStdString& text) {
  void* cell = allocateCells<1>();
  try {
    return new (cell) EvSQLCommandCell(text);
  } catch (...) {
    freeCells<1>(cell);
    throw;
  }
}

}  // namespace FENU_Evaluator
