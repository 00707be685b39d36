/*
 * Supplies the written forms of operators and the small texts for constants, types and parameter
 * lists. operatorText reads from a table that is filled on first use and then shared; the other
 * functions build a new string on each call.
 */
#include "fenucore/parser/TextPieces.h"

#include <array>
#include <vector>

#include "fenucore/parser/NameContexts.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

// TEMPORARY until the lexer's operatorText lands: the same written forms.
const kvuStdString& operatorText(char code) {
  // The initialiser of a local static runs once, even with several threads. The table is never
  // deleted, so returned references stay valid until the process ends.
  static const std::array<kvuStdString, 128>* const texts = [] {
    auto* table = new std::array<kvuStdString, 128>();
    for (int c = 0; c < 128; ++c)
      if ((c >= 33 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 127))
        (*table)[c] = kvuStdString::fromChar(static_cast<char>(c));
    // These overwrite the single characters entered above, so the order matters: '=' first stands
    // for "=" and then becomes "==". A letter that is not listed keeps an empty text.
    const std::pair<char, const char*> forms[] = {
        {'=', "=="}, {'N', "!="}, {'L', "<="}, {'G', ">="}, {'A', "&&"}, {'a', "&&"}, {'O', "||"},
        {'o', "||"}, {'!', "!"},  {'C', "->"}, {'D', "=>"}, {'@', "::"}, {'R', ".."}, {'P', "++"},
        {'Q', "--"}, {'w', "**"}, {'M', "%%"}, {'l', "<<"}, {'r', ">>"}, {'c', "$@"}, {'d', "$#"}};
    for (const auto& [c, text] : forms) (*table)[static_cast<unsigned char>(c)] = text;
    return table;
  }();
  static const kvuStdString* const empty = new kvuStdString();
  // Where char is signed, a code such as -1 would index before the table; as unsigned it is 255
  // and gives the empty text.
  const auto index = static_cast<unsigned char>(code);
  return index < 128 ? (*texts)[index] : *empty;
}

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
    // Slots start as null, and one that stays null adds only its separator.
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
