/*
 * Runs the SQL of a query cell and presents the result as a linked list whose rows are fetched on
 * demand. EvQueryCellData binds the arguments and opens the record, EvQueryData executes it and
 * turns fetched rows into cells, and each EvQueryListElement holds one row and asks for its
 * successor when next is called. Fetched rows wait in a queue until an element takes them, in
 * order. The record's mutex guards this state, and the functions ending in Locked expect the
 * caller to hold it.
 */
#include "fenucore/evaluator/QueryCells.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

#include "fenucore/evaluator/CodeCell.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/types/TypeCode.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/util/DateTime.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Evaluator {

namespace {

using FENU_DB_Interface::QueryParameter;
namespace types = FENU_DataTypes;

[[noreturn]] void invalidElement() { throw EvException(10, -1); }

std::string serviceChannel(const EvaluationState& state) {
  return state.service() != nullptr ? state.service()->configuration().name.str() : std::string();
}

// The argument's static type, not its value, chooses the accessor. A missing static type counts as
// undefined, and types without a case, Bool among them, end in the logged error.
QueryParameter::Value parameterValue(EvCell& argument, const EvaluationState& state) {
  const types::DataType* type = argument.staticDataType();
  switch (type != nullptr ? type->Get()->GetTypeCode() : types::tcUndefined) {
    case types::tcInt:
      return argument.asInt();
    case types::tcFloat:
      return argument.asFloat();
    case types::tcDateTime:
      return argument.asDateTime();
    case types::tcString: {
      kvu::kvuStdString text;
      argument.asString(text);
      return text;
    }
    default: {
      const EvException error(11, 1);
      error.log(serviceChannel(state));
      throw kvu::Exception(error);
    }
  }
}

TransactionContext& currentTransactionContext() {
  ThreadContextInterface* context = ThreadContextInterface::active();
  if (context == nullptr) throwNoEvaluationState();
  return context->transactionContext();
}

// The bytes of a column value up to its first zero byte; an absent value
// is the empty text, so the NULL marker reads "NULL".
std::string_view columnText(const kvu::kvuStdString* value) {
  return value == nullptr ? std::string_view() : std::string_view(value->c_str());
}

void* newPoolCell() { return allocateCells<1>(); }

// A new pool cell holding the cell that make constructs in place.
template <class Make>
EvCell* cellOf(Make make) {
  // When make throws, only the storage is freed, so make must leave nothing in it that still needs
  // releasing.
  void* storage = newPoolCell();
  try {
    return make(storage);
  } catch (...) {
    freeCells<1>(storage);
    throw;
  }
}

// The typed row element of column text by the column's type code.
void makeTypedElement(EvCell& element, int32_t code, const kvu::kvuStdString* value) {
  // An absent value becomes the NULL marker here, which gives false for Bool and the marker itself
  // for String. The DateTime and default cases read value through columnText instead and see an
  // empty text.
  const kvu::kvuStdString& text = value != nullptr ? *value : kvu::kvuStdString::nullString();
  switch (code) {
    case types::tcBool:
      new (&element) EvBoolCell(stringToBool(text));
      return;
    case types::tcInt:
      new (&element) EvIntegerCell(kvu::toInt64(text.c_str()));
      return;
    case types::tcFloat:
      new (&element) EvFloatCell(kvu::toDouble(text.c_str()));
      return;
    case 3:
    case 5:
    case 6:
    case 7:
    case types::tcString:
      new (&element) EvStringCell(kvu::kvuStdString(text));
      return;
    case types::tcDateTime:
      new (&element) EvDateTimeCell(kvu::DateTime::fromString(std::string(columnText(value))));
      return;
    default:
      new (&element) EvCodeCell(kvu::kvuStdString(columnText(value)));
      return;
  }
}

int32_t parsedTypeCode(const std::string& text) {
  const types::DataType type(types::ParseDataType(text.c_str()));
  return type.Get()->GetTypeCode();
}

}  // namespace

