#pragma once

// Types from their texts, and environments that know the variables written
// in them, for the unification and matching tests.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TypeCheckingEnvironment.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/types/TypeVariables.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes::testing {

inline DataType T(const char* text) {
  kvu::kvuStdString error;
  DataType type(ParseDataType(text, error));
  EXPECT_TRUE(error.empty()) << text << ": " << error.str();
  return type;
}

using TypePairs = std::vector<std::pair<DataType, DataType>>;

// Gives the environment entries for the variables as they are written in
// the type (no renumbering), with the restrictions they carry there.
inline void Enter(TypeCheckingEnvironment& environment, const DataType& type) {
  unsigned min = 0;
  unsigned max = 0;
  type.FindMinMaxPolyTypesContinue(min, max);
  environment.table().ensureVariables(max);
  PolyMapTable variables;
  type.GetPolymorphicSubTypesData(variables);
  environment.table().applyRestrictions(variables);
}

// Enters the types of the pairs and unifies each pair (mode 0); every one
// must succeed.
inline void Prepare(TypeCheckingEnvironment& environment, TypePairs& before) {
  for (auto& [a, b] : before) {
    Enter(environment, a);
    Enter(environment, b);
  }
  for (auto& [a, b] : before) EXPECT_TRUE(environment.unify(a, b, umSameWidth)) << Text(a) << " with " << Text(b);
}

// The text of a resolved copy.
inline std::string Resolved(TypeCheckingEnvironment& environment, const DataType& type) {
  DataType copy(type);
  environment.resolve(copy);
  return Text(copy);
}

// What variable k stands for now.
inline std::string ResolvedVariable(TypeCheckingEnvironment& environment, unsigned k) {
  return Resolved(environment, Var(k));
}

inline unsigned RepresentativeOf(TypeCheckingEnvironment& environment, unsigned k) {
  environment.table().representative(k);
  return k;
}

inline std::string ModeName(UnifyMode mode) {
  return mode == umFirstWider ? "mode 1" : mode == umSecondWider ? "mode 255" : "mode 0";
}

// An environment that keeps what the closing check reports.
class RecordingEnvironment : public TypeCheckingEnvironment {
 public:
  void reportError(const kvu::kvuStdString& text) override { reports.push_back(text.str()); }

  std::vector<std::string> reports;
};

}  // namespace FENU_DataTypes::testing
