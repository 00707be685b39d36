// ctest: release -- predicates inside deep evaluations, which the optimised build must keep too
// libfFlibSupport through the host: programs that call it, run by the test
// host with the real built-in libraries. A file that changes between the
// passes of csvParseFile, and predicates that nest inside deep evaluations.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/interpreter/tests/support/BoundModule.h"
#include "fenucore/interpreter/tests/support/TestHost.h"
#include "fenucore/util/tests/ScratchDirectory.h"

#ifdef __SANITIZE_ADDRESS__
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The probe module, loaded as the host loads it (the host's later load
// finds the same module).
const fenu_test::BoundModule& csvProbeModule() {
  static const fenu_test::BoundModule* module = new fenu_test::BoundModule("libfFlibSupport", FENU_FLIBSUPPORT_PROBE_DIR);
  return *module;
}

void setCsvPassHook(void (*hook)(const char*)) {
  csvProbeModule().symbol<void (*)(void (*)(const char*))>("setCsvPassHook")(hook);
}

class FlibSupportThroughHost : public fenu_test::ScratchDirectory {
 protected:
  // The program's value, or "error: " and the job's messages.
  std::string run(fenu_test::TestHost& host, const std::string& program) {
    auto job = host.runText("import csv = extern 'FlibSupport';\n" + program);
    return job->succeeded() ? job->output.content.str() : "error: " + job->messageText.str();
  }
  std::string run(const std::string& program) {
    fenu_test::TestHost host(dir_, FENU_FLIBSUPPORT_PROBE_DIR);
    return run(host, program);
  }
  std::string quoted(const std::string& file) { return "\"" + file + "\""; }
};

// The table in order, its signatures derived from the entries' C++ types.
TEST(FlibSupportRecord, NamesVersionAndDerivedSignatures) {
  const FENU_ExternLib::LibraryDataRecord& record = *csvProbeModule().libraryData();
  EXPECT_STREQ(record.name, "FlibSupport");
  EXPECT_EQ(record.libraryVersion.fullText, "0.6.12");
  EXPECT_EQ(record.libraryVersion.tweak, "");
  const char* const expected[][2] = {
      {"csvParseFile", "( String * String * Bool * Bool * String -> Array[Array[String]] )"},
      {"csvParseFile_filter",
       "( String * ( Array[String] -> Bool ) * String * Bool * Bool * String -> Array[Array[String]] )"},
      {"csvParseFile_segment", "( String * Int * Int * String * Bool * Bool * String -> Array[Array[String]] )"},
      {"_libData_", nullptr},
  };
  ASSERT_EQ(record.functionCount, int64_t(std::size(expected)));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_STREQ(record.functions[i].name, expected[i][0]);
    if (expected[i][1] != nullptr) {
      EXPECT_STREQ(record.functions[i].signature, expected[i][1]);
    }
  }
}

// The bytes the process's heap holds now (the cell pools' zones included).
std::size_t heapBytesInUse() {
#ifdef __SANITIZE_ADDRESS__
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

std::string csvReplacement;
void replaceCsvFile(const char* name) { std::ofstream(name, std::ios::binary | std::ios::trunc) << csvReplacement; }

// More rows or fewer on the second pass: the call fails.
TEST_F(FlibSupportThroughHost, AFileChangedBetweenThePassesFails) {
  const std::string file = path("t.csv");
  for (const char* replacement : {"a\nb\nc\nd\n", "a\n", "a\nb\nc\n"}) {
    writeFile("t.csv", "a\nb\nc\n");
    csvReplacement = replacement;
    setCsvPassHook(&replaceCsvFile);
    const std::string result = run("csv::csvParseFile(" + quoted(file) + ", \",\", false, false, \"\")");
    setCsvPassHook(nullptr);
    if (csvReplacement == "a\nb\nc\n")
      EXPECT_EQ(result, "[# [# 'a' #], [# 'b' #], [# 'c' #] #]") << "the same rows again";
    else
      EXPECT_NE(result.find("CSV file changed during parsing: file='" + file + "'"), std::string::npos)
          << replacement << ": " << result;
  }
}

// A file of 20,000 rows that has one more on the second pass: the array and
// the rows made go back before the error reaches the program. (Pool cells
// kept by mistake stay reachable through their zones, so the leak checker
// cannot see them; the heap's growth shows them.)
TEST_F(FlibSupportThroughHost, AFileGrownBetweenThePassesGivesBackWhatItMade) {
  std::string rows;
  for (int i = 0; i < 20000; ++i) rows += "made,row\n";
  csvReplacement = rows + "one,more\n";
  fenu_test::TestHost host(dir_, FENU_FLIBSUPPORT_PROBE_DIR);
  const std::string program = "csv::csvParseFile(" + quoted(path("g.csv")) + ", \",\", false, false, \"\")";
  std::size_t before = 0;
  // The first run also makes what later runs reuse: the second run is
  // measured against it.
  for (int round = 0; round < 2; ++round) {
    writeFile("g.csv", rows);
    if (round == 1) before = heapBytesInUse();
    setCsvPassHook(&replaceCsvFile);
    const std::string result = run(host, program);
    setCsvPassHook(nullptr);
    EXPECT_NE(result.find("CSV file changed during parsing"), std::string::npos) << result.substr(0, 200);
  }
  EXPECT_LT(static_cast<int64_t>(heapBytesInUse()) - static_cast<int64_t>(before), 200 << 10);
}

// A predicate that fails after 20,000 accepted rows: the rows kept so far
// and the row in hand go back before the error reaches the program (the
// heap's growth shows what stays).
TEST_F(FlibSupportThroughHost, AFailingPredicateGivesBackTheRowsKeptSoFar) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "kept,row\n";
  const std::string file = writeFile("f.csv", text + "boom\n");
  fenu_test::TestHost host(dir_, FENU_FLIBSUPPORT_PROBE_DIR);
  const std::string program = "csv::csvParseFile_filter(" + quoted(file) +
                              ", \\row: row[0] == \"kept\" || 1 / (length(row[0]) - 4) > 0, \",\", false, false, \"\")";
  // The first run also makes what later runs reuse: the second run is
  // measured against it.
  EXPECT_NE(run(host, program).find("Division by zero!"), std::string::npos);
  const std::size_t before = heapBytesInUse();
  EXPECT_NE(run(host, program).find("Division by zero!"), std::string::npos);
  EXPECT_LT(static_cast<int64_t>(heapBytesInUse()) - static_cast<int64_t>(before), 200 << 10);
}

// The predicate recurses deeply inside a deep evaluation on a thread with a
// small native stack: both go on over the extendable stack.
TEST_F(FlibSupportThroughHost, PredicatesNestInsideDeepEvaluations) {
  const std::string file = writeFile("d.csv", "1\n2\n3\n");
  std::string result;
  ASSERT_TRUE(fenu_test::onSmallStackThread([&] {
    fenu_test::TestHost host(dir_, FENU_FLIBSUPPORT_PROBE_DIR);
    result = run(host, "down(3000) where {\n"
                       "  down(n) = if n == 0 then csv::csvParseFile_filter(" + quoted(file) +
                           ", deep, \",\", false, false, \"\") else keep(down(n - 1));\n"
                       "  deep(row) = depth(3000) == 3000 && row[0] != \"2\";\n"
                       "  keep(rows) = rows;\n"
                       "  depth(k) = if k == 0 then 0 else 1 + depth(k - 1);\n"
                       "}");
  }));
  EXPECT_EQ(result, "[# [# '1' #], [# '3' #] #]");
}

}  // namespace