// ---- EvQueryCellData ----

EvQueryCellData::EvQueryCellData(kvu::kvuStdString sql, std::vector<kvu::kvuStdString> parameterNames,
                                 FENU_DataTypes::DataType resultType) noexcept
    : sql_(std::move(sql)), parameterNames_(std::move(parameterNames)), resultType_(std::move(resultType)) {}

EvQueryCellData::~EvQueryCellData() = default;

// Rewrites each named parameter to its one-based position. Longer names go first, so a name that
// begins another cannot damage it: with the names a and ab, "x=:a and y=:ab" first turns :ab into
// :_a2, then :a into :_a1.
void EvQueryCellData::sourceSqlText(kvu::kvuStdString& out) const {
  std::vector<std::size_t> order(parameterNames_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return parameterNames_[a].str().size() > parameterNames_[b].str().size();
  });
  std::string text = sql_.str();
  for (std::size_t i : order) {
    const std::string from = ":" + parameterNames_[i].str();
    const std::string to = ":_a" + std::to_string(i + 1);
    // An empty name would match each bare colon in the SQL.
    if (from.size() == 1) continue;
    // The search resumes behind the inserted text, so a replacement is not scanned again for the
    // same name.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  out = kvu::kvuStdString(text);
}

// Parameter i takes argument i + 1 of the evaluation state. All values are converted before the
// query is opened, so an unsupported argument throws without opening a record. Execution itself
// waits for the first fetch.
EvQueryData* EvQueryCellData::runQuery() {
  EvaluationState& state = currentEvaluationState();
  FENU_DB_Interface::QueryParameterList parameters;
  parameters.reserve(parameterNames_.size());
  for (std::size_t i = 0; i < parameterNames_.size(); ++i)
    parameters.push_back(QueryParameter{parameterNames_[i].str(), parameterValue(state.argument(i + 1), state)});
  std::shared_ptr<QueryRecord> record = currentTransactionContext().openQuery(sql_, parameters);
  // Only record element types get typed rows; other results use rows that map column names to
  // texts.
  const int32_t rowCode = resultType_->GetElementType()->GetTypeCode();
  const bool typed = rowCode == types::tcExactRecord || rowCode == types::tcExtendableRecord;
  return EvQueryData::create(std::move(record), typed);
}

// ---- EvQueryCell ----

void EvQueryCell::evaluateTo(EvCell& out) {
  // The new data has no owner until a list element references it. If the first row fails or does
  // not exist, the paired addReference and releaseReference destroy it.
  EvQueryData* rows = data()->runQuery();
  EvQueryListElement* first;
  try {
    first = rows->newFirstElement();
  } catch (...) {
    rows->addReference();
    rows->releaseReference();
    throw;
  }
  if (first == nullptr) {
    rows->addReference();
    rows->releaseReference();
  }
  new (&out) EvListCell(first);
}

void EvQueryCell::evaluate() {
  EvCell* value = evaluateToNew();
  try {
    // pushMoved takes over the cell's content, so afterwards only the storage is freed. If it
    // throws, the content is still here and must be released too.
    currentEvaluationState().pushMoved(*value);
  } catch (...) {
    EvCell::releaseAndFree(value);
    throw;
  }
  freeCells<1>(value);
}

EvCell* EvQueryCell::evaluateToNew() {
  return cellOf([this](void* storage) {
    // The plain cell is a placeholder: if evaluateTo throws, it owns nothing and cellOf can simply
    // free the storage.
    EvCell* out = new (storage) EvCell();
    evaluateTo(*out);
    return out;
  });
}

// ---- EvQueryData ----

EvQueryData* EvQueryData::create(std::shared_ptr<QueryRecord> record, bool typedRows) {
  return new EvQueryData(std::move(record), typedRows);
}

EvQueryData::EvQueryData(std::shared_ptr<QueryRecord> record, bool typedRows)
    : record_(std::move(record)), typedRows_(typedRows), recordNames_(std::make_shared<utilRecordNames>()) {}

