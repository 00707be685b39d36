#include "fenucore/types/FunctionTypeMatching.h"

#include "fenucore/types/TypeVariables.h"

namespace FENU_DataTypes {

int MatchDataTypes(const DataType& registered, const DataType& requested, UnifyMode mode) {
  // Copies: a polymorphic type is cloned, so the caller's types stay as
  // they are.
  TypeCheckingEnvironment environment;
  DataType mine(registered);
  PolyMapTable renumbered;
  if (unsigned n = mine.RenumberPolyTypesFrom(0, renumbered); n > 0) {
    environment.table().ensureVariables(n);
    environment.table().applyRestrictions(renumbered);
  }
  // The requested type numbered the same way; its variables take part in
  // the comparison only, so they need no environment.
  DataType theirs(requested);
  theirs.NormalizePolyTypes();
  if (mine->Compare(*theirs) == 0) return 2;

  DataType fresh(requested);
  environment.instantiate(fresh);
  return environment.unify(mine, fresh, mode) ? 1 : 0;
}

}  // namespace FENU_DataTypes
