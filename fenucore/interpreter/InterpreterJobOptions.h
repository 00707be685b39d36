#pragma once

#include <map>
#include <string>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Interpreter {

// What one interpreter job is asked to do: the program (a file or inline
// source), the optional JIT, the dumps, documentation and tools, and how the
// result is shown. Hosts derive their own option records from it and copy
// it member-wise for nested runs.
class InterpreterJobOptions {
 public:
  InterpreterJobOptions() = default;
  InterpreterJobOptions(const InterpreterJobOptions&) = default;
  InterpreterJobOptions& operator=(const InterpreterJobOptions&) = default;
  virtual ~InterpreterJobOptions() = default;

  // The evaluation options of the job's program run.
  virtual FENU_Evaluator::EvaluatorOptions evaluatorOptions() const {
    FENU_Evaluator::EvaluatorOptions options;
    options.flags = static_cast<uint16_t>((docFormat.empty() ? 0 : 0x1) | (shortResults ? 0x10 : 0) |
                                          (random ? 0x20 : 0) | (graphWanted() ? 0x1000 : 0));
    options.evaluationMode = 3;
    options.modeParameter = 2;
    options.stackBlockKiB = 1024;
    options.stackThreadLimitMiB = 0;
    options.stackTotalLimitMiB = FENU_Evaluator::EvaluatorOptions::kDefaultStackLimit;
    options.stackNativeLimitKiB = 0;
    return options;
  }

  std::string programFile;  // the program file path
  kvu::kvuStdString code;   // source text given inline
  bool sourceIsCode = false;  // the job's program argument is source text
  bool random = true;         // evaluation may use a random seed
  bool jit = false;
  bool jitAst = false;       // JIT from the syntax tree
  bool jitAeg = false;       // JIT from the evaluation graph
  bool jitRebuild = false;   // rebuild the JIT library even when one exists
  bool timer = false;
  bool parserSource = false;   // source regenerated from the syntax tree
  bool parserAst = false;      // the syntax-tree description
  bool builderSource = false;  // source regenerated from the evaluation graph
  bool builderAeg = false;     // the evaluation-graph tree
  bool messages = false;
  kvu::kvuStdString docFormat;  // documentation format; empty for none
  bool createIniFile = false;
  bool check = false;
  bool checkDir = false;  // check several files
  bool checkApp = false;  // ... of a directory tree
  bool shortResults = false;
  bool keepResult = false;
  kvu::kvuStdString errorText;  // not empty when the options are invalid
  std::map<kvu::kvuStdString, kvu::kvuStdString> jobParameters;  // carried for the hosts

 protected:
  // The JIT or a graph dump needs the graph built with its metadata.
  bool graphWanted() const { return (jit && (jitAeg || jitAst)) || builderAeg || builderSource; }
};

}  // namespace FENU_Interpreter
