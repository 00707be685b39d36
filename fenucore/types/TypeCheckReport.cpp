// The failure report of a check run: for every definition whose check
// failed, its signature line and the problems of its last check attempt,
// innermost definitions after their parents.

#include <set>
#include <string>

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/types/TypeCheckContext.h"

namespace FENU_Interpreter {

namespace {

constexpr std::size_t kLambdaTextLimit = 40;
// Matched by wording inside a problem's text: recordReport drops a definition's own section when
// its earliest shown problem contains it.
constexpr const char* kUndefinedReference = "Cannot normalize undefined expression type:";

// Answers 0 both for a null node and for one without a position; callers then leave the line out.
int32_t lineOf(const ExpressionImp* node) {
  const FENU_Parser::SourcePosition* position = node != nullptr ? node->sourcePosition() : nullptr;
  return position != nullptr ? position->line : 0;
}

void appendLine(kvuStdString& text, int32_t line) {
  text += "   [Line: ";
  text += std::to_string(static_cast<uint32_t>(line)).c_str();
  text += "]";
}

// Every line break of the text followed by the indent.
kvuStdString indented(const kvuStdString& text, const char* indent) {
  kvuStdString out;
  for (char c : text.str()) {
    out.appendChar(c);
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

kvuStdString TypeCheckContext::buildDefinitionText(const NameDefinition& definition, bool failed) const {
  kvuStdString text = definition.name();
  const auto* local = dynamic_cast<const FENU_Parser::LocalNameDefinition*>(&definition);
  if (local != nullptr && local->isLambda() && local->body() != nullptr) {
    kvuStdString source = FENU_Parser::expressionSourceText(*local->body());
    // A longer source is cut to 37 characters plus "...", which makes exactly 40.
    if (source.length() > kLambdaTextLimit) source = source.left(kLambdaTextLimit - 3) + "...";
    text += "  ( ";
    text += source;
    text += " )";
  }
  if (dynamic_cast<const FENU_Parser::FunctionDefinition*>(&definition) != nullptr) {
    const FENU_Parser::NameContext* context = definition.localContext();
    const FENU_Parser::ParameterMap* parameters = context != nullptr ? context->parameters() : nullptr;
    if (parameters != nullptr && !parameters->empty()) {
      text += " ( ";
      bool first = true;
      for (const auto& entry : *parameters) {
        if (!first) text += ", ";
        first = false;
        text += entry.first;  // the NULL marker is written "Null"
      }
      text += " ) : ";
    } else {
      text += " () : ";
    }
    text += definition.dataType()->GetText();
  }
  const int32_t line = lineOf(definition.body());
  if (line != 0) appendLine(text, line);
  if (!failed) {
    text += ", Type: ";
    text += definition.dataType()->GetText();
  }
  return text;
}

void TypeCheckContext::prepareReportTexts(DefinitionCheckRecord& record) {
  // Any value other than 1 counts as failed, so this must run after the checkers have set their
  // final flags.
  record.failed = record.definition->typeFlags() != 1;
  kvuStdString& text = definitionTexts[record.definition];
  // An empty string means that no text has been made yet, which lets the function run again
  // without rebuilding texts.
  if (text.empty()) text = buildDefinitionText(*record.definition, record.failed);
  for (const TypeProblem& problem : record.problems) {
    // Success entries are reported by their definition's text and need no node text.
    if (!problem.isProblem || problem.node == nullptr) continue;
    kvuStdString& nodeText = nodeTexts[problem.node];
    if (!nodeText.empty()) continue;
    nodeText = FENU_Parser::expressionSourceTextShort(*problem.node);
    const int32_t line = lineOf(problem.node);
    if (line != 0) appendLine(nodeText, line);
  }
}

kvuStdString TypeCheckContext::definitionText(const NameDefinition* definition) const {
  auto found = definitionTexts.find(definition);
  return found == definitionTexts.end() ? kvuStdString() : found->second;
}

// The formatted form overwrites text, and the flag keeps a second call from indenting it again.
// The node and definition texts are read from the maps, so prepareReportTexts must have run first;
// otherwise those places stay blank for good.
kvuStdString TypeCheckContext::problemText(TypeProblem& problem) {
  if (problem.formatted) return problem.text;
  kvuStdString text;
  if (!problem.isProblem) {
    text = "   OK: ";
    text += definitionText(problem.currentDefinition);
  } else {
    text = "    ";
    text += problem.text;
    if (problem.node != nullptr) {
      auto found = nodeTexts.find(problem.node);
      text += "\n        ";
      if (found != nodeTexts.end()) text += found->second;
    }
    if (!problem.details.empty()) {
      text += "\n        ";
      // The first line is indented by the literal above and the following ones here, so all detail
      // lines start in the same column.
      text += indented(problem.details, "        ");
    }
  }
  problem.text = text;
  problem.formatted = true;
  return text;
}

kvuStdString TypeCheckContext::recordReport(DefinitionCheckRecord& record, bool all) {
  std::unordered_set<const DefinitionCheckRecord*> visited;
  return recordReport(record, all, visited);
}

kvuStdString TypeCheckContext::recordReport(DefinitionCheckRecord& record, bool all,
                                            std::unordered_set<const DefinitionCheckRecord*>& visited) {
  kvuStdString out;
  // A record that did not fail also hides its children, unless all is set.
  if (!all && !record.failed) return out;
  // Definitions that refer to each other can make the records a cycle; each record is therefore
  // reported once, at the first place the walk reaches it.
  if (!visited.insert(&record).second) return out;
  if (!record.problems.empty()) {
    // The trailing problems made under one checked definition: the last
    // check attempt.
    const NameDefinition* attempt = record.problems.back().checkedDefinition;
    std::set<std::string> shown;
    const TypeProblem* earliest = nullptr;
    // Runs from the newest entry backwards. With entries made under f, g, g only the last two are
    // read, and the later one is printed first.
    for (auto p = record.problems.rbegin(); p != record.problems.rend() && p->checkedDefinition == attempt; ++p) {
      if (!p->isProblem && !all) continue;
      // The heading waits for the first entry that is shown, so a record without one adds no
      // heading.
      if (out.empty()) {
        out = "- ";
        out += definitionText(record.definition);
        out += "\n";
      }
      const kvuStdString text = problemText(*p);
      // Repeated passes over the same definition can record the same problem again; equal texts
      // are printed once.
      if (!shown.insert(text.str()).second) continue;
      out += text;
      out += "\n";
      // Overwritten in every round, so it ends at the oldest entry printed, the one that decides
      // below whether the section is kept.
      earliest = &*p;
    }
    // A definition that only failed through a reference to one not checked
    // yet says nothing of its own.
    if (earliest == nullptr || earliest->text.str().find(kUndefinedReference) != std::string::npos) out = kvuStdString();
  }
  // Runs even when the record's own section was dropped, so the definition that caused a failed
  // reference can still be reported. Nesting follows the program, hence the stack guard.
  for (DefinitionCheckRecord* child : record.children)
    out += ogm::withStackSpace([&] { return recordReport(*child, all, visited); });
  return out;
}

kvuStdString TypeCheckContext::failureReport() {
  DefinitionCheckRecord* root = recordOf(rootDefinition);
  return root != nullptr ? recordReport(*root, false) : kvuStdString();
}

kvuStdString TypeCheckContext::buildFailureReport() {
  // Every record is prepared before any is reported, because the report reads the failed flags of
  // children and the texts of other definitions.
  for (auto& entry : records) prepareReportTexts(entry.second);
  return failureReport();
}

}  // namespace FENU_Interpreter
