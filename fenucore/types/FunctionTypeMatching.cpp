#include "fenucore/types/FunctionTypeMatching.h"

#include "fenucore/types/TypeVariables.h"

namespace FENU_DataTypes {

int MatchDataTypes(const DataType& registered, const DataType& requested, UnifyMode mode) {
  // Copies: a polymorphic type is cloned, so the caller's types stay as
  // they are. Both are numbered from 1 in the order of first appearance;
  // the requested type's variables take part in this comparison only.
  DataType mine(registered);
  DataType theirs(requested);
  theirs.NormalizePolyTypes();
  PolyMapTable renumbered;
  const unsigned n = mine.RenumberPolyTypesFrom(0, renumbered);
  if (mine->Compare(*theirs) == 0) return 2;

  // An environment only for types that differ, the usual answer of a
  // catalogue search.
  TypeCheckingEnvironment environment;
  if (n > 0) {
    environment.table().ensureVariables(n);
    environment.table().applyRestrictions(renumbered);
  }
  DataType fresh(requested);
  environment.instantiate(fresh);
  return environment.unify(mine, fresh, mode) ? 1 : 0;
}

}  // namespace FENU_DataTypes
