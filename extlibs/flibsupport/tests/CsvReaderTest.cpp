// The CSV reader without a host: the grammar as a table of files and their
// rows, each read with the full buffer and with buffers of a few bytes (so
// that every row also crosses refills); rows longer than the buffer, the
// second pass, and read failures.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "extlibs/flibsupport/CsvReader.h"
#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

using FlibSupport::CsvFormat;
using FlibSupport::CsvReader;
using CsvRows = std::vector<std::vector<std::string>>;

// Copies the fields into strings of their own, because the views that next() hands out last only
// until the following call. It leaves the reader after its last row, so a second call finds rows
// only once rewind() has run.
CsvRows readAllRows(CsvReader& reader) {
  CsvRows rows;
  while (const auto* fields = reader.next()) rows.emplace_back(fields->begin(), fields->end());
  return rows;
}

// The base supplies writeFile, path and dir_, through which the tests make and name their files.
class CsvReading : public fenu_test::ScratchDirectory {};

// One failing case doesn't stop the others: EXPECT_EQ records the mismatch and the loops go on.
TEST_F(CsvReading, GrammarTable) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    // A std::string and not a C string, so that a case can hold NUL bytes: "a\0b,\0\n"s keeps its
    // six bytes, where a plain literal would end after the a.
    std::string text;
    // Delimiter and quote are given as whole arguments, not single bytes, so that empty and longer
    // ones go through fromArguments too.
    const char* delimiter;
    bool hasHeader;
    bool trim;
    const char* quote;
    // The data rows expected. An empty list means that the very first next() returns null.
    CsvRows rows;
  };
  // As an example of reading an entry, the field "x"""y in "bytes after the closing quote" opens
  // with a quote, takes x, turns the doubled quote into one, closes at the next quote and appends
  // y, which gives x"y.
  const Case cases[] = {
      {"header and two lines", "h1,h2\na,b\nc,d\n", ",", true, false, "\"", {{"a", "b"}, {"c", "d"}}},
      {"the same without a header", "h1,h2\na,b\nc,d\n", ",", false, false, "\"", {{"h1", "h2"}, {"a", "b"}, {"c", "d"}}},
      {"empty delimiter is a comma", "a,b;c\n", "", false, false, "\"", {{"a", "b;c"}}},
      {"only the delimiter's first byte counts", "a;b,c;x\n", ";x", false, false, "\"", {{"a", "b,c", "x"}}},
      {"quote off keeps quotes as text", "\"a,b\",\"\"\n", ",", false, false, "", {{"\"a", "b\"", "\"\""}}},
      {"trim blank and tab", " \tabc ,\t x y \n", ",", false, true, "\"", {{"abc", "x y"}}},
      {"no trim keeps them", " \tabc ,\n", ",", false, false, "\"", {{" \tabc ", ""}}},
      {"empty file", "", ",", false, false, "\"", {}},
      {"empty file with a header", "", ",", true, false, "\"", {}},
      {"only a header", "h1,h2\n", ",", true, false, "\"", {}},
      {"quoted delimiter and line breaks", "\"a,b\",\"c\nd\r\ne\"\nx\n", ",", false, false, "\"",
       {{"a,b", "c\nd\r\ne"}, {"x"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"\n", ",", false, false, "\"", {{"say \"hi\"", "\""}}},
      {"empty quoted field", "\"\",a\n", ",", false, false, "\"", {{"", "a"}}},
      {"bytes after the closing quote", "\"ab\"cd,\"x\"\"\"y\n", ",", false, false, "\"", {{"abcd", "x\"y"}}},
      {"a quote inside a field is data", "ab\"c,d\"\n", ",", false, false, "\"", {{"ab\"c", "d\""}}},
      {"a quote after blanks without trim is data", " \"a\",b\n", ",", false, false, "\"", {{" \"a\"", "b"}}},
      {"trim around quotes keeps quoted blanks", "  \" a \"  ,\t\"b\"c \n", ",", false, true, "\"", {{" a ", "bc"}}},
      {"another quote byte", "'a,b',c\n", ",", false, false, "'x", {{"a,b", "c"}}},
      {"CRLF and lone CR", "a,b\r\nc\rd\n", ",", false, false, "\"", {{"a", "b"}, {"c"}, {"d"}}},
      {"byte order mark", "\xEF\xBB\xBFh1,h2\n1,2\n", ",", false, false, "\"", {{"h1", "h2"}, {"1", "2"}}},
      {"byte order mark before a header", "\xEF\xBB\xBF\"h\"\n1\n", ",", true, false, "\"", {{"1"}}},
      {"empty lines give no rows", "\n\r\na\n\n\r\rb\n\n", ",", false, false, "\"", {{"a"}, {"b"}}},
      {"ragged rows keep their width", "a,b,c\n1\n1,2,3,4\n", ",", true, false, "\"", {{"1"}, {"1", "2", "3", "4"}}},
      {"unclosed quote runs to the end", "a,\"bc\nd,e\n", ",", false, false, "\"", {{"a", "bc\nd,e\n"}}},
      {"NUL bytes are data", "a\0b,\0\n"s, ",", false, true, "\"", {{"a\0b"s, "\0"s}}},
      {"no final line break", "a,b\nc,d", ",", false, false, "\"", {{"a", "b"}, {"c", "d"}}},
      {"trailing delimiter", "a,\n,\n", ",", false, false, "\"", {{"a", ""}, {"", ""}}},
      {"trailing delimiter at the end", "a,", ",", false, false, "\"", {{"a", ""}}},
      {"closing quote at the end", "\"a\"\"b\"", ",", false, false, "\"", {{"a\"b"}}},
      {"tab delimiter with trim", "a\t \tb\n", "\t", false, true, "\"", {{"a", "", "b"}}},
      {"quote equal to the delimiter is none", "a;b\n", ";", false, false, ";", {{"a", "b"}}},
  };
  for (const Case& c : cases) {
    const std::string file = writeFile("t.csv", c.text);
    const CsvFormat format = CsvFormat::fromArguments(c.delimiter, c.hasHeader, c.trim, c.quote);
    // The full size holds each of these files whole. With 1 or 2 bytes even the row a,b cannot
    // fit, so the buffer has to grow as well as refill. The rows must come out the same for all
    // four sizes.
    for (std::size_t size : {CsvReader::kBufferSize, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      CsvReader reader(file, format, size);
      // The file name is the same for all cases, so the message carries the case and the buffer
      // size to tell failures apart.
      EXPECT_EQ(readAllRows(reader), c.rows) << c.what << ", buffer " << size;
    }
  }
}

// A row longer than the buffer grows it; the rows around it are whole.
TEST_F(CsvReading, RowLongerThanTheBuffer) {
  // 3 * 1048576 + 17 = 3145745 bytes: one refill cannot complete the row, and its length is no
  // multiple of the buffer's.
  const std::string longField(3 * CsvReader::kBufferSize + 17, 'x');
  // The short row in front makes the long one start at byte 4, not at the start of the file, and
  // the row d shows that nothing after it is lost.
  const std::string file = writeFile("long.csv", "a,b\n\"" + longField + "\",c\nd\n");
  CsvReader reader(file, CsvFormat::fromArguments(",", false, false, "\""));
  EXPECT_EQ(readAllRows(reader), (CsvRows{{"a", "b"}, {longField, "c"}, {"d"}}));
  // Only a lower bound: how far the buffer grows beyond the field is left open.
  EXPECT_GE(reader.bufferCapacity(), longField.size());
}

// The second pass reads the same rows again from the same open file, the
// header skipped again, and calls the pass hook first.
TEST_F(CsvReading, RewindReadsAgain) {
  // Static, because a PassHook is a plain function pointer: a lambda converts to one only without
  // captures, and it can use a static without capturing it.
  static std::string hookedName;
  CsvReader::setPassHook([](const char* name) { hookedName = name; });
  const std::string file = writeFile("r.csv", "\xEF\xBB\xBFh\n1\n2\n");
  // The file has 9 bytes and the buffer starts with 3, so the second pass cannot live on what the
  // first left in memory.
  CsvReader reader(file, CsvFormat::fromArguments(",", true, false, "\""), 3);
  const CsvRows first = readAllRows(reader);
  reader.rewind();
  // The hook belongs to the class and not to this reader, so it would stay set for later tests.
  CsvReader::setPassHook(nullptr);
  EXPECT_EQ(first, (CsvRows{{"1"}, {"2"}}));
  EXPECT_EQ(readAllRows(reader), first);
  EXPECT_EQ(hookedName, file);
}

TEST_F(CsvReading, FailuresNameTheFileAndTheReason) {
  const std::string missing = path("missing.csv");
  const CsvFormat format = CsvFormat::fromArguments(",", false, false, "\"");
  try {
    CsvReader reader(missing, format);
    // Reached only if nothing was thrown; without it the test would then pass unnoticed.
    ADD_FAILURE() << "opened a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Reading failed during CSV parsing: file='" + missing + "': No such file or directory");
  }
  try {
    // On Linux a directory can be opened for reading and only the read fails, hence the call of
    // next(). The catch accepts the error from either place.
    CsvReader reader(dir_, format);
    reader.next();
    ADD_FAILURE() << "read a directory";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Reading failed during CSV parsing: file='" + dir_ + "': Is a directory");
  }
}

}  // namespace
