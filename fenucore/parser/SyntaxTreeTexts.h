#pragma once

#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

using kvu::kvuStdString;

class ExpressionImp;
class NameDefinition;

// The texts that the printers of the syntax tree make. Each call has its
// own printer and keeps nothing, so calls may run on any number of threads
// over one tree as long as nobody changes it meanwhile; only allocation
// failure is thrown.

// The expression written back as program text.
kvuStdString expressionSourceText(const ExpressionImp& expression);
// The same cut short below two levels of nesting: f(g(h(...))).
kvuStdString expressionSourceTextShort(const ExpressionImp& expression);
// The definition written back as program text, with its type and its
// "where" block.
kvuStdString definitionSourceText(const NameDefinition& definition);
// The indented description of the definition's tree.
kvuStdString astDescriptionText(const NameDefinition& definition);
// The documentation of a program or library: format "markdown" gives
// Markdown, "text" console text, anything else console text with colours.
kvuStdString documentationText(const NameDefinition& definition, const kvuStdString& format);

}  // namespace FENU_Parser
