/*
 * Takes a program from its source to an answer in phases, each one bit of a mask. run splits the
 * requested bits into groups, runPhases goes through one group from the lowest bit up, and
 * runPhase calls the handler and records success or failure. The handlers pass their work on in
 * members: the source gives program, the build programCell, the evaluation its result, and
 * writeOutput turns that result or the dump texts into output. Errors go to the loader's reporter,
 * from which the messages of this job are gathered after a phase.
 */
#include "fenucore/interpreter/InterpreterJob.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/MimeResourceCells.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/SessionInterface.h"
#include "fenucore/interpreter/JitCompiler.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/AegPrinters.h"
#include "fenucore/parser/CellOrigins.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/types/TypeCode.h"
#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/Stopwatch.h"

namespace FENU_Interpreter {

using kvu::kvuStdString;

namespace {

// The JIT phases' request: the stack the evaluation will run on decides the
// module's code.
JitRequest jitRequestOf(ProgramLoader& loader, const InterpreterJobOptions& options) {
  const bool extendable =
      (options.evaluatorOptions().flags & FENU_Evaluator::EvaluatorOptions::kStackSettings) != 0;
  return JitRequest{loader, options.jitRebuild, extendable, nullptr};
}

// Both loader mutexes, in their order, and the record of the cells the
// graph build makes.
struct GraphBuildScope {
  explicit GraphBuildScope(ProgramLoader& loader) : modules(loader.moduleLoader()), program(loader), record(loader) {}
  // Declaration order is locking order here. On the way out the record ends first, while both
  // mutexes are still held.
  std::lock_guard<FENU_Parser::ParserModuleLoader> modules;
  std::lock_guard<ProgramLoader> program;
  JitGraphBuildRecord record;
};

// Appends a fresh module-load state for a nested run and removes it again
// however the run ends, so the enclosing run goes on with its own.
class NestedLoadState {
 public:
  // For a job that is not nested the pointer stays null, which turns both the push and the pop
  // off.
  NestedLoadState(InterpreterModuleLoader& loader, bool nested) : loader_(nested ? &loader : nullptr) {
    if (loader_ != nullptr) loader_->pushLoadState();
  }
  ~NestedLoadState() {
    if (loader_ != nullptr) loader_->popLoadState();
  }
  // A copy would pop the same load state a second time.
  NestedLoadState(const NestedLoadState&) = delete;
  NestedLoadState& operator=(const NestedLoadState&) = delete;

