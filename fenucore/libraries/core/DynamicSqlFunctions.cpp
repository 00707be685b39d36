/*
 * Runs SQL text that the program computes. A query goes through the thread's transaction context,
 * and its rows or its failure are packed into one status record; a command goes to the innermost
 * open transaction and answers a Bool. Failures while the query is opened or its first row is
 * fetched become data, whereas errors from the argument itself, or from a command, pass on as
 * exceptions. Cells under construction belong to the function building them until another cell
 * takes them over, which is why the failure paths release them by hand.
 */
#include "fenucore/libraries/core/DynamicSqlFunctions.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/QueryCells.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/util/Exception.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::TransactionContext;

namespace {

TransactionContext& currentTransactions() {
  FENU_Evaluator::ThreadContextInterface* context = FENU_Evaluator::ThreadContextInterface::active();
  if (context == nullptr) FENU_Evaluator::throwNoEvaluationState();
  return context->transactionContext();
}

bool runCommand(EvCell& argument) {
  const kvu::kvuStdString sql = argumentText(argument);
  TransactionContext& transactions = currentTransactions();
  // back() on an empty list is undefined, so this test has to come before the call below.
  if (transactions.transactions().empty())
    throw kvu::Exception("Can not execute sopDynSqlCommand function without appropriate transaction!");
  return transactions.transactions().back()->executeCommand(sql);
}

// Built once and then shared. The order must match the element indexes 0 to 3 that runQuery fills
// and the record type given at registration.
const FENU_Evaluator::RecordNames& statusNames() {
  static const FENU_Evaluator::RecordNames names =
      FENU_Evaluator::makeRecordNames({"ok", "errCode", "errText", "result"});
  return names;
}

// What call returns; null with the failure's code and text when it throws.
template <class Call>
auto orFailure(Call call, int32_t& code, kvu::kvuStdString& text) -> decltype(call()) {
  // Only a kvu::Exception brings its own code; other failures get -1. The null returned at the end
  // tells the caller to look at code and text, so the call's result type must be able to hold
  // null.
  try {
    return call();
  } catch (const kvu::Exception& error) {
    code = error.code;
    text = error.getMessage();
  } catch (const std::exception& error) {
    code = -1;
    text = error.what();
  } catch (...) {
    code = -1;
    text = "Unknown error during query preparation!";
  }
  return nullptr;
}

// The rows as a list of column-to-text maps, fetched as the list is walked.
EvCell* rowList(std::shared_ptr<FENU_Evaluator::QueryRecord> record) {
  // Until a list element refers to it, the row data has no owner. Taking one reference and
  // dropping it again is how the paths below dispose of it.
  FENU_Evaluator::EvQueryData* rows = FENU_Evaluator::EvQueryData::create(std::move(record), false);
  FENU_Evaluator::EvQueryListElement* first;
  try {
    first = rows->newFirstElement();
  } catch (...) {
    rows->addReference();
    rows->releaseReference();
    throw;
  }
  // A null first element means that the query gave no rows. The list cell is still created, so the
  // caller gets a non-null result and can tell an empty answer from a failure.
  if (first == nullptr) {
    rows->addReference();
    rows->releaseReference();
  }
  void* cell = FENU_Evaluator::allocateCells<1>();
  return new (cell) FENU_Evaluator::EvListCell(first);
}

FENU_Evaluator::EvArrayCellData_Cell* textArray(const std::vector<kvu::kvuStdString>& texts) {
  FENU_Evaluator::EvArrayCellData_Cell* array = FENU_Evaluator::EvArrayCellData_Cell::create(
      static_cast<int64_t>(texts.size()));
  // Counts the elements already constructed, so that a failure at element 2 passes 2 to abandon:
  // only elements 0 and 1 hold a value by then.
  std::size_t filled = 0;
  try {
    for (; filled < texts.size(); ++filled)
      new (&array->element(filled)) FENU_Evaluator::EvStringCell(std::string_view(texts[filled].view()));
  } catch (...) {
    array->abandon(filled);
    throw;
  }
  return array;
}

// [{ErrorCode: code, ErrorMessage: text, counter: "1"}].
EvCell* errorList(int32_t code, const kvu::kvuStdString& text) {
  // The keys pair up with the values below by position. They have no owner until the map cell
  // takes them, hence the reference taken and dropped on failure.
  FENU_Evaluator::EvArrayCellData_Cell* keys = textArray({"ErrorCode", "ErrorMessage", "counter"});
  FENU_Evaluator::EvCell* row;
  try {
    FENU_Evaluator::EvArrayCellData_Cell* values =
        textArray({kvu::kvuStdString(std::to_string(code).c_str()), text, "1"});
    row = new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvMapCell(keys, values);
  } catch (...) {
    keys->addReference();
    keys->releaseReference();
    throw;
  }
  try {
    return FENU_Evaluator::newListLiteralCell({row}, true);
  } catch (...) {
    // The list did not come about, so the row still belongs to this function.
    EvCell::releaseAndFree(row);
    throw;
  }
}

// Requires out to be raw cell memory; when an exception leaves this function, the callers treat
// out as holding no value.
void runQuery(EvCell& argument, EvCell& out) {
  // Evaluated outside orFailure, so an error raised by the argument reaches the program as an
  // exception and does not turn into a status record.
  const kvu::kvuStdString sql = argumentText(argument);
  int32_t code = 0;
  kvu::kvuStdString text;
  // The query's record is listed by the thread context, so that it is
  // closed when the context ends first. A statement that fails when it is
  // prepared or executed (the first row is fetched at once) gives the
  // failure's row instead of its rows.
  const FENU_DB_Interface::QueryParameterList parameters;
  TransactionContext& transactions = currentTransactions();
  std::shared_ptr<FENU_Evaluator::QueryRecord> record =
      orFailure([&] { return transactions.openQuery(sql, parameters); }, code, text);
  // Fetching is tried only when opening gave a record; otherwise the code and text of the first
  // failure stay as they are for the error row.
  EvCell* rows = record != nullptr ? orFailure([&] { return rowList(std::move(record)); }, code, text) : nullptr;
  if (rows == nullptr) rows = errorList(code, text);
  try {
    // The rows are complete before the record is made, so nothing but them has to be undone if
    // this throws.
    FENU_Evaluator::makeRecord(out, statusNames());
  } catch (...) {
    EvCell::releaseAndFree(rows);
    throw;
  }
  auto& status = static_cast<FENU_Evaluator::EvUniversalClosureCell&>(out);
  // Success leaves code at 0, giving ok true and errCode 0. A std::exception with the text "x"
  // gives {false, -1, "x", one error row}.
  new (&status.element(0)) FENU_Evaluator::EvBoolCell(code == 0);
  new (&status.element(1)) FENU_Evaluator::EvIntegerCell(code);
  // The text can be moved out only now, because errorList above still had to read it.
  new (&status.element(2)) FENU_Evaluator::EvStringCell(std::move(text));
  // Hands the rows to the record's last field; they must not be released here afterwards.
  EvCell::moveTo(rows, status.element(3));
}

}  // namespace

