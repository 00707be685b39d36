#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fenucore/evaluator/EvaluatorJob.h"
#include "fenucore/interpreter/InterpreterJobOptions.h"
#include "fenucore/interpreter/InterpreterJobPhases.h"
#include "fenucore/util/JobProcessingQueue.h"
#include "fenucore/util/MimeResource.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {
class EvCell;
class ServiceInterface;
}  // namespace FENU_Evaluator

namespace FENU_Parser {
class LocalNameDefinition;
}

namespace FENU_Interpreter {

class ProgramLoader;

// One program run from its file or text to one output: read (parse, bind,
// type-check), the optional JIT, build the evaluation graph, the requested
// dumps and documentation, evaluate, output. Hosts derive their jobs from it
// and run it on a job queue or call run on their own thread.
//
// Every message the job's thread reports while a phase runs carries the
// job's own tag; the job collects only those, so jobs running at once on
// one service never see each other's lines.
//
// The job holds its program (and library) for its whole life, so no reload
// meanwhile frees the graph it runs; they are let go after the result cell.
class InterpreterJob : public kvu::JobProcessingQueue::Job {
 public:
  // The service must outlive the job; the job owns the options.
  InterpreterJob(FENU_Evaluator::ServiceInterface& service, kvu::kvuStdString programArgument,
                 InterpreterJobOptions* options);
  // The result cell goes back to the pool first, then the program.
  ~InterpreterJob() override;

  bool isDetached() override { return false; }
  // The phases of requestedPhases (the options' mask when the host set
  // none): the reading and tool phases, then the evaluation, then the
  // output phases, each part only when the one before did not fail.
  void run() override;

  // The text without its trailing bytes <= 32, kept when not empty.
  virtual void addMessage(const kvu::kvuStdString& text);
  // The host's own phase (0x400000); true here.
  virtual bool customPhase() { return true; }
  // The phases the options ask for.
  virtual uint32_t phaseMask() const { return phaseMaskOf(*options); }

  // Runs the phases of mask that are not done yet, in increasing order;
  // false when one failed (failedPhase then holds its bit).
  bool runPhases(uint32_t mask);
  // Every requested phase ran and none failed.
  bool succeeded() const noexcept { return failedPhase == 0 && donePhases == requestedPhases; }

  std::unique_ptr<InterpreterJobOptions> options;
  FENU_Evaluator::ServiceInterface* service;
  kvu::kvuStdString programArgument;  // a file path, or source text when options->sourceIsCode
  // What stat of the program file gave when the host has just taken it (a
  // web host does, to find the script in a request's path): the program
  // cache is checked against it, without a stat of its own.
  std::optional<struct stat> programFileStat;
  bool nested = false;                // a run inside another program's run
  uint32_t requestedPhases = 0;       // the phase mask the host asked for
  uint32_t currentPhase = 0;          // the running phase's bit, 0 between phases
  uint32_t failedPhase = 0;           // the first phase that failed
  uint32_t lastPhase = 0;             // the last phase that succeeded
  uint32_t lastMessagePhase = 0;      // the phase whose messages phaseMessages holds
  uint32_t donePhases = 0;            // every phase that succeeded
  kvu::kvuStdString phaseMessages;
  std::vector<kvu::kvuStdString> messageList;
  kvu::kvuStdString messageText;  // every message of the job, each followed by "\n"

  // The loaded program, and the library when a ".flib" file is examined.
  std::shared_ptr<FENU_Parser::LocalNameDefinition> program;
  std::shared_ptr<FENU_Parser::LocalNameDefinition> library;
  // The program's graph cell, owned by the build cache while program lives.
  FENU_Evaluator::EvCell* programCell = nullptr;

  kvu::kvuStdString parserSourceText, astText, graphSourceText, graphTreeText, graphDataTypeText,
      documentationText;
  // The evaluation's record: the result cell (owned by the job, null when the
  // evaluation failed), the error text, the exit code and stack figures.
  FENU_Evaluator::EvaluationJobResult evaluation;
  kvu::MimeResource output;

  uint64_t messageMark = 0;  // loader records already looked at
  uint64_t messageTag;       // the tag of this job's records
  bool astJitDone = false;
  bool aegJitDone = false;
  double readSeconds = 0;        // readSource
  double buildSeconds = 0;       // buildProgram
  double evaluationSeconds = 0;  // evaluate
  double otherSeconds = 0;       // the JIT and dump phases together
  double totalSeconds = 0;       // filled by the hosts around the whole run
  double totalCpuMilliseconds = 0;

 protected:
  // The phase handlers; true when the phase succeeded.
  bool readSource();
  bool astJit();
  bool buildProgram();
  bool aegJit();
  bool dumpParserSource();
  bool dumpAst();
  bool dumpAegTree();
  bool dumpAegSource();
  bool dumpGraphDataType();
  bool writeDocumentation();
  bool evaluate();
  bool writeOutput();
  bool detachResult();
  // Takes the job's records that came since the last collection.
  void collectPhaseMessages();

  ProgramLoader& loader() const;

 private:
  bool runPhase(uint32_t phase);
  bool runHandler(uint32_t phase);
  void reportError(const kvu::kvuStdString& text);
};

}  // namespace FENU_Interpreter
