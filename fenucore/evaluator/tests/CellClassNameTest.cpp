// Class names of cells from their demangled C++ names.
#include "fenucore/evaluator/CellClassName.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "fenucore/evaluator/EvCell.h"

namespace {

using FENU_Evaluator::formatCellClassName;

namespace probe {
// The two parameters have different integer types, so a demangler may write suffixes or casts that
// the class name must not show.
template <unsigned K, unsigned short E>
struct Closure {};
template <class D>
struct Counted {};
struct Data {};
struct StackSaverOn {};
template <int N, class P>
struct Function {};
}  // namespace probe

// The rules the cases pin down: "class " goes before each class name, at every nesting depth;
// casts and integer suffixes go, so "(short)-5" becomes "-5"; spaces after commas and between
// closing brackets go; built-in types such as "long long" and the value true stay as written.
TEST(CellClassName, DemangledNamesInTheSystemsForm) {
  struct Case {
    const char* demangled;
    const char* expected;
  };
  const Case cases[] = {
      {"FENU_Evaluator::EvIntegerCell", "class FENU_Evaluator::EvIntegerCell"},
      {"FENU_Evaluator::EvClosureCell<8u, 0u>", "class FENU_Evaluator::EvClosureCell<8,0>"},
      {"FENU_Evaluator::EvClosureCell<(unsigned short)8, (unsigned short)4>",
       "class FENU_Evaluator::EvClosureCell<8,4>"},
      {"A<-1, 2l, 3ul, 4ll, (short)-5>", "class A<-1,2,3,4,-5>"},
      {"FENU_Evaluator::EvRefCountValueCell<FENU_Evaluator::EvSequenceData>",
       "class FENU_Evaluator::EvRefCountValueCell<class FENU_Evaluator::EvSequenceData>"},
      {"FENU_Evaluator::EvArrayCell_Optimized<long long>", "class FENU_Evaluator::EvArrayCell_Optimized<long long>"},
      {"FENU_Evaluator::EvFunctionCell<3, FENU_Evaluator::StackPolicy_StackSaverOn>",
       "class FENU_Evaluator::EvFunctionCell<3,class FENU_Evaluator::StackPolicy_StackSaverOn>"},
      {"Outer<Inner<1u, unsigned int>, Other<Leaf> >", "class Outer<class Inner<1,unsigned int>,class Other<class Leaf>>"},
      {"FENU_Evaluator::ParallelEvaluator::JobEvCell", "class FENU_Evaluator::ParallelEvaluator::JobEvCell"},
      {"Flag<true>", "class Flag<true>"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatCellClassName(c.demangled), c.expected) << c.demangled;
}

// Takes the names from typeid and not from fixed text, so it also checks that what the toolchain's
// demangler writes is understood, including the anonymous namespace with its space and brackets.
TEST(CellClassName, FromRunTimeTypes) {
  using FENU_Evaluator::demangledTypeName;
  EXPECT_EQ(formatCellClassName(demangledTypeName(typeid(probe::Closure<8, 4>).name())),
            "class (anonymous namespace)::probe::Closure<8,4>");
  EXPECT_EQ(formatCellClassName(demangledTypeName(typeid(probe::Counted<probe::Data>).name())),
            "class (anonymous namespace)::probe::Counted<class (anonymous namespace)::probe::Data>");
  EXPECT_EQ(formatCellClassName(demangledTypeName(typeid(probe::Function<2, probe::StackSaverOn>).name())),
            "class (anonymous namespace)::probe::Function<2,class (anonymous namespace)::probe::StackSaverOn>");
  // Goes through the function that takes a cell and names it by its run-time type.
  EXPECT_EQ(FENU_Evaluator::getCellClassName(FENU_Evaluator::EvValueCell()).str(),
            "class FENU_Evaluator::EvValueCell");
}

}  // namespace
