// The record of a check run: entering and leaving definitions, problems,
// and the checker that a function gets of its own.

#include "fenucore/types/TypeCheckContext.h"

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/TypeChecker.h"
#include "fenucore/util/MessageReporter.h"

namespace FENU_Interpreter {

void DefinitionCheckRecord::addChild(DefinitionCheckRecord* child) {
  if (childSet_.insert(child).second) children.push_back(child);
}

TypeCheckContext::~TypeCheckContext() = default;

// The function is pushed as the checked one before its check, so that the problems found carry it.
// Entering and leaving the definition is left to checkFunctionDefinition.
bool TypeCheckContext::checkFunctionInNewChecker(NameDefinition& function) {
  TypeChecker checker(this, &function);
  pushCheckedDefinition(&function);
  bool result = checker.checkFunctionDefinition(function);
  // The count also resolves and normalises the types it visits, so it has to follow closeBindings
  // and is more than a test.
  if (result) result = checker.closeBindings() && checker.countUnresolvedTypes(function) <= 0;
  // Needed after a failure too: definitions still carrying this checker's working flags go back to
  // 0, since a different checker refuses a function marked with flags that are not its own.
  checker.setTypeFlags(function, result ? 1 : 0);
  if (result) checker.publishNodeTypes();
  popCheckedDefinition();
  return result;
}

void TypeCheckContext::enterDefinition(NameDefinition* definition) {
  enteredDefinitionStack.push_back(currentDefinition);
  currentDefinition = definition;
  if (rootDefinition == nullptr) rootDefinition = definition;
  // Creates the record on the first entry and finds it again later. Map nodes do not move, so the
  // pointers kept in children and currentRecord stay valid as records are added.
  DefinitionCheckRecord& record = records[definition];
  record.definition = definition;
  // Must come before currentRecord changes, or the record would become its own child instead of
  // its parent's.
  if (currentRecord != nullptr) currentRecord->addChild(&record);
  currentRecord = &record;
}

void TypeCheckContext::leaveDefinition(bool succeeded) {
  // The entry belongs to the definition being left, so it is added before the earlier one is
  // restored.
  if (succeeded && currentRecord != nullptr) {
    TypeProblem success;
    success.isProblem = false;
    success.checkedDefinition = checkedDefinition;
    success.currentDefinition = currentDefinition;
    currentRecord->problems.push_back(std::move(success));
  }
  if (enteredDefinitionStack.empty()) {
    currentDefinition = nullptr;
  } else {
    currentDefinition = enteredDefinitionStack.back();
    enteredDefinitionStack.pop_back();
  }
  // Only definitions are stacked; the record is looked up again, and is null once the outermost
  // definition has been left.
  currentRecord = recordOf(currentDefinition);
}

void TypeCheckContext::pushCheckedDefinition(NameDefinition* definition) {
  checkedDefinitionStack.push_back(checkedDefinition);
  checkedDefinition = definition;
}

void TypeCheckContext::popCheckedDefinition() {
  if (checkedDefinitionStack.empty()) {
    checkedDefinition = nullptr;
    return;
  }
  checkedDefinition = checkedDefinitionStack.back();
  checkedDefinitionStack.pop_back();
}

DefinitionCheckRecord* TypeCheckContext::recordOf(const NameDefinition* definition) {
  if (definition == nullptr) return nullptr;
  auto found = records.find(definition);
  return found == records.end() ? nullptr : &found->second;
}

// The checked definition stored here is what recordReport later uses to tell one check attempt
// from the one before.
void TypeCheckContext::addProblem(ExpressionImp* node, const kvuStdString& text) {
  if (currentRecord == nullptr) return;
  TypeProblem problem;
  problem.checkedDefinition = checkedDefinition;
  problem.currentDefinition = currentDefinition;
  problem.node = node;
  problem.text = text;
  currentRecord->problems.push_back(std::move(problem));
}

// Goes to whatever entry is last, so it has to be called directly after addProblem. The lines "a"
// and "b" are stored as "a\nb".
void TypeCheckContext::addProblemDetail(const kvuStdString& line) {
  if (currentRecord == nullptr || currentRecord->problems.empty()) return;
  kvuStdString& details = currentRecord->problems.back().details;
  if (details.empty()) {
    details = line;
  } else {
    details += "\n";
    details += line;
  }
}

void TypeCheckContext::startReporterMark() {
  reporter_ = FENU_Evaluator::currentMessageReporter();
  reporterMark_ = reporter_ != nullptr ? reporter_->errorCount() : 0;
  // Set even when the thread has no reporter, so that checkers made later on this context do not
  // move the mark.
  reporterMarked_ = true;
}

kvuStdString TypeCheckContext::reporterErrorSinceStart() const {
  // The reporter marked may have ended with its thread context; it is only
  // asked while it is still the thread's.
  if (reporter_ == nullptr || reporter_ != FENU_Evaluator::currentMessageReporter()) return kvuStdString();
  return reporter_->lastErrorAfter(reporterMark_);
}

}  // namespace FENU_Interpreter
