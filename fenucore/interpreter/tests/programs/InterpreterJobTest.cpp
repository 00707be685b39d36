// The interpreter job end to end: programs from files and text through the
// test host, with the phases the options ask for, the output texts, the
// failures and their messages.
#include "fenucore/interpreter/InterpreterJob.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/interpreter/InterpreterModuleLoader.h"
#include "fenucore/interpreter/tests/support/TestHost.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/util/tests/ScratchDirectory.h"

namespace {

using FENU_Interpreter::InterpreterJob;
using FENU_Interpreter::InterpreterJobOptions;
using JobPointer = std::shared_ptr<InterpreterJob>;

class InterpreterJobRun : public fenu_test::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    host_ = std::make_unique<fenu_test::TestHost>(dir_, FENU_EXTENSION_DIR);
  }
  void TearDown() override {
    host_.reset();
    ScratchDirectory::TearDown();
  }

  fenu_test::TestHost& host() { return *host_; }
  std::string output(const JobPointer& job) { return job->output.content.str(); }
  std::string messages(const JobPointer& job) { return job->messageText.str(); }

  std::unique_ptr<fenu_test::TestHost> host_;
};

InterpreterJobOptions withOptions(const std::function<void(InterpreterJobOptions&)>& set) {
  InterpreterJobOptions options;
  set(options);
  return options;
}

// A plain run reads, builds, evaluates and outputs the value's text: a
// String as it is, any other value (strings inside it too) as a literal.
TEST_F(InterpreterJobRun, PlainRunsGiveTheValueText) {
  struct Case {
    const char* program;
    const char* output;
  };
  const Case cases[] = {
      {"\"a\"", "a"},
      {"f(\"a\") where { f(x) = x; }", "a"},
      {"[\"a\", \"b\"]", "['a', 'b']"},
      {"{# \"a\", 1 #}", "{# 'a', 1 #}"},
      {"g where { g = {a: \"x\"}; }", "{ a: 'x' }"},
  };
  for (const Case& c : cases) {
    JobPointer job = host().runText(c.program);
    EXPECT_EQ(job->requestedPhases, 0x1u | 0x10u | 0x10000u | 0x100000u | 0x1000000u) << c.program;
    EXPECT_TRUE(job->succeeded()) << c.program << ": " << messages(job);
    EXPECT_EQ(output(job), c.output) << c.program;
  }
}

// keepResult adds the detach phase; the result stays the job's.
TEST_F(InterpreterJobRun, KeepResultDetaches) {
  JobPointer job = host().runText("42", withOptions([](InterpreterJobOptions& o) { o.keepResult = true; }));
  EXPECT_NE(job->requestedPhases & FENU_Interpreter::kPhaseDetachResult, 0u);
  EXPECT_TRUE(job->succeeded()) << messages(job);
  ASSERT_NE(job->evaluation.result, nullptr);
  EXPECT_EQ(job->evaluation.result->asInt(), 42);
}

// A check reads and builds; nothing is evaluated, the output is empty.
TEST_F(InterpreterJobRun, CheckBuildsWithoutEvaluating) {
  JobPointer job = host().runText("g where { g = 5; }", withOptions([](InterpreterJobOptions& o) { o.check = true; }));
  EXPECT_EQ(job->requestedPhases, 0x1u | 0x10u | 0x100000u);
  EXPECT_TRUE(job->succeeded()) << messages(job);
  EXPECT_NE(job->programCell, nullptr);
  EXPECT_EQ(job->evaluation.result, nullptr);
  EXPECT_EQ(output(job), "");
}

// Documentation and the graph's source: the documentation keeps its own
// ending, then the separator, then the graph block.
TEST_F(InterpreterJobRun, DocumentationBesideTheGraphSource) {
  host().write("main.fenu", "same(3) where {\n/** The argument. */\nsame(x) = x;\n}");
  JobPointer job = host().runFile("main.fenu", withOptions([](InterpreterJobOptions& o) {
    o.docFormat = "text";
    o.builderSource = true;
  }));
  EXPECT_TRUE(job->succeeded()) << messages(job);
  ASSERT_FALSE(job->documentationText.empty());
  ASSERT_FALSE(job->graphSourceText.empty());
  EXPECT_EQ(job->evaluation.result, nullptr);
  EXPECT_EQ(output(job), job->documentationText.str() + "\n\n" + "\n\n" + "Evaluation graph generated source:\n" +
                             job->graphSourceText.str() + "\n");
}

// With graph information kept, the graph dumps name the definitions their
// cells were built from (without it they show placeholders); the source
// block comes before the tree.
TEST_F(InterpreterJobRun, GraphDumpsNameTheirDefinitions) {
  FENU_Evaluator::EvaluatorOptions keepGraph;
  keepGraph.flags = 0x1000;
  fenu_test::TestHost host(dir_, FENU_EXTENSION_DIR, keepGraph);
  host.write("main.fenu", "same(\"v\") where { same(x) = x; }");
  JobPointer job = host.runFile("main.fenu", withOptions([](InterpreterJobOptions& o) {
    o.builderAeg = true;
    o.builderSource = true;
  }));
  EXPECT_TRUE(job->succeeded()) << messages(job);
  EXPECT_EQ(job->graphSourceText.str().find("???"), std::string::npos) << job->graphSourceText.str();
  EXPECT_NE(job->graphTreeText.str().find(" : String : "), std::string::npos) << job->graphTreeText.str();
  EXPECT_EQ(output(job), "Evaluation graph generated source:\n" + job->graphSourceText.str() + "\n" + "\n\n" +
                             "Abstract evaluation graph (AEG):\n" + job->graphTreeText.str() + "\n");
}

