#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_set>
#include <vector>

#include "fenucore/util/kvuStdString.h"

namespace kvu {
class MessageReporter;
}

namespace FENU_Parser {
class ExpressionImp;
class NameDefinition;
}  // namespace FENU_Parser

namespace FENU_Interpreter {

using FENU_Parser::ExpressionImp;
using FENU_Parser::NameDefinition;
using kvu::kvuStdString;

// One entry of a definition's check record: a problem of an expression, or
// (isProblem false) the record that a check of the definition succeeded.
struct TypeProblem {
  bool isProblem = true;
  // text has been replaced by its formatted form for the report.
  bool formatted = false;
  // The definition whose own checker ran, and the definition entered last,
  // when the entry was made.
  NameDefinition* checkedDefinition = nullptr;
  NameDefinition* currentDefinition = nullptr;
  ExpressionImp* node = nullptr;  // may be null
  kvuStdString text;
  kvuStdString details;  // lines separated by "\n"
};

// What the checks of one definition left: its problems, and the records of
// the definitions entered while it was current, in the order they were
// first entered.
struct DefinitionCheckRecord {
  NameDefinition* definition = nullptr;
  std::vector<DefinitionCheckRecord*> children;  // not owned
  std::vector<TypeProblem> problems;
  bool failed = true;  // set by the report

  // Adds a child once; a child entered again keeps its first place.
  void addChild(DefinitionCheckRecord* child);

 private:
  std::unordered_set<const DefinitionCheckRecord*> childSet_;
};

// The record of one check run of a program or library: the records of the
// definitions entered, the definitions being checked, and the texts of the
// failure report. The module loader owns it and makes a fresh one for every
// check; everything in it is used by the checking thread alone.
class TypeCheckContext {
 public:
  TypeCheckContext() = default;
  TypeCheckContext(const TypeCheckContext&) = delete;
  TypeCheckContext& operator=(const TypeCheckContext&) = delete;
  ~TypeCheckContext();

  // Checks a function in a checker of its own; on success its type is
  // final and generalised (flags 1), else its flags go back to 0.
  bool checkFunctionInNewChecker(NameDefinition& function);

  // Makes the definition current, recording it as a child of the record
  // that was current; the first definition entered becomes the root.
  void enterDefinition(NameDefinition* definition);
  // Appends a success entry when succeeded, then makes the definition
  // entered before current again.
  void leaveDefinition(bool succeeded);
  // Around every checker of its own: definition becomes the checked one.
  void pushCheckedDefinition(NameDefinition* definition);
  void popCheckedDefinition();

  // A problem of the current record (nothing without a current record).
  void addProblem(ExpressionImp* node, const kvuStdString& text);
  // One more detail line of the current record's last problem.
  void addProblemDetail(const kvuStdString& line);

  // Remembers how many errors the calling thread's message reporter holds,
  // so that only errors reported after this start of a check are quoted in
  // problems. The entry points call it; a checker made on a context that
  // was never started calls it once.
  void startReporterMark();
  bool reporterMarkStarted() const { return reporterMarked_; }
  // The thread reporter's last error when it came after the mark; empty
  // without a reporter (or when the thread's reporter is no longer the one
  // marked).
  kvuStdString reporterErrorSinceStart() const;

  // The failure report.
  // Sets the record's failed flag and makes the texts of its definition
  // and of its problems' nodes (texts already made are kept).
  void prepareReportTexts(DefinitionCheckRecord& record);
  // A copy of the definition's text; empty when none was made.
  kvuStdString definitionText(const NameDefinition* definition) const;
  // Formats the problem once and answers a copy of its text.
  kvuStdString problemText(TypeProblem& problem);
  // The report of the record's last check attempt (every entry when all),
  // then of its children; nothing for a record that did not fail unless
  // all is set.
  kvuStdString recordReport(DefinitionCheckRecord& record, bool all);
  // recordReport of the root definition's record; empty without one.
  kvuStdString failureReport();
  // prepareReportTexts for every record, then failureReport.
  kvuStdString buildFailureReport();

  // The record of a definition; null when it was never entered.
  DefinitionCheckRecord* recordOf(const NameDefinition* definition);

  std::map<const NameDefinition*, DefinitionCheckRecord> records;
  DefinitionCheckRecord* currentRecord = nullptr;
  NameDefinition* checkedDefinition = nullptr;
  std::deque<NameDefinition*> checkedDefinitionStack;
  NameDefinition* currentDefinition = nullptr;
  std::deque<NameDefinition*> enteredDefinitionStack;
  NameDefinition* rootDefinition = nullptr;
  std::map<const ExpressionImp*, kvuStdString> nodeTexts;
  std::map<const NameDefinition*, kvuStdString> definitionTexts;

 private:
  kvuStdString buildDefinitionText(const NameDefinition& definition, bool failed) const;
  kvuStdString recordReport(DefinitionCheckRecord& record, bool all,
                            std::unordered_set<const DefinitionCheckRecord*>& visited);

  kvu::MessageReporter* reporter_ = nullptr;
  uint64_t reporterMark_ = 0;
  bool reporterMarked_ = false;
};

}  // namespace FENU_Interpreter
