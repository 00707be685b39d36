#pragma once

#include <utility>
#include <vector>

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// A function type: sub-types [result, argument 1, ..., argument n].
class FENU_VISIBLE DataTypeFunction : public DataTypeComplex {
 public:
  DataTypeFunction(DataType result, std::vector<DataType> arguments);

  // Appends an argument after the existing ones (references to sub-types
  // taken before may no longer be valid).
  void AppendArgument(DataType argument);

  // "(" arguments joined by " * " " -> " result ")"; "( -> " result ")"
  // without arguments.
  kvu::kvuStdString GetText() const override;
  int GetArgumentCount() const override { return static_cast<int>(subTypes.size()) - 1; }
  // 0 is the result; beyond the last argument UndefinedDataType.
  DataType& GetArgumentType(unsigned i) override;

 protected:
  // Always a DataTypeFunction, also for an application type.
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;

 private:
  // Takes [result, arguments...] as they stand.
  struct WholeList {};
  DataTypeFunction(WholeList, SubTypeArray&& subTypes) : DataTypeComplex(tcFunction, std::move(subTypes)) {}
};

// The type of applying a function to the arguments that come before it;
// made only by MakeFunctionApplicationType.
class FENU_VISIBLE DataTypeFunctionApplication final : public DataTypeFunction {
 public:
  using DataTypeFunction::DataTypeFunction;
};

// n arguments over new variables: result '1, argument i 'i+1.
[[nodiscard]] DataTypeImp* MakePolymorphicFunctionType(unsigned n);

// (A1 * ... * An * F -> R) with F = (A1 * ... * An -> R).
[[nodiscard]] DataTypeImp* MakeFunctionApplicationType(unsigned n);

// The type of a partial application of function (A1 ... An -> R) given the
// arguments whose bit is set in mask (bit i for argument i + 1; missing bits
// count as not given): (given arguments * F -> (remaining arguments -> R)).
// out takes over the new type.
void MakePartialApplicationType(DataTypeFunction& function, const std::vector<bool>& mask, DataType& out);

}  // namespace FENU_DataTypes