// Locks the record's mutex, so the last reference must not be dropped by a thread already holding
// it. Rows fetched but not yet taken by an element are released here.
EvQueryData::~EvQueryData() {
  if (record_ != nullptr) {
    const std::lock_guard<std::mutex> lock(record_->mutex());
    finishLocked();
  }
  if (waiting_ != nullptr)
    for (EvCell* row : *waiting_) EvCell::releaseAndFree(row);
  if (columnNames_ != nullptr) columnNames_->releaseReference();
}

// Closes the record at most once, since later calls find the state already finished.
void EvQueryData::finishLocked() noexcept {
  if (state_ == kOpen || state_ == kNotExecuted) record_->closeLocked();
  state_ = kFinished;
}

EvQueryData::State EvQueryData::state() const {
  const std::lock_guard<std::mutex> lock(record_->mutex());
  return state_;
}

uint64_t EvQueryData::fetchedRows() const {
  const std::lock_guard<std::mutex> lock(record_->mutex());
  return fetched_;
}

void EvQueryData::open(int64_t firstRow) {
  const std::lock_guard<std::mutex> lock(record_->mutex());
  openLocked(firstRow);
}

// Takes effect only before the first execution. A failure while executing or reading the columns
// marks the data finished, so later fetches report the end instead of trying again.
void EvQueryData::openLocked(int64_t firstRow) {
  if (state_ != kNotExecuted) return;
  FENU_DB_Interface::DbQueryHandle* query = record_->queryLocked();
  if (query == nullptr) invalidElement();
  try {
    // A false answer is treated as a result without rows, not as an error.
    if (!query->execute(firstRow)) {
      finishLocked();
      return;
    }
    const std::vector<std::string> columns = query->columns();
    columnCount_ = static_cast<uint32_t>(columns.size());
    // One name more than the columns: two columns give three names, the last being "counter".
    EvArrayFilling names(EvArrayCellData_Cell::create(static_cast<int64_t>(columns.size()) + 1));
    for (const std::string& name : columns) {
      new (&names.nextCell()) EvStringCell(std::string_view(name));
      names.filledOne();
    }
    new (&names.nextCell()) EvStringCell(std::string_view("counter"));
    names.filledOne();
    if (typedRows_) {
      columnTypes_ = std::make_unique<int32_t[]>(columnCount_);
      for (uint32_t j = 0; j < columnCount_; ++j) columnTypes_[j] = parsedTypeCode(query->column(j).typeText);
    }
    columnNames_ = names.done();
    columnNames_->addReference();
  } catch (...) {
    finishLocked();
    throw;
  }
  // Set last, because fetchOneLocked reads rows only in this state and relies on the names and
  // types being complete.
  state_ = kOpen;
}

// Adds one row to the back of the queue, executing the query first if needed. False means that no
// more rows will come.
bool EvQueryData::fetchOneLocked() {
  if (state_ == kNotExecuted) openLocked(fetched_);
  if (state_ != kOpen) return false;
  FENU_DB_Interface::DbQueryHandle* query = record_->queryLocked();
  if (query == nullptr) invalidElement();
  const std::vector<const kvu::kvuStdString*>* values = query->fetch();
  if (values == nullptr) {
    finishLocked();
    return false;
  }
  if (waiting_ == nullptr) waiting_ = std::make_unique<std::deque<EvCell*>>();
  EvCell* row = typedRows_ ? makeTypedRow(*values) : makeUntypedRow(*values);
  try {
    // Until the queue holds the row nobody else owns it, so a failed push must release it.
    waiting_->push_back(row);
  } catch (...) {
    EvCell::releaseAndFree(row);
    throw;
  }
  // Counted only after the row is built, because the row makers use fetched_ + 1 as the row's
  // counter: the first row gets 1.
  ++fetched_;
  return true;
}

