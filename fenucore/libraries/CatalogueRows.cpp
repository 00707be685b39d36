/*
 * Resolves the signature texts of a table of rows to types and registers the rows with them. The
 * constructor looks for each text among those already met, then among the shared constants, and
 * makes a new type only when neither has it. registerInto then walks rows and types by one index,
 * so rowTypes_ holds exactly one entry per row.
 */
#include "fenucore/libraries/CatalogueRows.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "fenucore/libraries/TypeConstants.h"

namespace FENU_Libraries {

namespace {

using TextTypes = std::vector<std::pair<std::string_view, const FENU_DataTypes::DataType*>>;

bool textBefore(const TextTypes::value_type& entry, std::string_view text) { return entry.first < text; }

// The signature constants by text, made once per process; of constants with
// one text the first one.
const TextTypes& constantsByText() {
  static const TextTypes byText = [] {
    TextTypes sorted;
    for (const SignatureConstant& constant : signatureConstants())
      sorted.emplace_back(constant.text, &(typeConstants().*constant.field));
    // Stable, so equal texts keep their table order and lower_bound lands on the first of them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextTypes::value_type& a, const TextTypes::value_type& b) { return a.first < b.first; });
    return sorted;
  }();
  return byText;
}

}  // namespace

Catalogue::Catalogue(std::span<const CatalogueRow> rows) : rows_(rows) {
  const TextTypes& constants = constantsByText();
  // The texts met so far in this table, in text order.
  TextTypes met;
  met.reserve(rows.size());
  rowTypes_.reserve(rows.size());
  for (const CatalogueRow& row : rows) {
    const std::string_view text(row.signature);
    // For rows with texts A, B, A, met ends with two entries and rowTypes_ with three, the first
    // and third pointing to one type.
    auto at = std::lower_bound(met.begin(), met.end(), text, textBefore);
    if (at == met.end() || at->first != text) {
      const auto constant = std::lower_bound(constants.begin(), constants.end(), text, textBefore);
      const FENU_DataTypes::DataType* type =
          constant != constants.end() && constant->first == text
              ? constant->second
              : &types_.emplace_back(FENU_Evaluator::typeFromSignature(row.signature));
      // Inserting at the lower bound keeps met sorted for the next search.
      at = met.emplace(at, text, type);
    }
    rowTypes_.push_back(at->second);
  }
}

void Catalogue::registerInto(FENU_Evaluator::LowLevelLibrary& library) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const CatalogueRow& row = rows_[i];
    const std::string_view name(row.name);
    switch (row.kind) {
      case RowKind::Declared:
        library.declareFunction(name, typeOf(i), row.help);
        break;
      case RowKind::Overload:
        // Each call makes a fresh prototype, so one catalogue can fill several libraries.
        library.addFunction(name, typeOf(i), row.prototype->make(), row.help, true, row.prototype->requestDependent);
        break;
      case RowKind::Single:
        library.registerFunction(name, typeOf(i), row.prototype->make(), row.help, row.prototype->requestDependent);
        break;
    }
  }
}

}  // namespace FENU_Libraries

