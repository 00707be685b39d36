// Two jobs of one program on two services at once: the registry's program
// mutex lets one build, and the other links the module it loaded. The
// compiler is a wrapper in tools-path that counts its runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <barrier>
#include <fstream>
#include <string>
#include <thread>

#include "fenucore/interpreter/JitCompiler.h"
#include "fenucore/interpreter/tests/support/ProgramBuildFixture.h"
#include "fenucore/jit/AstJitExpressionVisitor.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/NameDefinitions.h"

namespace {

class JitDriver : public fenu_test::ProgramBuildFixture {};

TEST_F(JitDriver, ThreadedTwoJobsOfOneProgramBuildOnce) {
  // The wrapper appends to this file, so it outlives both jobs and can be read once the threads
  // are joined.
  const std::string count = path("runs");
  // Appending with >> keeps a line for each run, and exec hands over to g++ with the arguments
  // unchanged, so the caller sees g++'s own exit status.
  const std::string wrapper = writeFile("tools/counting-g++", "#!/bin/sh\necho run >> '" + count + "'\nexec g++ \"$@\"\n");
  ::chmod(wrapper.c_str(), 0700);
  kvu::IniFile settings;
  // Both jobs read the same settings and so share one cache directory, where the job that does not
  // build can find the other's module.
  settings.parse("[jit-gcc]\nfenu-core-path = " FENU_JIT_SDK_DIR "\ncache-path = " + path("cache") +
                 "\ncompiler = counting-g++\ntools-path = " + path("tools") + "\n");
  const std::string file = write("prog.fenu", "f(30) where { f(n) = g(n) + 1; g(n) = if n < 2 then n else g(n - 1) + g(n - 2); }");

  std::shared_ptr<fenu_test::RuntimeTestService> services[2] = {service_,
                                                                fenu_test::RuntimeTestService::create(configuration())};
  // Each thread writes only the slot of its own index, and the main thread reads the slots after
  // the joins, so these arrays need no lock.
  bool compiled[2] = {false, false};
  std::size_t native[2] = {0, 0};
  std::barrier start(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      ogm::ExtendableStack::initThread();
      fenu_test::ActiveRuntimeProgram active(services[t]);
      std::shared_ptr<FENU_Parser::LocalNameDefinition> program = services[t]->loader().loadModule(file);
      if (program == nullptr) return;
      // Both programs are loaded before either job goes on to compile. Without this wait one job
      // could be finished before the other began, and the two would not compete.
      start.arrive_and_wait();
      compiled[t] = FENU_Interpreter::jitCompileAst(program.get(), {services[t]->loader(), false, false, &settings});
      const FENU_Parser::AstJitExpressionVisitor linked(*program);
      // A callee counts once however often it is called. The main expression calls f alone, and g
      // is reached from inside f, hence the expected 1.
      for (const auto& [callee, calls] : linked.callsOf())
        if (dynamic_cast<const FENU_Parser::BinaryFunctionDefinition*>(callee) != nullptr) ++native[t];
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(compiled[0]) << messages();
  EXPECT_TRUE(compiled[1]) << services[1]->loader().reporter().getAllMessages();
  EXPECT_EQ(native[0], 1u);
  EXPECT_EQ(native[1], 1u);
  std::ifstream runs(count);
  std::string lines(std::istreambuf_iterator<char>(runs), {});
  // A second compiler run would leave "run\nrun\n", and none at all an empty text.
  EXPECT_EQ(lines, "run\n");
}

}  // namespace
