/*
 * Tests whole clfenu runs and child runs inside this process. The fixture builds a NotingRunner
 * whose jobs record the session id of each program context they open, and points its streams at
 * string buffers that the tests compare. ChildJobTest adds an active parent context, since a child
 * run leaves its status in the parent's session. Runs change the process's current directory and
 * may change its environment, so tests share that state.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fenucore/util/Environment.h"
#include "fenucore/util/IniFile.h"
#include "fenucore/util/MakeSharedProtected.h"
#include "fenucore/util/tests/ScratchDirectory.h"
#include "hosts/cli/CommandLineJob.h"
#include "hosts/cli/CommandLineRunner.h"
#include "hosts/cli/CommandLineService.h"

namespace {

using FENU_Command_Line::CommandLineFenuRunner;
using FENU_Command_Line::CommandLineJob;
using FENU_Command_Line::CommandLineOptions;
using FENU_Command_Line::CommandLineProgramContext;
using FENU_Command_Line::CommandLineService;
using FENU_Command_Line::CommandLineSession;

// A job that notes the session of each run (by id: a freed session's
// address can come again).
class SessionNotingJob : public CommandLineJob {
 public:
  std::shared_ptr<CommandLineProgramContext> openProgramContext() override {
    auto context = CommandLineJob::openProgramContext();
    // The id is copied as text while the context is open, so it can still be compared after the
    // session is gone.
    sessions->push_back(context->session()->sessionId().str());
    return context;
  }
  // Null until createJob sets it, which has to happen before the job opens a context. It points
  // into the runner, so the runner must outlive its jobs.
  std::vector<std::string>* sessions = nullptr;

 protected:
  using CommandLineJob::CommandLineJob;
};

class NotingRunner : public CommandLineFenuRunner {
 public:
  using CommandLineFenuRunner::CommandLineFenuRunner;
  std::shared_ptr<CommandLineJob> createJob(CommandLineService& service, CommandLineOptions* options) override {
    auto job = kvu::make_shared_protected<SessionNotingJob>(service, options);
    job->sessions = &sessions;
    return job;
  }
  std::vector<std::string> sessions;
};

class CommandLineJobTest : public fenu_test::ScratchDirectory {
 protected:
  // Runs clfenu with the arguments in the scratch directory; the streams are
  // captured.
  void run(std::vector<const char*> args) {
    makeRunner(std::move(args));
    runner->run();
  }
  void makeRunner(std::vector<const char*> args) {
    // The parser expects argv[0] to be the program name, so the tests pass only what follows it.
    args.insert(args.begin(), "clfenu");
    // Lets the tests name their programs without a path, as in "p.fenu".
    std::filesystem::current_path(dir_);
    runner = std::make_unique<NotingRunner>(static_cast<int>(args.size()), args.data(), kvu::IniFile());
    runner->outStream = &out;
    runner->errStream = &err;
  }
  std::size_t linesStartingWith(const std::string& prefix) const {
    std::istringstream lines(err.str());
    std::size_t count = 0;
    // rfind with position 0 matches only at the start of the line, so a label in the middle of one
    // is not counted.
    for (std::string line; std::getline(lines, line);) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  // Declared before the runner, so they are destroyed after it and its stream pointers stay valid.
  // They are not emptied between runs: a second run in the same test adds to the text of the
  // first.
  std::ostringstream out, err;
  std::unique_ptr<NotingRunner> runner;
};

TEST_F(CommandLineJobTest, ThreadedEveryRunHasItsOwnSessionAndLeavesNoneBehind) {
  writeFile("p.fenu", "42");
  run({"-repeat:2", "p.fenu"});
  EXPECT_FALSE(runner->failed()) << err.str();
  EXPECT_EQ(out.str(), "42\n42\n");
  ASSERT_EQ(runner->sessions.size(), 2u);
  EXPECT_NE(runner->sessions[0], runner->sessions[1]);
  // The sessions were opened during the runs, so a count of 0 shows that each was removed again.
  EXPECT_EQ(runner->service->sessionCount(), 0u);
}

TEST_F(CommandLineJobTest, TimerGivesSevenLinesPerRunAndAveragesOfRepeatedRuns) {
  writeFile("p.fenu", "1");
  run({"-timer", "-repeat:3", "p.fenu"});
  EXPECT_EQ(out.str(), "1\n1\n1\n");
  for (const char* label : {"*** Total time:      ", "***    Processing:   ", "***    Load:         ",
                            "***    Build:        ", "***    Job handling: ", "***    Evaluation:   ",
                            "***    CPU time:     "})
    EXPECT_EQ(linesStartingWith(label), 3u) << label;
  EXPECT_EQ(linesStartingWith("*** Avg. time:      "), 1u);
  EXPECT_EQ(linesStartingWith("*** Avg. CPU usage: "), 1u);
  // Three runs with seven lines each make 21, and the two average lines bring it to 23; any
  // additional "***" line would fail here.
  EXPECT_EQ(linesStartingWith("***"), 23u) << err.str();
}

TEST_F(CommandLineJobTest, TimerOfOneRunHasNoAverages) {
  writeFile("p.fenu", "1");
  run({"-timer", "p.fenu"});
  EXPECT_EQ(linesStartingWith("***"), 7u) << err.str();
}

TEST_F(CommandLineJobTest, EnvironmentOptionsAreSetBeforeTheRun) {
  writeFile("p.fenu", "1");
  // The variable must be unset at first, or the check after the run would prove nothing.
  ASSERT_EQ(kvu::getEnv("FENU_RUNNER_TEST"), "");
  run({"-env:FENU_RUNNER_TEST=set by -env", "p.fenu"});
  EXPECT_EQ(kvu::getEnv("FENU_RUNNER_TEST"), "set by -env");
  // The environment belongs to the whole process, so the variable would otherwise reach later
  // tests.
  unsetenv("FENU_RUNNER_TEST");
}

TEST_F(CommandLineJobTest, FailedLoadsReportTheLoaderMessages) {
  writeFile("bad.fenu", "1 +");
  run({"bad.fenu"});
  EXPECT_TRUE(runner->failed());
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("*** ERROR:\n", 0), 0u) << err.str();

  // err still holds the messages of the first run, so only the failure itself is checked here.
  run({"missing.fenu"});
  EXPECT_TRUE(runner->failed());
}

TEST_F(CommandLineJobTest, AnOutputFileThatCannotBeOpenedFailsWithTheReason) {
  writeFile("p.fenu", "1");
  std::filesystem::current_path(dir_);
  const char* args[] = {"clfenu", "p.fenu"};
  NotingRunner failing(2, args, kvu::IniFile());
  failing.outStream = &out;
  failing.errStream = &err;
  // Set on the finished options, so the failure comes from opening the file during the run and not
  // from parsing the arguments.
  failing.options.outputFileName = path("missing/out.txt").c_str();
  failing.run();
  EXPECT_TRUE(failing.failed());
  EXPECT_NE(err.str().find("Cannot open output file '" + path("missing/out.txt") + "': No such file or directory"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(failing.service->sessionCount(), 0u);
}

// Child runs on the calling thread, inside a program context of the parent.
class ChildJobTest : public CommandLineJobTest {
 protected:
  // The runner only supplies the service and options here; its own run is never started. The
  // parent context is activated on the test's thread, where the children then run.
  void SetUp() override {
    CommandLineJobTest::SetUp();
    std::filesystem::current_path(dir_);
    writeFile("p.fenu", "7");
    makeRunner({"p.fenu"});
    parent = std::static_pointer_cast<CommandLineProgramContext>(runner->service->createProgramContext(
        runner->service->getSession(""), runner->options.programConfiguration()));
    parent->activate();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the context is deactivated while still held, then released, and
    // only then are the service's jobs stopped.
    parent->deactivate();
    parent.reset();
    runner->service->stopJobs();
    CommandLineJobTest::TearDown();
  }
  std::string child(const std::string& program, const std::string& outputFile = "") {
    // Starting from a copy of the runner's options, a child differs from the parent only in its
    // program and output file.
    auto* options = new CommandLineOptions(runner->options);
    options->programFile = program;
    options->outputFileName = outputFile.c_str();
    return FENU_Command_Line::runChildCommandLineJob(*runner->service, options).str();
  }
  int32_t status() const { return *parent->commandLineSession().lastCommandStatus(); }

  std::shared_ptr<CommandLineProgramContext> parent;
};

TEST_F(ChildJobTest, AChildReturnsItsResultOrItsMessagesWithTheStatus) {
  EXPECT_EQ(child("p.fenu"), "7");
  EXPECT_EQ(status(), 0);

  writeFile("bad.fenu", "1 +");
  const std::string messages = child("bad.fenu");
  EXPECT_NE(messages.find("Loading"), std::string::npos) << messages;
  EXPECT_EQ(status(), 1);

  // Repeating the good run after the failed one shows that each child overwrites the status, so a
  // 1 does not stick.
  EXPECT_EQ(child("p.fenu"), "7");
  EXPECT_EQ(status(), 0);

  // A step that throws fails the child with its reason.
  const std::string reason = child("p.fenu", path("missing/out.txt"));
  EXPECT_NE(reason.find("Cannot open output file"), std::string::npos) << reason;
  EXPECT_EQ(status(), 1);
}

}  // namespace
