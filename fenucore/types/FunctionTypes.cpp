/*
 * Lays a function type out as one flat list with the result at index 0, so that argument i sits at
 * index i and one accessor serves both. The free functions build on that layout: one makes a
 * function over type variables, one appends a function after its own arguments to type an
 * application, and one splits the arguments by a mask to type a partial application.
 */
#include "fenucore/types/FunctionTypes.h"

#include "fenucore/types/SimpleTypes.h"

namespace FENU_DataTypes {

namespace {

SubTypeArray ResultAndArguments(DataType result, std::vector<DataType> arguments) {
  SubTypeArray subTypes;
  subTypes.reserve(arguments.size() + 1);
  subTypes.push_back(std::move(result));
  for (DataType& argument : arguments) subTypes.push_back(std::move(argument));
  return subTypes;
}

DataType Variable(uint32_t k) { return DataType(new DataTypePurePolymorphic(TypeVariableCode(k), 0)); }

}  // namespace

DataTypeFunction::DataTypeFunction(DataType result, std::vector<DataType> arguments)
    : DataTypeComplex(tcFunction, ResultAndArguments(std::move(result), std::move(arguments))) {}

void DataTypeFunction::AppendArgument(DataType argument) { subTypes.push_back(std::move(argument)); }

kvu::kvuStdString DataTypeFunction::GetText() const {
  kvu::kvuStdString text = "(";
  for (std::size_t i = 1; i < subTypes.size(); ++i) {
    if (i > 1) text += " * ";
    text += subTypes[i]->GetText();
  }
  text += " -> ";
  text += subTypes[0]->GetText();
  text += ")";
  return text;
}

// With n arguments the list has n + 1 entries, so i = n is still in range and i = n + 1 gives a
// reference to the common UndefinedDataType, not to a new handle.
DataType& DataTypeFunction::GetArgumentType(unsigned i) {
  return i < subTypes.size() ? subTypes[i] : UndefinedDataType;
}

DataTypeImp* DataTypeFunction::Rebuilt(SubTypeArray&& subTypes) const {
  return new DataTypeFunction(WholeList{}, std::move(subTypes));
}

DataTypeImp* MakePolymorphicFunctionType(unsigned n) {
  std::vector<DataType> arguments;
  arguments.reserve(n);
  // For n = 2 this gives ('2 * '3 -> '1).
  for (unsigned i = 1; i <= n; ++i) arguments.push_back(Variable(i + 1));
  return new DataTypeFunction(Variable(1), std::move(arguments));
}

DataTypeImp* MakeFunctionApplicationType(unsigned n) {
  DataType function(MakePolymorphicFunctionType(n));
  std::vector<DataType> arguments;
  arguments.reserve(n + 1);
  for (unsigned i = 1; i <= n; ++i) arguments.push_back(sharedCopy(function->GetArgumentType(i)));
  // The result has to be read before the function moves into the list, since the handle no longer
  // holds it afterwards. For n = 2 the whole is ('2 * '3 * ('2 * '3 -> '1) -> '1).
  DataType result = sharedCopy(function->GetArgumentType(0));
  arguments.push_back(std::move(function));
  return new DataTypeFunctionApplication(std::move(result), std::move(arguments));
}

void MakePartialApplicationType(DataTypeFunction& function, const std::vector<bool>& mask, DataType& out) {
  std::vector<DataType> given;
  std::vector<DataType> remaining;
  unsigned n = static_cast<unsigned>(function.GetArgumentCount());
  for (unsigned i = 0; i < n; ++i) {
    bool isGiven = i < mask.size() && mask[i];
    (isGiven ? given : remaining).push_back(sharedCopy(function.GetArgumentType(i + 1)));
  }
  DataType inner(new DataTypeFunction(sharedCopy(function.GetArgumentType(0)), std::move(remaining)));
  // The function follows the given arguments. For (Int * String -> Bool) and the mask {true,
  // false} the outcome is (Int * (Int * String -> Bool) -> (String -> Bool)).
  given.push_back(DataType(function.ShareOrClone()));
  out.assign(new DataTypeFunction(std::move(inner), std::move(given)));
}

}  // namespace FENU_DataTypes
