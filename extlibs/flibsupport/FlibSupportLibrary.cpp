// libfFlibSupport ("FlibSupport"): CSV files as arrays of rows, each row an
// array of its fields' texts: all rows, the rows a predicate of the program
// accepts, or a range of rows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "extlibs/flibsupport/CsvReader.h"
#include "fenucore/libExternBase/CallbackWrapper.h"
#include "fenucore/libExternBase/LibraryImplementation.h"

namespace {

using namespace FENU_ExternLib;
using FlibSupport::CsvFormat;
using FlibSupport::CsvReader;
using kvu::kvuStdString;

using Fields = std::vector<std::string_view>;
using Row = fArrayOfPrimitiveValues<kvuStdString>;
using Rows = ArrayOf<ArrayOf<kvuStdString>>;
using RowPredicate = std::function<bool(Row)>;

// A value a host operation made for the library, released unless moved on.
struct ReleaseValue {
  void operator()(EvCell* value) const noexcept { parentContext().releaseValue(value); }
};
using HostValue = std::unique_ptr<EvCell, ReleaseValue>;

EvCell* placeOf(void* elements, std::size_t k) {
  return reinterpret_cast<EvCell*>(static_cast<std::byte*>(elements) + 16 * k);
}

void* elementsOf(EvCell* array) { return parentContext().arrayElements(array, nullptr, nullptr); }

// The array of the row's fields. An empty field goes as a null text: a
// length of 0 with a text would mean "up to its NUL".
HostValue makeRow(const Fields& fields) {
  const ParentContext& host = parentContext();
  HostValue row(host.makeArray(fields.size()));
  void* elements = elementsOf(row.get());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string_view field = fields[k];
    host.makeString(placeOf(elements, k), field.empty() ? nullptr : field.data(), field.size());
  }
  return row;
}

// The rows in order in one new array.
Rows arrayOf(std::vector<HostValue>& rows) {
  HostValue array(parentContext().makeArray(rows.size()));
  void* elements = elementsOf(array.get());
  for (std::size_t k = 0; k < rows.size(); ++k) moveToResult(placeOf(elements, k), rows[k].release());
  rows.clear();
  return {array.release()};
}

CsvReader openReader(const kvuStdString& fileName, const kvuStdString& delimiter, bool hasHeader, bool trim,
                     const kvuStdString& quote) {
  return CsvReader(fileName.str(), CsvFormat::fromArguments(delimiter.view(), hasHeader, trim, quote.view()));
}

// The rows counted on a first pass size the array; the second pass, on the
// same open file, must find exactly as many.
Rows csvParseFile(kvuStdString fileName, kvuStdString delimiter, bool hasHeader, bool trim, kvuStdString quote) {
  CsvReader reader = openReader(fileName, delimiter, hasHeader, trim, quote);
  std::size_t count = 0;
  while (reader.next() != nullptr) ++count;
  reader.rewind();
  auto changed = [&] {
    return std::runtime_error("CSV file changed during parsing: file='" + reader.fileName() + "'");
  };
  HostValue array(parentContext().makeArray(count));
  void* elements = elementsOf(array.get());
  std::size_t k = 0;
  while (const Fields* fields = reader.next()) {
    if (k == count) throw changed();
    moveToResult(placeOf(elements, k++), makeRow(*fields).release());
  }
  if (k != count) throw changed();
  return {array.release()};
}

Rows csvParseFile_filter(kvuStdString fileName, RowPredicate predicate, kvuStdString delimiter, bool hasHeader,
                         bool trim, kvuStdString quote) {
  CsvReader reader = openReader(fileName, delimiter, hasHeader, trim, quote);
  std::vector<HostValue> kept;
  while (const Fields* fields = reader.next()) {
    HostValue row = makeRow(*fields);
    if (predicate(Row{row.get()})) kept.push_back(std::move(row));
  }
  return arrayOf(kept);
}

// Rows posBegin <= i < posEnd; reading stops after the last of them.
Rows csvParseFile_segment(kvuStdString fileName, int64_t posBegin, int64_t posEnd, kvuStdString delimiter,
                          bool hasHeader, bool trim, kvuStdString quote) {
  CsvReader reader = openReader(fileName, delimiter, hasHeader, trim, quote);
  std::vector<HostValue> taken;
  if (posBegin >= 0) {
    for (int64_t i = 0; i < posEnd; ++i) {
      const Fields* fields = reader.next();
      if (fields == nullptr) break;
      if (i >= posBegin) taken.push_back(makeRow(*fields));
    }
  }
  return arrayOf(taken);
}

}  // namespace

void LibraryImplementation::DeinitLibrary() {}

void LibraryImplementation::InitLibrary() {
  *this << "FlibSupport" << VersionNumber(0, 6, 12, nullptr)
        << REG_LIB_FN("csvParseFile", csvParseFile, "Parses a CSV file. Returns the array of rows.")
        << REG_LIB_FN("csvParseFile_filter", csvParseFile_filter,
                      "Parses a CSV file. Returns the array of rows that satisfy the given predicate.")
        << REG_LIB_FN("csvParseFile_segment", csvParseFile_segment,
                      "Parses a CSV file rows [posBegin, posEnd). Returns the array of rows.");
}