// A failed evaluation fails its phase; nothing is output.
TEST_F(InterpreterJobRun, EvaluationFailure) {
  JobPointer job = host().runText("import ext = extern 'libfTestExt';\next::extFail(3)");
  EXPECT_EQ(job->failedPhase, FENU_Interpreter::kPhaseEvaluate);
  EXPECT_EQ(job->donePhases, 0x1u | 0x10u);
  EXPECT_EQ(output(job), "");
  EXPECT_NE(job->evaluation.errorText.str().find("Extension failure 3!"), std::string::npos);
  EXPECT_NE(messages(job).find("Extension failure 3!"), std::string::npos) << messages(job);
}

// A ".flib" file in a plain run is read as a program module, not as the
// library the tools examine.
TEST_F(InterpreterJobRun, LibraryFileInAPlainRun) {
  host().write("prog.flib", "\"module\"");
  JobPointer job = host().runFile("prog.flib");
  EXPECT_EQ(job->library, nullptr);
  EXPECT_TRUE(job->succeeded()) << messages(job);
  EXPECT_EQ(output(job), "module");
}

// Inline programs that differ only in '/' against '\\' are two programs:
// the second is read, not answered from the first.
TEST_F(InterpreterJobRun, InlineProgramsAreReadEachTime) {
  EXPECT_EQ(output(host().runText("8/2")), "4");
  JobPointer job = host().runText("8\\2");
  EXPECT_EQ(job->failedPhase, 0x1u);
  EXPECT_EQ(output(job), "");
  EXPECT_NE(messages(job).find("Line 1: 8\\2"), std::string::npos) << messages(job);
}

// A program of a library file and an extension library's functions; an
// external object shows its own text.
TEST_F(InterpreterJobRun, LibraryFileAndExtensionLibrary) {
  host().write("util.flib", "library util { pair(a, b) = {# a, b #}; }");
  host().write("main.fenu",
               "import ext = extern 'libfTestExt';\nimport u = \"util.flib\";\n"
               "u::pair(ext::extBracket(\"x\"), ext::extHandle(ext::extAdd(3, 4)))");
  JobPointer job = host().runFile("main.fenu");
  EXPECT_TRUE(job->succeeded()) << messages(job);
  EXPECT_EQ(output(job), "{# '<x>', Handle#7 #}");
}

// Only the syntax tree is described: read, dump, output; nothing built.
TEST_F(InterpreterJobRun, AstDumpAlone) {
  host().write("main.fenu", "f(2) where { f(x) = x + 1; }");
  JobPointer job = host().runFile("main.fenu", withOptions([](InterpreterJobOptions& o) { o.parserAst = true; }));
  EXPECT_EQ(job->requestedPhases, 0x1u | 0x200u | 0x100000u);
  EXPECT_TRUE(job->succeeded()) << messages(job);
  ASSERT_NE(job->program, nullptr);
  EXPECT_EQ(output(job), "Abstract syntax tree (AST):\n" + FENU_Parser::astDescriptionText(*job->program).str() + "\n");
  EXPECT_EQ(job->programCell, nullptr);
  EXPECT_EQ(job->evaluation.result, nullptr);
}

