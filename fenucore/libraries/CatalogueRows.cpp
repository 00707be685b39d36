#include "fenucore/libraries/CatalogueRows.h"

#include <map>
#include <string_view>

#include "fenucore/libraries/TypeConstants.h"

namespace FENU_Libraries {

Catalogue::Catalogue(std::span<const CatalogueRow> rows) : rows_(rows) {
  std::map<std::string_view, const FENU_DataTypes::DataType*> byText;
  for (const SignatureConstant& constant : signatureConstants())
    byText.emplace(constant.text, &(typeConstants().*constant.field));
  rowTypes_.reserve(rows.size());
  for (const CatalogueRow& row : rows) {
    auto [at, fresh] = byText.try_emplace(row.signature, nullptr);
    if (fresh) at->second = &types_.emplace_back(FENU_Evaluator::typeFromSignature(row.signature));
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
        library.addFunction(name, typeOf(i), row.prototype->make(), row.help, true, row.prototype->requestDependent);
        break;
      case RowKind::Single:
        library.registerFunction(name, typeOf(i), row.prototype->make(), row.help, row.prototype->requestDependent);
        break;
    }
  }
}

}  // namespace FENU_Libraries
