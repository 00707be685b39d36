/*
 * Turns constants, types and parameter lists into the text pieces that printers of the syntax tree
 * put into their output. Each function builds a new string from its arguments, and they share no
 * state.
 */
#include "fenucore/parser/PrinterTexts.h"

#include <vector>

#include "fenucore/parser/NameContexts.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

kvuStdString floatText(double value) { return kvu::floatToDefaultText(value); }

kvuStdString stringLiteralText(const kvuStdString& value) {
  kvuStdString text("'");
  text += value.encodeLiteral();
  text += "'";
  return text;
}

kvuStdString typeText(const NameDefinition& definition) { return definition.dataType()->GetText(); }

kvuStdString parameterListText(const NameDefinition& function, ParameterOrder order) {
  const NameContext* context = function.localContext();
  const ParameterMap* parameters = context != nullptr ? context->parameters() : nullptr;
  if (parameters == nullptr || parameters->empty()) return kvuStdString();
  std::vector<const kvuStdString*> names;
  if (order == ParameterOrder::byName) {
    for (const auto& entry : *parameters) names.push_back(&entry.first);
  } else {
    // One slot per parameter: if the map yields a before b, but b has position 1 and a position 2,
    // the result is still " b, a ". Position 0 turns into a huge std::size_t in the cast below, so
    // the bound check rejects it.
    names.assign(parameters->size(), nullptr);
    for (const auto& [name, parameter] : *parameters) {
      // A position outside 1 .. n has no slot; the parameter is left out.
      const auto slot = static_cast<std::size_t>(parameter->index() - 1);
      if (slot < names.size()) names[slot] = &name;
    }
  }
  kvuStdString text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += i == 0 ? " " : ", ";
    if (names[i] != nullptr) text += *names[i];
  }
  text += " ";
  return text;
}

}  // namespace FENU_Parser