// Serves waiting rows before fetching another, which keeps the result order. The caller owns the
// returned row, and taken_ - 1 is its zero-based number.
EvCell* EvQueryData::takeRowLocked() {
  if ((waiting_ == nullptr || waiting_->empty()) && !fetchOneLocked()) return nullptr;
  EvCell* row = waiting_->front();
  waiting_->pop_front();
  ++taken_;
  return row;
}

EvQueryListElement* EvQueryData::elementLocked(EvCell* row) {
  try {
    return new EvQueryListElement(this, taken_ - 1, row);
  } catch (...) {
    EvCell::releaseAndFree(row);
    throw;
  }
}

EvQueryListElement* EvQueryData::newFirstElement() {
  const std::lock_guard<std::mutex> lock(record_->mutex());
  EvCell* row = takeRowLocked();
  return row != nullptr ? elementLocked(row) : nullptr;
}

// Rows are handed out in order, so the element still without a tail is the last one made, and the
// next row belongs behind it. At the end tail_ stays null.
EvQueryListElement* EvQueryData::nextElement(EvQueryListElement& element) {
  const std::lock_guard<std::mutex> lock(record_->mutex());
  // Another thread may have made it while this one waited.
  if (EvQueryListElement* made = element.tail_.load(std::memory_order_acquire)) return made;
  EvCell* row = takeRowLocked();
  if (row == nullptr) return nullptr;
  EvQueryListElement* made = elementLocked(row);
  // This reference belongs to the predecessor's tail_. The release store pairs with the acquire
  // load in next(), so a thread reading without the lock sees a finished element.
  made->addReference();
  element.tail_.store(made, std::memory_order_release);
  return made;
}

// count is a total from the first row, not an increment: with 5 rows fetched, a count of 8 fetches
// at most 3 more.
void EvQueryData::fetchUpTo(uint64_t count) {
  const std::lock_guard<std::mutex> lock(record_->mutex());
  while (fetched_ < count && fetchOneLocked()) {
  }
}

EvCell* EvQueryData::makeTypedRow(const std::vector<const kvu::kvuStdString*>& values) {
  const RecordNames& names = recordNamesLocked();
  EvCell* row =
      cellOf([&](void* storage) { return new (storage) EvDynamicRecordCell_v2(static_cast<uint16_t>(columnCount_ + 1), names); });
  auto& record = static_cast<EvDynamicRecordCell_v2&>(*row);
  try {
    // A fetch that delivers fewer values than there are columns leaves the remaining ones absent
    // rather than failing.
    for (uint32_t j = 0; j < columnCount_; ++j)
      makeTypedElement(record.element(j), columnTypes_[j], j < values.size() ? values[j] : nullptr);
    new (&record.element(columnCount_)) EvIntegerCell(static_cast<int64_t>(fetched_) + 1);
  } catch (...) {
    EvCell::releaseAndFree(row);
    throw;
  }
  return row;
}

// Every value is stored as text here, the counter included. All rows share the one array of column
// names, and only the values are new.
EvCell* EvQueryData::makeUntypedRow(const std::vector<const kvu::kvuStdString*>& values) {
  EvArrayFilling cells(EvArrayCellData_Cell::create(int64_t{columnCount_} + 1));
  for (uint32_t j = 0; j < columnCount_; ++j) {
    new (&cells.nextCell()) EvStringCell(columnText(j < values.size() ? values[j] : nullptr));
    cells.filledOne();
  }
  new (&cells.nextCell()) EvStringCell(std::string_view(std::to_string(uint64_t{fetched_} + 1)));
  cells.filledOne();
  EvArrayCellData_Cell* rowValues = cells.done();
  EvMapCellData* map;
  try {
    map = new EvMapCellData(columnNames_, rowValues);
  } catch (...) {
    // No map took the values, so this pair destroys them.
    rowValues->addReference();
    rowValues->releaseReference();
    throw;
  }
  return cellOf([map](void* storage) { return new (storage) EvQueryRowCell(map); });
}

