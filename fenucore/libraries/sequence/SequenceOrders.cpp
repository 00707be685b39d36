/*
 * Orders two texts through a collation facet that is looked up on the first call and reused by
 * later ones.
 */
#include "fenucore/libraries/sequence/SequenceOrders.h"

#include <locale>

#include "fenucore/util/Utf8Locale.h"

namespace FENU_Libraries {

bool utf8CollateLess(std::string_view a, std::string_view b) {
  static const std::collate<char>& collation = std::use_facet<std::collate<char>>(kvu::getUtf8Locale());
  return collation.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) < 0;
}

}  // namespace FENU_Libraries