// A failed read ends the run at the read phase with the loader's reasons.
TEST_F(InterpreterJobRun, ReadFailuresStopTheRun) {
  struct Case {
    const char* what;
    const char* text;  // null: no file
    const char* message;
  };
  const Case cases[] = {
      {"missing file", nullptr, "--- Cannot open file: "},
      {"syntax error", "1 +", "Line 1: 1 +"},
      {"unknown name", "nothere + 1", "nothere"},
      {"type error", "1 + true", "Typechecking failed!"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "p" + std::to_string(n++) + ".fenu";
    if (c.text != nullptr) host().write(name, c.text);
    JobPointer job = host().runFile(name);
    EXPECT_EQ(job->failedPhase, 0x1u) << c.what;
    EXPECT_EQ(job->donePhases, 0u) << c.what;
    EXPECT_EQ(output(job), "") << c.what;
    EXPECT_NE(messages(job).find(c.message), std::string::npos) << c.what << ": " << messages(job);
  }
}

// A JIT request for a program with no function to compile builds nothing:
// its phase (after the read for the syntax tree's JIT, after the build for
// the graph's) is done and the program runs as it would without the JIT.
TEST_F(InterpreterJobRun, JitRequestsWithNothingToCompileRunTheProgram) {
  struct Case {
    bool fromAst;
    uint32_t jitPhase;
  };
  for (const Case& c : {Case{true, 0x2u}, Case{false, 0x20u}}) {
    JobPointer job = host().runText("\"a\"", withOptions([&](InterpreterJobOptions& o) {
      o.jit = true;
      (c.fromAst ? o.jitAst : o.jitAeg) = true;
    }));
    EXPECT_EQ(job->failedPhase, 0u) << messages(job);
    EXPECT_EQ(job->donePhases & c.jitPhase, c.jitPhase);
    EXPECT_EQ(output(job), "a");
  }
}

// What a phase throws becomes the job's message, and the phase fails.
class ThrowingJob final : public InterpreterJob {
 public:
  ThrowingJob(FENU_Evaluator::ServiceInterface& service, InterpreterJobOptions* options, std::function<void()> thrower)
      : InterpreterJob(service, "1", options), thrower_(std::move(thrower)) {}
  uint32_t phaseMask() const override { return InterpreterJob::phaseMask() | FENU_Interpreter::kPhaseCustom; }
  bool customPhase() override {
    thrower_();
    return true;
  }

 private:
  std::function<void()> thrower_;
};

TEST_F(InterpreterJobRun, ExceptionsOfAPhase) {
  struct Case {
    std::function<void()> thrower;
    const char* message;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("broken"); }, "Interpreter job processing exception (#112)! broken\n"},
      {[] { throw "plain text"; }, "Interpreter job processing exception (#113)! plain text\n"},
      {[] { throw 42; }, "Unknown interpreter job processing exception (#114)!\n"},
  };
  for (const Case& c : cases) {
    auto* options = new InterpreterJobOptions(withOptions([](InterpreterJobOptions& o) {
      o.sourceIsCode = true;
      o.parserSource = true;
    }));
    JobPointer job = host().run(std::make_shared<ThrowingJob>(host().service(), options, c.thrower));
    EXPECT_EQ(job->failedPhase, FENU_Interpreter::kPhaseCustom) << c.message;
    const std::string text = messages(job);
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::string(c.message).size())), c.message) << text;
    EXPECT_NE(job->donePhases & FENU_Interpreter::kPhaseOutput, 0u);
  }
}

// A ".flib" file examined with a tool documents the library; the tool
// program names the file as a literal, so no quote in the path gets out.
TEST_F(InterpreterJobRun, LibraryFilesAreDocumented) {
  for (const char* name : {"util.flib", "it's.flib", "odd';} x.flib"}) {
    host().write(name, "library util {\n/** Doubles. */\ntwice(x) = x * 2;\n}");
    JobPointer job =
        host().runFile(name, withOptions([](InterpreterJobOptions& o) { o.docFormat = "markdown"; }));
    EXPECT_TRUE(job->succeeded()) << name << ": " << messages(job);
    ASSERT_NE(job->library, nullptr) << name;
    EXPECT_EQ(job->documentationText, FENU_Parser::documentationText(*job->library, "markdown")) << name;
    EXPECT_NE(output(job).find("twice"), std::string::npos) << name << ": " << output(job);
  }
}

// A nested run leaves the loader's module-load states as it found them,
// whether it succeeds, fails to read or throws.
TEST_F(InterpreterJobRun, NestedRunsKeepTheLoadStates) {
  FENU_Interpreter::InterpreterModuleLoader& loader = host().loader().moduleLoader();
  const std::size_t count = loader.loadStateCount();
  FENU_Interpreter::TypeCheckContext* current = &loader.currentLoadState();
  const auto check = [&](JobPointer job, const char* what) {
    job->nested = true;
    host().run(job);
    EXPECT_EQ(loader.loadStateCount(), count) << what;
    EXPECT_EQ(&loader.currentLoadState(), current) << what;
  };
  const auto tool = withOptions([](InterpreterJobOptions& o) { o.parserSource = true; });
  host().write("good.fenu", "1 + 2");
  host().write("bad.fenu", "1 + true");
  check(host().job(kvu::kvuStdString(host().path("good.fenu")), tool), "read");
  check(host().job(kvu::kvuStdString(host().path("bad.fenu")), tool), "failed check");
  check(std::make_shared<ThrowingJob>(host().service(), new InterpreterJobOptions(tool), [] { throw "x"; }),
        "thrown");
}

// Jobs running at once on one service each keep only their own messages.
TEST_F(InterpreterJobRun, MessagesStayWithTheirJobThreaded) {
  host().write("alpha.fenu", "alphaMissing + 1");
  host().write("beta.fenu", "betaMissing + 1");
  std::vector<std::string> failures;
  std::mutex failuresMutex;
  const auto worker = [&](const std::string& file, const std::string& own, const std::string& other) {
    for (int i = 0; i < 20; ++i) {
      JobPointer job = host().runFile(file);
      const std::string text = job->messageText.str();
      if (job->failedPhase != 0x1u || text.find(own) == std::string::npos || text.find(other) != std::string::npos) {
        const std::lock_guard<std::mutex> lock(failuresMutex);
        failures.push_back(file + ": " + text);
      }
    }
  };
  std::thread alpha(worker, "alpha.fenu", "alphaMissing", "betaMissing");
  std::thread beta(worker, "beta.fenu", "betaMissing", "alphaMissing");
  alpha.join();
  beta.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
