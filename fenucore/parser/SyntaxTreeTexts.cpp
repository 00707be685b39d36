/*
 * Offers the tree printers as plain functions: each call creates a visitor, sends it through the
 * expression or definition and returns the collected text. Since the visitor is local, no budget
 * or buffer carries over between calls.
 */
#include "fenucore/parser/SyntaxTreeTexts.h"

#include "fenucore/parser/AstDescriptor.h"
#include "fenucore/parser/DefinitionsDocumentation.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/SourceGenerator.h"

namespace FENU_Parser {

namespace {

// The printers only read, but accept is the visitors' one entry.
kvuStdString sourceText(const ExpressionImp& expression, int32_t depth) {
  SourceGeneratorExpressionVisitor generator(depth);
  const_cast<ExpressionImp&>(expression).accept(generator);
  return generator.text();
}

}  // namespace

// Budget -1 is counted down from there and so does not reach the cut-off at 0.
kvuStdString expressionSourceText(const ExpressionImp& expression) { return sourceText(expression, -1); }

kvuStdString expressionSourceTextShort(const ExpressionImp& expression) { return sourceText(expression, 2); }

kvuStdString definitionSourceText(const NameDefinition& definition) {
  SourceGeneratorExpressionVisitor generator(-1);
  const_cast<NameDefinition&>(definition).accept(generator);
  return generator.text();
}

kvuStdString astDescriptionText(const NameDefinition& definition) {
  AstDescriptorExpressionVisitor descriptor;
  const_cast<NameDefinition&>(definition).accept(descriptor);
  return descriptor.text();
}

kvuStdString documentationText(const NameDefinition& definition, const kvuStdString& format) {
  // Colours are the fallback for every unmatched format. The comparison is exact, so "Markdown"
  // with a capital also ends up with kind 2.
  uint8_t kind = 2;
  if (format == "markdown")
    kind = 0;
  else if (format == "text")
    kind = 1;
  DefinitionsDocumentationVisitor documentation(kind);
  const_cast<NameDefinition&>(definition).accept(documentation);
  return documentation.documentText();
}

}  // namespace FENU_Parser