 private:
  InterpreterModuleLoader* loader_;
};

}  // namespace

// The mark starts at the reporter's present record count, so reports made before this job are not
// taken for its own. The tag tells its messages from those of other jobs that use the same
// reporter. The service must already have its loader, since the reporter is read here.
InterpreterJob::InterpreterJob(FENU_Evaluator::ServiceInterface& runningService, kvuStdString argument,
                               InterpreterJobOptions* jobOptions)
    : options(jobOptions),
      service(&runningService),
      programArgument(std::move(argument)),
      messageMark(runningService.programLoader()->reporter().recordCount()),
      messageTag(kvu::MessageTagScope::newTag()) {}

// The job owns the evaluation's result until detachResult hands the cell to a session and puts a
// copy in its place.
InterpreterJob::~InterpreterJob() {
  if (evaluation.result != nullptr) FENU_Evaluator::EvCell::releaseAndFree(evaluation.result);
  evaluation.result = nullptr;
}

ProgramLoader& InterpreterJob::loader() const { return *service->programLoader(); }

// A group runs only when the one before it succeeded. The bits 0x33 of the second mask also lie in
// the first; by then they are done and runPhases skips them. A bit outside all three masks, such
// as 0x20000, is ignored, so a new phase needs a place in one of them.
void InterpreterJob::run() {
  if (requestedPhases == 0) requestedPhases = phaseMask();
  if (!runPhases(requestedPhases & 0xFFFF)) return;
  if (!runPhases(requestedPhases & 0x10033)) return;
  runPhases(requestedPhases & 0xFF00000);
}

void InterpreterJob::addMessage(const kvuStdString& text) {
  // Trailing blanks and control characters go, so "Done\r\n" is kept as "Done" and a blank text
  // adds nothing. The cast to unsigned keeps bytes above 127, as in UTF-8 text, from counting as
  // negative and being cut off.
  std::string kept = text.str();
  while (!kept.empty() && static_cast<unsigned char>(kept.back()) <= 32) kept.pop_back();
  if (kept.empty()) return;
  messageList.emplace_back(kept);
  messageText += kept.c_str();
  messageText += "\n";
}

bool InterpreterJob::runPhases(uint32_t mask) {
  ogm::ExtendableStack::initThread();
  const kvu::MessageTagScope tag(messageTag);
  try {
    const NestedLoadState loadState(loader().moduleLoader(), nested);
    // The graph JIT rewrites cells of the graph this job builds: from the
    // build to the end of the JIT phase no other job of the loader builds
    // (and so sees or shares) them, and the cells the build makes are kept.
    std::optional<GraphBuildScope> graphBuild;
    const bool graphJit = (mask & kPhaseAegJit) != 0 && options->jit && options->jitAeg;
    // Lower bits run first, so a handler finds the results of the phases below it. A bit that is
    // already done is passed over, not repeated. Shifting past the top bit gives 0, which ends the
    // loop for a mask that uses it.
    for (uint32_t phase = kPhaseReadSource; phase != 0 && phase <= mask; phase <<= 1) {
      if ((mask & phase) == 0 || (donePhases & phase) != 0) continue;
      // The locks are taken only here, so the phases before the build run without them.
      if (phase == kPhaseBuildProgram && graphJit) graphBuild.emplace(loader());
      // Leaving early also ends the build's scope, if it is open, through the destructor of
      // graphBuild.
      if (!runPhase(phase)) return false;
      if (phase == kPhaseAegJit) graphBuild.reset();
    }
    return true;
  } catch (const std::exception& error) {
    reportError(exceptionText(error));
  } catch (const char* text) {
    reportError(exceptionText(text == nullptr ? "" : text));
  } catch (...) {
    reportError(unknownExceptionText());
  }
  // runPhase catches what its handler throws, so an exception gets here only from the steps around
  // it, such as pushing the load state or taking the build locks. failedPhase is not set for
  // these.
  collectPhaseMessages();
  currentPhase = 0;
  return false;
}

bool InterpreterJob::runPhase(uint32_t phase) {
  // Set before the handler runs, because collectPhaseMessages sorts the messages by it.
  currentPhase = phase;
  bool succeeded = false;
  try {
    succeeded = runHandler(phase);
  } catch (const std::exception& error) {
    reportError(exceptionText(error));
  } catch (const char* text) {
    reportError(exceptionText(text == nullptr ? "" : text));
  } catch (...) {
    reportError(unknownExceptionText());
  }
  collectPhaseMessages();
  currentPhase = 0;
  if (!succeeded) {
    // Keeps the first failure. The done bit stays clear, so a later run may try the phase again.
    if (failedPhase == 0) failedPhase = phase;
    return false;
  }
  lastPhase = phase;
  donePhases |= phase;
  return true;
}

bool InterpreterJob::runHandler(uint32_t phase) {
  switch (phase) {
    case kPhaseReadSource: return readSource();
    case kPhaseAstJit: return astJit();
    case kPhaseBuildProgram: return buildProgram();
    case kPhaseAegJit: return aegJit();
    case kPhaseParserSource: return dumpParserSource();
    case kPhaseAstDump: return dumpAst();
    case kPhaseAegTree: return dumpAegTree();
    case kPhaseAegSource: return dumpAegSource();
    case kPhaseGraphDataType: return dumpGraphDataType();
    case kPhaseDocumentation: return writeDocumentation();
    case kPhaseEvaluate: return evaluate();
    case kPhaseOutput:
    case kPhaseOutput2: return writeOutput();
    case kPhaseCustom: return customPhase();
    case kPhaseDetachResult: return detachResult();
    case kPhaseFinish: return true;
    default: return false;  // a requested bit without a phase
  }
}

// The text reaches the job's own message lists only with the next collectPhaseMessages, so that
// call has to follow the report.
void InterpreterJob::reportError(const kvuStdString& text) { loader().reporter().report(1, 1, text, kvuStdString(), false); }

bool InterpreterJob::readSource() {
  kvu::Stopwatch watch;
  ProgramLoader& programLoader = loader();
  if (options->sourceIsCode) {
    program = programLoader.loadCommandLineModules(programArgument);
  } else {
    const std::string path = programPathOf(programArgument.str());
    // A library that is not to be evaluated is loaded for itself, and program becomes a small
    // program made from its path. With evaluation requested the same path is loaded as an ordinary
    // module.
    if (isLibrarySourcePath(path) && (requestedPhases & kPhaseEvaluate) == 0) {
      library = programLoader.loadLibraryFile(path);
      program = programLoader.loadCommandLineModules(libraryToolProgram(path));
    } else {
      // A file stat already at hand is passed on only when path is exactly the argument; if
      // programPathOf changed it, the loader gets null.
      const bool seen = programFileStat.has_value() && path == programArgument.view();
      program = programLoader.loadModule(path, seen ? &*programFileStat : nullptr);
    }
  }
  readSeconds = watch.lap();
  return program != nullptr;
}

bool InterpreterJob::astJit() {
  // A JIT that is switched off or has already run counts as success, so the later phases go on.
  if (astJitDone || !(options->jit && options->jitAst)) return true;
  kvu::Stopwatch watch;
  astJitDone = jitCompileAst(program.get(), jitRequestOf(loader(), *options));
  otherSeconds += watch.lap();
  return astJitDone;
}

bool InterpreterJob::buildProgram() {
  if ((donePhases & kPhaseReadSource) == 0 || program == nullptr) return false;
  kvu::Stopwatch watch;
  programCell = loader().buildProgramGraph(*program);
  buildSeconds = watch.lap();
  // The builder raises what it refuses; a program that simply has no cell
  // would otherwise fail without a word.
  if (programCell == nullptr) reportError("--- The program has no evaluation graph!");
  return programCell != nullptr;
}

bool InterpreterJob::aegJit() {
  // The option test has to agree with the one for graphJit in runPhases. If this one let more
  // through, cells would be rewritten without the build's locks.
  if (aegJitDone || !(options->jit && options->jitAeg)) return true;
  kvu::Stopwatch watch;
  aegJitDone = jitCompileAeg(programCell, program.get(), jitRequestOf(loader(), *options));
  otherSeconds += watch.lap();
  return aegJitDone;
}

namespace {

// The graph printers read the built graph under the loader's mutex and name
// its cells from the loader's origins.
template <class Print>
void printGraph(ProgramLoader& loader, Print print) {
  const std::lock_guard<ProgramLoader> lock(loader);
  const FENU_Evaluator::CurrentCellOrigins origins(&loader.moduleLoader().cellOrigins);
  print();
}

}  // namespace

// With nothing to print, this phase and the dumps after it leave their text as it was and still
// succeed, so a missing dump does not stop the job.
bool InterpreterJob::dumpParserSource() {
  kvu::Stopwatch watch;
  if (program != nullptr) parserSourceText = FENU_Parser::definitionSourceText(*program);
  otherSeconds += watch.lap();
  return true;
}

bool InterpreterJob::dumpAst() {
  kvu::Stopwatch watch;
  if (program != nullptr) astText = FENU_Parser::astDescriptionText(*program);
  otherSeconds += watch.lap();
  return true;
}

bool InterpreterJob::dumpAegTree() {
  kvu::Stopwatch watch;
  if (programCell != nullptr) printGraph(loader(), [&] { FENU_Evaluator::getEvaluationGraphTree(graphTreeText, *programCell); });
  otherSeconds += watch.lap();
  return true;
}

bool InterpreterJob::dumpAegSource() {
  kvu::Stopwatch watch;
  if (programCell != nullptr) printGraph(loader(), [&] { FENU_Evaluator::getEvaluationGraphSource(graphSourceText, *programCell); });
  otherSeconds += watch.lap();
  return true;
}

bool InterpreterJob::dumpGraphDataType() {
  kvu::Stopwatch watch;
  if (programCell != nullptr) {
    const std::lock_guard<ProgramLoader> lock(loader());
    // Declared after the lock, so the type is released while the mutex is still held.
    FENU_DataTypes::DataType type;
    FENU_Evaluator::getEvaluationGraphDataType(*programCell, type);
    graphDataTypeText = type->GetText();
  }
  otherSeconds += watch.lap();
  return true;
}

bool InterpreterJob::writeDocumentation() {
  kvu::Stopwatch watch;
  // When readSource loaded a library, program is only the small program made for it, so the
  // library comes first.
  const FENU_Parser::LocalNameDefinition* documented = library != nullptr ? library.get() : program.get();
  if (documented != nullptr) documentationText = FENU_Parser::documentationText(*documented, options->docFormat);
  otherSeconds += watch.lap();
  return true;
}

bool InterpreterJob::evaluate() {
  if (programCell == nullptr) return false;
  kvu::Stopwatch watch;
  FENU_Evaluator::EvaluationState* state = FENU_Evaluator::tlsCurrentEvaluationState;
  // Inside a running evaluation the job uses that evaluation's service; its own serves when the
  // thread has none.
  FENU_Evaluator::ServiceInterface& running =
      state != nullptr && state->service() != nullptr ? *state->service() : *service;
  if (evaluation.result != nullptr) FENU_Evaluator::EvCell::releaseAndFree(evaluation.result);
  // Cleared before the new run: if that throws, the destructor does not release the old cell a
  // second time.
  evaluation.result = nullptr;
  FENU_Evaluator::runEvaluationJob(running, evaluation, *programCell, options->evaluatorOptions());
  evaluationSeconds = watch.lap();
  if (evaluation.result != nullptr) return true;
  reportError(evaluation.errorText);
  return false;
}

bool InterpreterJob::writeOutput() {
  if ((donePhases & kPhaseEvaluate) != 0 && evaluation.result != nullptr) {
    // A MIME resource is the answer as it stands: type, file name and
    // disposition included.
    if (const FENU_Evaluator::EvMimeResourceCellData* mime = FENU_Evaluator::mimeResourceOf(*evaluation.result)) {
      output = mime->resource();
      return true;
    }
    // Only a program of type String gets its text unquoted; without a program the text is quoted.
    const bool quoted = program == nullptr || program->dataType()->GetTypeCode() != FENU_DataTypes::tcString;
    kvuStdString text;
    if ((service->options().flags & 0x10) != 0)
      evaluation.result->toShortText(text, quoted);
    else
      evaluation.result->toText(text, quoted);
    output = kvu::MimeResource(kvuStdString(""), std::move(text));
    return true;
  }
  // Without an evaluated result the answer is made of the dump texts. The braces fill ToolTexts by
  // position, so the graph source has to stand before the graph tree.
  const ToolTexts texts{parserSourceText, astText, graphSourceText, graphTreeText, graphDataTypeText,
                        documentationText};
  output = kvu::MimeResource(kvuStdString(""), toolOutputText(requestedPhases, texts));
  return true;
}

bool InterpreterJob::detachResult() {
  FENU_Evaluator::EvCell* result = evaluation.result;
  if (result == nullptr) return true;
  FENU_Evaluator::ProgramContextInterface* context = FENU_Evaluator::currentProgramContext();
  // Without a context or a session, or when the session does not claim the cell, the result stays
  // with the job and the phase still succeeds.
  if (context == nullptr || context->session() == nullptr || !context->session()->claimResult(*result)) return true;
  // The session keeps the cell; the job goes on with a copy of its own.
  FENU_Evaluator::EvCell* copy = FENU_Evaluator::EvCell::rawCopy(FENU_Evaluator::allocateThreadCell(), *result);
  copy->afterCopy();
  // From here on the job releases only the copy; the claimed cell is the session's.
  evaluation.result = copy;
  return true;
}

void InterpreterJob::collectPhaseMessages() {
  kvu::MessageReporter& reporter = loader().reporter();
  const uint64_t end = reporter.recordCount();
  // Most phases report nothing: no record came since the mark, none to read.
  if (end == messageMark) return;
  const kvuStdString text = reporter.getMessagesFrom(messageMark, messageTag).trimmed();
  // Moved on even when no text is left, so records of other jobs are not searched again. With the
  // mark at 5 and 8 records, reading starts at 5 and the mark becomes 8.
  messageMark = end;
  if (text.empty()) return;
  // phaseMessages holds only the latest phase that reported something: a further text of that
  // phase is appended, one of another phase replaces it. messageList and messageText keep them
  // all.
  if (currentPhase == lastMessagePhase) {
    phaseMessages += "\n";
    phaseMessages += text;
  } else {
    lastMessagePhase = currentPhase;
    phaseMessages = text;
  }
  messageList.push_back(text);
  messageText += text;
  messageText += "\n";
}

}  // namespace FENU_Interpreter
