#pragma once

#include <cstdint>
#include <vector>

#include "fenucore/parser/DocFormatters.h"
#include "fenucore/parser/ExpressionVisitor.h"

namespace FENU_Parser {

// Documents a program or a library: one entry per documented definition,
// found by walking the definitions from the given one (a program's private
// and public maps, a library's public map; nothing local to functions, no
// lambdas), then written as one document with a title, the main
// expression and the sections "Definitions", "Functions" and "Libraries".
class DefinitionsDocumentationVisitor : public DefaultExpressionVisitor_Full {
 public:
  // 0 Markdown, 1 console text, 2 console text with colours.
  explicit DefinitionsDocumentationVisitor(uint8_t formatKind) : formatKind_(formatKind) {}

  // The document of the entries collected; called once the walk is done.
  kvuStdString documentText() const;
  const std::vector<DocEntry>& entries() const { return entries_; }

  // Definitions of no documented kind (binary functions) get no entry: a
  // line on the standard error stream names them.
  void visitNameDefinition(NameDefinition& d) override;
  void visitTypedNameDefinition(TypedNameDefinition& d) override;
  void visitProgramDefinition(ProgramDefinition& d) override;
  void visitLibraryDefinition(LibraryDefinition& d) override;
  void visitFunctionDefinition(FunctionDefinition& d) override;
  void visitExternalNameDefinition(ExternalNameDefinition& d) override;

 private:
  void addEntry(int32_t kind, kvuStdString heading, kvuStdString detail, kvuStdString typeText,
                const kvuStdString& comment);
  // Visits the private map (for a program) and then the public map of the
  // definition's local context.
  void descend(NameDefinition& d, bool withPrivate);

  std::vector<DocEntry> entries_;
  uint8_t formatKind_;
};

}  // namespace FENU_Parser
