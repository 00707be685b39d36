/*
 * Starts child runs from the arguments of three built-in cells. Each compute evaluates its
 * arguments, finds the thread's current service, copies that service's options and sets the
 * program and its arguments in the copy. The copy then goes to runChildCommandLineJob, whose text
 * becomes the cell's result. Values evaluated on the way are held in TakenCell while their texts
 * are copied out.
 */
#include "hosts/cli/ChildPrograms.h"

#include <memory>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/util/Exception.h"
#include "hosts/cli/CommandLineJob.h"
#include "hosts/cli/CommandLineService.h"

namespace FENU_Command_Line {

using FENU_Libraries::TakenCell;
using Texts = std::vector<kvu::kvuStdString>;

namespace {

// A value that is no list gives no texts instead of an error. Elements of other types than text
// are converted by asString.
Texts textsOfList(EvCell& list) {
  Texts texts;
  auto* cell = dynamic_cast<FENU_Evaluator::EvListCell*>(&list);
  if (cell == nullptr) return texts;
  kvu::kvuStdString text;
  for (auto c = FENU_Evaluator::EvListCursor::begin(cell->first()); !c.atEnd(); c.next()) {
    c.value()->asString(text);
    texts.push_back(text);
  }
  return texts;
}

Texts textsOfArgument(EvCell& argument) {
  TakenCell list(ogm::withStackSpace([&] { return argument.evaluateToNew(); }));
  return textsOfList(*list);
}

// Throws when the thread has no current service, which the callers find out only after their
// arguments have been evaluated.
CommandLineService& currentService() {
  CommandLineService* service = CommandLineService::current();
  if (service == nullptr) throw kvu::Exception("Child programs run only in the command-line service!");
  return *service;
}

std::unique_ptr<CommandLineOptions> childOptions(CommandLineService& service) {
  return std::make_unique<CommandLineOptions>(service.options());
}

// Until here the unique_ptr frees the options if preparing them throws. release() gives that
// ownership up and passes on the bare pointer, so the caller has no options left to use
// afterwards.
kvu::kvuStdString runChild(CommandLineService& service, std::unique_ptr<CommandLineOptions> options) {
  return runChildCommandLineJob(service, options.release());
}

// The element of the record under name, or null when it has none.
EvCell* recordElement(EvCell& record, const char* name) {
  // The element is pushed on the evaluation stack and then moved into a newly allocated cell, so
  // it does not depend on the stack mark of this function. The caller has to release that cell;
  // compute hands it to a TakenCell.
  const kvu::kvuStdString key(name);
  if (!record.hasRecordElement(key)) return nullptr;
  FENU_Evaluator::EvaluationStackMark mark;
  record.pushRecordElement(key);
  auto* value = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  FENU_Evaluator::currentEvaluationState().popMovedTo(*value);
  return value;
}

}  // namespace

void sopCmdRunFenu::compute(EvCell* a, kvu::kvuStdString& out) {
  kvu::kvuStdString file;
  a[0].asString(file);
  const Texts arguments = textsOfArgument(a[1]);
  CommandLineService& service = currentService();
  std::unique_ptr<CommandLineOptions> options = childOptions(service);
  options->setProgramFile(std::string(file.view()));
  options->setProgramArguments(file, arguments);
  out = runChild(service, std::move(options));
}

void sopCmdRunFenuSrc::compute(EvCell* a, kvu::kvuStdString& out) {
  kvu::kvuStdString source;
  a[0].asString(source);
  const Texts arguments = textsOfArgument(a[1]);
  CommandLineService& service = currentService();
  std::unique_ptr<CommandLineOptions> options = childOptions(service);
  options->setSourceCode(source);
  // The source text stands where the file variants pass the file name.
  options->setProgramArguments(source, arguments);
  out = runChild(service, std::move(options));
}

void sopCmdRunFenu_WithOptions::compute(EvCell* a, kvu::kvuStdString& out) {
  kvu::kvuStdString file;
  a[0].asString(file);
  TakenCell record(ogm::withStackSpace([&] { return a[1].evaluateToNew(); }));
  CommandLineService& service = currentService();
  std::unique_ptr<CommandLineOptions> options = childOptions(service);
  options->setProgramFile(std::string(file.view()));

  // Stays empty when the record has no cmdLineArgs, and also when that element is not a list.
  Texts arguments;
  if (EvCell* list = recordElement(*record, "cmdLineArgs")) {
    TakenCell held(list);
    arguments = textsOfList(*held);
  }
  options->setProgramArguments(file, arguments);
  // Without a name the copy keeps the service's own output file and colour setting; a name such as
  // "out.txt" replaces the first and turns colours off.
  if (EvCell* element = recordElement(*record, "coutFile")) {
    TakenCell held(element);
    kvu::kvuStdString outputFile;
    held->asString(outputFile);
    if (!outputFile.empty()) {
      options->outputFileName = outputFile;
      options->ansiColors = false;
    }
  }
  out = runChild(service, std::move(options));
}

}  // namespace FENU_Command_Line