// Builds the names once and then returns the same table. Column k must get index k, since typed
// rows are filled by position; an index below k means the name was already present.
const RecordNames& EvQueryData::recordNamesLocked() {
  if (!recordNames_->empty() || columnNames_ == nullptr) return recordNames_;
  RecordNames names = std::make_shared<utilRecordNames>();
  for (uint32_t k = 0; k < columnCount_; ++k) {
    const kvu::kvuStdString name(static_cast<EvStringCell&>(columnNames_->element(k)).text());
    int16_t index = addRecordName(names, name);
    // A repeated name takes the first free suffix from 2 (A, A_2, A_3), as
    // the drivers name the columns of a query's type.
    for (int j = 2; index < static_cast<int16_t>(k); ++j)
      index = addRecordName(names, name + ("_" + std::to_string(j)).c_str());
  }
  // The counter must land behind the last column. With the columns id and counter, "counter"
  // answers 1, which is below 2, so "counter_1" is added at index 2.
  int16_t index = addRecordName(names, "counter");
  for (int j = 1; index < static_cast<int16_t>(columnCount_); ++j)
    index = addRecordName(names, ("counter_" + std::to_string(j)).c_str());
  recordNames_ = std::move(names);
  return recordNames_;
}

RecordNames EvQueryData::recordNames() {
  const std::lock_guard<std::mutex> lock(record_->mutex());
  return recordNamesLocked();
}

// The limit doubles (1000, 2000, 4000), and the mutex is free between batches so that other
// threads can proceed. Rows not yet taken stay in memory.
void EvQueryData::fetchAll() {
  for (uint64_t step = 1000; state() != kFinished; step *= 2) fetchUpTo(step);
}

// ---- EvQueryListElement ----

EvQueryListElement::EvQueryListElement(EvQueryData* data, uint32_t row, EvCell* value) noexcept
    : EvListElement(true), data_(data), value_(value), row_(row) {
  data->addReference();
}

// A tail element holds its own reference to the data, so dropping this one cannot destroy the data
// under it.
EvQueryListElement::~EvQueryListElement() {
  EvCell::releaseAndFree(value_);
  data_->releaseReference();
  if (tail_.load(std::memory_order_relaxed) != nullptr) releaseTail(this);
}

EvListElement* EvQueryListElement::next() {
  if (EvQueryListElement* cached = tail_.load(std::memory_order_acquire)) return cached;
  return data_->nextElement(*this);
}

// Reads the whole remaining result. Row numbers start at zero, so element 3 of 10 rows answers 7,
// itself included.
uint64_t EvQueryListElement::length() {
  data_->fetchAll();
  return data_->fetchedRows() - row_;
}

bool EvQueryListElement::isEmpty() { return false; }

// Fetches no further than needed, but counts what is already there: at row 3 with n = 2, it
// answers 2 when 5 rows are fetched and 7 when 10 are.
uint64_t EvQueryListElement::lengthUpTo(uint64_t n) {
  if (n > 0) data_->fetchUpTo(uint64_t{row_} + n);
  return data_->fetchedRows() - row_;
}

// out needs room for the entire rest of the list. done counts completed copies only, so a failure
// releases exactly those, last first.
void EvQueryListElement::copyElementsTo(EvCell* out) {
  std::size_t done = 0;
  try {
    for (EvListCursor c = cursor(); !c.atEnd(); c.next(), ++done) EvCell::rawCopy(out + done, *c.value())->afterCopy();
  } catch (...) {
    while (done > 0) out[--done].release();
    throw;
  }
}

// Clearing the tail keeps the destructor from releasing it. The caller must have taken the tail
// over before, or its reference is lost.
void EvQueryListElement::destroyWithoutTail() {
  tail_.store(nullptr, std::memory_order_relaxed);
  delete this;
}

}  // namespace FENU_Evaluator
