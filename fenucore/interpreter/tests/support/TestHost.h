#pragma once

#include <memory>
#include <string>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/interpreter/InterpreterJob.h"
#include "fenucore/interpreter/InterpreterJobOptions.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/interpreter/tests/support/TestRuntimeService.h"
#include "fenucore/util/kvuStdString.h"

namespace fenu_test {

// A small host for programs on disk or in text: one service over a
// directory (its root and working directory; libraries from the library
// directory, "lib" below it unless given), and for each run a session, a
// program context active on the calling thread, the interpreter job with
// the phases its options ask for, and the context deactivated again.
// The tests and the benchmarks run programs through it.
class TestHost {
 public:
  explicit TestHost(const std::string& directory, const std::string& libraryDirectory = {},
                    const FENU_Evaluator::EvaluatorOptions& options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // A job of this host's service for the program (a path, or source text
  // when options.sourceIsCode).
  std::shared_ptr<FENU_Interpreter::InterpreterJob> job(const kvu::kvuStdString& program,
                                                        const FENU_Interpreter::InterpreterJobOptions& options = {});
  // Runs the job as a host does; gives it back for its output, messages
  // and phases.
  std::shared_ptr<FENU_Interpreter::InterpreterJob> run(std::shared_ptr<FENU_Interpreter::InterpreterJob> job);
  // The file (a path relative to the directory, or absolute) as a program.
  std::shared_ptr<FENU_Interpreter::InterpreterJob> runFile(const std::string& name,
                                                            FENU_Interpreter::InterpreterJobOptions options = {});
  // Source text as a program.
  std::shared_ptr<FENU_Interpreter::InterpreterJob> runText(const std::string& text,
                                                            FENU_Interpreter::InterpreterJobOptions options = {});

  // Writes the file below the directory (making its folders); its path.
  std::string write(const std::string& name, const std::string& text) const;
  std::string path(const std::string& name) const;

  RuntimeTestService& service() noexcept { return *service_; }
  FENU_Interpreter::ProgramLoader& loader() noexcept { return service_->loader(); }

 private:
  std::string directory_;
  std::shared_ptr<RuntimeTestService> service_;
};

}  // namespace fenu_test
