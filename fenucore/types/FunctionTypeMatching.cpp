#include "fenucore/types/FunctionTypeMatching.h"

#include "fenucore/types/TypeVariables.h"

namespace FENU_DataTypes {

namespace {

// The argument count of a function whose result and arguments are all Bool,
// Int, Float or String (the usual implementation of an operator, and the
// usual request for one), else -1.
int BasicPrimesFunctionArity(DataTypeImp& type) {
  const int n = type.GetTypeCode() == tcFunction ? type.GetArgumentCount() : -1;
  for (int i = 0; i <= n; ++i) {
    const cTypeCode code = type.GetArgumentType(static_cast<unsigned>(i))->GetTypeCode();
    if (code < tcBool || code > tcString) return -1;
  }
  return n;
}

}  // namespace

int MatchDataTypes(const DataType& registered, const DataType& requested, UnifyMode mode) {
  // Two functions over basic primes unify exactly when they are the same:
  // no copies, no environment.
  const int n = BasicPrimesFunctionArity(*registered);
  if (n >= 0 && BasicPrimesFunctionArity(*requested) >= 0) {
    if (n != requested->GetArgumentCount()) return 0;
    for (int i = 0; i <= n; ++i) {
      const auto at = static_cast<unsigned>(i);
      if (registered->GetArgumentType(at)->GetTypeCode() != requested->GetArgumentType(at)->GetTypeCode()) return 0;
    }
    return 2;
  }

  // Copies: a polymorphic type is cloned, so the caller's types stay as
  // they are. Both are numbered from 1 in the order of first appearance;
  // the requested type's variables take part in this comparison only.
  DataType mine(registered);
  DataType theirs(requested);
  theirs.NormalizePolyTypes();
  PolyMapTable renumbered;
  const unsigned count = mine.RenumberPolyTypesFrom(0, renumbered);
  if (mine->Compare(*theirs) == 0) return 2;

  // An environment only for types that differ, the usual answer of a
  // catalogue search.
  TypeCheckingEnvironment environment;
  if (count > 0) {
    environment.table().ensureVariables(count);
    environment.table().applyRestrictions(renumbered);
  }
  DataType fresh(requested);
  environment.instantiate(fresh);
  return environment.unify(mine, fresh, mode) ? 1 : 0;
}

}  // namespace FENU_DataTypes