void sopDynSqlQuery::evaluateTo(EvCell& out) { runQuery(subCell(0), out); }

void sopDynSqlQuery::evaluate() {
  EvCell* value = evaluateToNew();
  try {
    // After the push only the empty cell's memory goes back to the pool; if it throws, the value
    // is released too.
    FENU_Evaluator::currentEvaluationState().pushMoved(*value);
  } catch (...) {
    EvCell::releaseAndFree(value);
    throw;
  }
  FENU_Evaluator::freeCells<1>(value);
}

EvCell* sopDynSqlQuery::evaluateToNew() {
  auto* cell = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  try {
    runQuery(subCell(0), *cell);
  } catch (...) {
    // The cell holds no value when runQuery throws, so its memory is freed without releasing any
    // content.
    FENU_Evaluator::freeCells<1>(cell);
    throw;
  }
  return cell;
}

void sopDynSqlCommand::evaluate() {
  // A Bool cell owns nothing, so a failing push needs no cleanup here. The command has been
  // executed by then all the same.
  const FENU_Evaluator::EvBoolCell value(runCommand(subCell(0)));
  FENU_Evaluator::currentEvaluationState().pushMoved(value);
}

void sopDynSqlCommand::evaluateTo(EvCell& out) { new (&out) FENU_Evaluator::EvBoolCell(runCommand(subCell(0))); }

EvCell* sopDynSqlCommand::evaluateToNew() {
  // The command runs before the pool cell is requested. Inside the new expression the allocation
  // would come first, and a throwing command would leave that cell behind.
  const bool done = runCommand(subCell(0));
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvBoolCell(done);
}

void CoreSystemLibrary::registerDynamicSqlFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  // Parsed once, at the first registration. The field names and their order repeat statusNames and
  // have to change together with it.
  static const DataType queryType = FENU_Evaluator::typeFromSignature(
      "( String -> Record[ok:Bool,errCode:Integer,errText:String,result:List[Map[String][String]]] )");
  library.registerFunction<sopDynSqlQuery>("dynSqlQuery", queryType,
                                           "Executes SQL query given in a string dynamically.");
  library.registerFunction<sopDynSqlCommand>("dynSqlCommand", typeConstants().stringToBool,
                                             "Executes SQL command given in a string dynamically.");
}

}  // namespace FENU_Libraries
