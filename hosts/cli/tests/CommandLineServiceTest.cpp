/*
 * Drives a CommandLineService through its sessions, program contexts and jobs. The fixture builds
 * the service from one parsed record, and context() makes a program context from a new session and
 * a configuration whose coutFileName picks where output goes. Tests then write to files, read from
 * a redirected standard input, switch the current context and run a job. Jobs are stopped and the
 * service is released before the scratch directory is torn down. A separate test covers the
 * terminal checks and the shell command line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "fenucore/util/Exception.h"
#include "fenucore/util/tests/ScratchDirectory.h"
#include "hosts/cli/CommandLineService.h"
#include "hosts/cli/Console.h"
#include "hosts/cli/tests/OptionsFixture.h"

namespace {

using FENU_Command_Line::CommandLineOptions;
using FENU_Command_Line::CommandLineProgramContext;
using FENU_Command_Line::CommandLineService;
using FENU_Command_Line::CommandLineSession;

// A command-line service over the options of "clfenu prog.fenu", in a
// scratch directory.
class CommandLineServiceTest : public fenu_test::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    service = std::make_shared<CommandLineService>(options, options.evaluatorOptions());
  }
  void TearDown() override {
    service->stopJobs();
    service.reset();
    ScratchDirectory::TearDown();
  }

  // An empty session id gives a new session on each call. The static cast is unchecked and relies
  // on this service creating contexts of the command-line type. An empty output file leaves
  // outputStream() null.
  std::shared_ptr<CommandLineProgramContext> context(const std::string& outputFile) {
    FENU_Evaluator::ProgramConfiguration configuration = options.programConfiguration();
    configuration.coutFileName = outputFile.c_str();
    return std::static_pointer_cast<CommandLineProgramContext>(
        service->createProgramContext(service->getSession(""), configuration));
  }

  static std::string fileText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  CommandLineOptions options = fenu_test::parseOptions({"prog.fenu", "a", "b"});
  std::shared_ptr<CommandLineService> service;
};

TEST_F(CommandLineServiceTest, ProgramContextCarriesTheArgumentsAndTheExitCode) {
  auto program = context("");
  ASSERT_EQ(program->arguments().size(), 3u);
  EXPECT_EQ(program->arguments()[0].str(), "prog.fenu");
  EXPECT_EQ(program->arguments()[2].str(), "b");
  EXPECT_EQ(program->outputStream(), nullptr);
  EXPECT_EQ(&program->commandLineService(), service.get());
  EXPECT_EQ(*program->commandLineSession().lastCommandStatus(), 0);
  // A flag of its own, so that an explicit exit code of 0 differs from none.
  EXPECT_FALSE(program->exitCodeSet);
  program->setExitCode(3);
  EXPECT_TRUE(program->exitCodeSet);
  EXPECT_EQ(program->exitCode, 3);
}

TEST_F(CommandLineServiceTest, OutputGoesToTheNamedFileOrNowhere) {
  {
    auto program = context(path("out.txt"));
    ASSERT_NE(program->outputStream(), nullptr);
    program->print("first ");
    program->print("second");
    EXPECT_EQ(fileText(path("out.txt")), "first second");  // flushed after each text
  }
  // A second run truncates the file.
  context(path("out.txt"))->print("again");
  EXPECT_EQ(fileText(path("out.txt")), "again");

  auto discarded = context("*null*");
  ASSERT_NE(discarded->outputStream(), nullptr);
  discarded->print("gone");
  EXPECT_TRUE(discarded->outputStream()->good());

  // Only the exact name discards: any other form is a file of that name.
  std::filesystem::current_path(dir_);
  // The name is relative, so the file lands in the scratch directory only because the current path
  // was changed first.
  context("*NULL*")->print("kept");
  EXPECT_EQ(fileText(path("*NULL*")), "kept");
}

TEST_F(CommandLineServiceTest, AnOutputFileThatCannotBeOpenedFailsTheRun) {
  const std::string file = path("missing/out.txt");
  try {
    // The file is opened while the context is created, so the exception comes before anything is
    // printed. The directory "missing" does not exist, hence the system's reason in the text.
    context(file);
    FAIL() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open output file '" + file + "': No such file or directory");
  }
}

TEST_F(CommandLineServiceTest, ConsoleReadsTakeWordsAndLinesFromStandardInput) {
  std::istringstream input("  hello world\nsecond line\r\nlast");
  std::ostringstream prompts;
  // Both replacement buffers belong to local objects, so the standard streams must get their own
  // back before these objects end.
  std::streambuf* oldIn = std::cin.rdbuf(input.rdbuf());
  std::streambuf* oldOut = std::cout.rdbuf(prompts.rdbuf());
  auto program = context("");
  CommandLineSession& session = program->commandLineSession();
  // readWord skips the blanks before "hello" and stops right behind it, so the next readLine
  // returns the rest of that line, " world". Line ends are dropped, \r\n included. At the end of
  // input the result is empty, but the prompt is still written.
  const std::string word = session.readWord("Name? ").str();
  const std::string restOfLine = session.readLine("").str();
  const std::string line = session.readLine("Line? ").str();
  const std::string last = session.readWord("").str();
  const std::string afterEnd = session.readLine("End? ").str();
  std::cin.rdbuf(oldIn);
  std::cout.rdbuf(oldOut);
  EXPECT_EQ(word, "hello");
  EXPECT_EQ(restOfLine, " world");
  EXPECT_EQ(line, "second line");
  EXPECT_EQ(last, "last");
  EXPECT_EQ(afterEnd, "");
  EXPECT_EQ(prompts.str(), "Name? Line? End? ");
}

TEST_F(CommandLineServiceTest, CurrentContextIsTheActiveCommandLineOne) {
  EXPECT_EQ(CommandLineProgramContext::current(), nullptr);
  EXPECT_EQ(CommandLineService::current(), nullptr);
  auto program = context("");
  program->activate();
  EXPECT_EQ(CommandLineProgramContext::current(), program.get());
  EXPECT_EQ(CommandLineService::current(), service.get());
  program->deactivate();
  EXPECT_EQ(CommandLineProgramContext::current(), nullptr);
}

TEST_F(CommandLineServiceTest, SessionsLeaveTheTableWhenRemoved) {
  auto first = service->getSession("");
  auto second = service->getSession("");
  EXPECT_EQ(service->sessionCount(), 2u);
  EXPECT_TRUE(service->removeSession(first->sessionId()));
  EXPECT_FALSE(service->removeSession(first->sessionId()));
  EXPECT_EQ(service->sessionCount(), 1u);
  EXPECT_EQ(service->getSession(second->sessionId()), second);
}

// A job that notes the thread it ran on.
struct ThreadNotingJob : kvu::JobProcessingQueue::Job {
  void run() override {
    thread = std::this_thread::get_id();
    asWorker = kvu::JobProcessingQueue::onWorkerThread();
  }
  std::thread::id thread;
  bool asWorker = false;
};

TEST_F(CommandLineServiceTest, ThreadedRunJobRunsInPlaceAsAWorker) {
  auto job = std::make_shared<ThreadNotingJob>();
  // Runs the job on the calling thread and returns when it is done, so its fields can be read
  // without a lock. During run() the thread counts as a worker, afterwards no longer. The queue's
  // workers are bypassed: none is started and the finished count stays 0.
  service->runJob(job);
  EXPECT_EQ(job->thread, std::this_thread::get_id());
  EXPECT_TRUE(job->asWorker);
  EXPECT_FALSE(kvu::JobProcessingQueue::onWorkerThread());
  const kvu::JobProcessingQueue::Counts counts = service->requestQueue().counts();
  EXPECT_EQ(counts.workers, 0u);
  EXPECT_EQ(counts.finished, 0u);
  EXPECT_NO_THROW(job->rethrowFailure());
  service->stopJobs();
  // After stopJobs() a new job is refused with an exception. TearDown calls stopJobs() once more,
  // so a second call has to be harmless.
  EXPECT_THROW(service->runJob(std::make_shared<ThreadNotingJob>()), kvu::Exception);
}

TEST(Console, TerminalTestsKnowOnlyTheStandardStreams) {
  std::ostringstream text;
  const bool saved = FENU_Command_Line::virtualTerminalEnabled;
  // Switched on so that a false answer below comes from the stream and not from this global, which
  // is put back afterwards.
  FENU_Command_Line::virtualTerminalEnabled = true;
  EXPECT_FALSE(FENU_Command_Line::isTerminalStream(text));
  EXPECT_FALSE(FENU_Command_Line::colourCodesAllowed(text));
  EXPECT_EQ(FENU_Command_Line::colourCodesAllowed(std::cerr), isatty(2) == 1);
  FENU_Command_Line::virtualTerminalEnabled = saved;
  // The command stays one argument, so the shell itself handles the quotes.
  EXPECT_EQ(FENU_Command_Line::shellCommandLine("echo 'a b'"),
            (std::vector<std::string>{"/bin/sh", "-c", "echo 'a b'"}));
}

}  // namespace
