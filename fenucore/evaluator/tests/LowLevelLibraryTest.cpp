/*
 * Tests for the registry of library functions: name order, signature parsing, overload choice,
 * type lookup, help texts, merging into a catalog, and lookup through a thread's active context.
 * Libraries are filled with numbered prototypes, TestFunction<N>, so a test can tell by the number
 * N which entry was found or which cell was made. Ownership is checked by counting: FunctionLives
 * covers the prototypes in the libraries as well as the cells that tests make themselves, so a
 * cell left unreleased in one test would upset the counts in later ones. For that reason stack
 * cells are released by hand, and libraries sit in inner scopes whose end comes before the final
 * count.
 */
#include "fenucore/evaluator/LowLevelLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/types/DataType.h"

namespace {

using FENU_DataTypes::DataType;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::LibraryCreator;
using FENU_Evaluator::LowLevelLibrary;
using FENU_Evaluator::ServiceLibraries;
using FENU_Evaluator::UnifiedLibrary;
using fenu_test::FunctionLives;
using fenu_test::signature;
using fenu_test::takeFunction;
using fenu_test::TestFunction;
using fenu_test::TestLibrary;

// Types are mostly compared by this text, because a lookup may hand out a clone whose address
// differs from that of the registered type.
std::string typeText(const DataType& type) { return type->GetText().str(); }

// Gives the key under which entriesByClass() files a cell class. The identity is read from a
// short-lived cell, which is released again so that calling this between two FunctionLives checks
// does not shift the count.
template <class T>
uintptr_t classOf() {
  T cell;
  const uintptr_t word = cell.classIdentity();
  cell.release();
  return word;
}

// Lists the numbers N of the prototypes held under a name, in the order the container keeps them.
// A name that is only declared has no entry and so adds nothing.
std::vector<int64_t> entryKinds(const LowLevelLibrary& library, const char* name) {
  std::vector<int64_t> kinds;
  const auto [first, last] = library.functionEntries().equal_range(name);
  for (auto it = first; it != last; ++it) kinds.push_back(it->second.prototype->asInt());
  return kinds;
}

// Renders each help entry as "text : type", in stored order. An unknown name gives an empty list,
// so a test that must know whether the name has a record at all asks helpTexts() directly.
std::vector<std::string> helpOf(const LowLevelLibrary& library, const char* name) {
  std::vector<std::string> texts;
  const auto it = library.helpTexts().find(name);
  if (it != library.helpTexts().end())
    for (const auto& entry : it->second) texts.push_back(std::string(entry.text) + " : " + typeText(*entry.type));
  return texts;
}

// The reference is operator< of std::string_view, which compares bytes as unsigned values. All 17
// names are paired with each other and with themselves, so equal texts must answer false as well.
// For example, the two names starting with "abcdefghijklmnop" differ only at byte 16, just after
// two full eight-byte steps, where 0x01 must come before 0x80; a signed comparison would turn them
// round.
TEST(LibraryNameOrder, IsTheByteWiseOrderOfTheTexts) {
  // Differences before, at and after the eight-byte steps, bytes above 0x7F,
  // and texts that begin with one another.
  const std::vector<std::string_view> names = {"",
                                               "a",
                                               "b",
                                               "ab",
                                               "abcdefgh",
                                               "abcdefgi",
                                               "abcdefgh1",
                                               "abcdefghXa",
                                               "abcdefghXb",
                                               "__operator_bin_+",
                                               "__operator_bin_-",
                                               "__operator_bin_+=",
                                               "z",
                                               "\xc3\xa4",
                                               "abcdefg\xff",
                                               "abcdefghijklmnop\x01",
                                               "abcdefghijklmnop\x80"};
  for (std::string_view a : names)
    for (std::string_view b : names)
      EXPECT_EQ(LowLevelLibrary::NameOrder::before(a, b), a < b) << '"' << a << "\" against \"" << b << '"';
}

// Both an unfinished signature and a null pointer yield the one UndefinedDataType object. The
// comparison is by address, so a caller can detect a failed parse by identity and need not look at
// the text.
TEST(TypeFromSignature, ParsesOrGivesTheSharedUndefined) {
  EXPECT_EQ(typeText(FENU_Evaluator::typeFromSignature("( Int * Int -> Bool )")), "(Int * Int -> Bool)");
  const DataType a = FENU_Evaluator::typeFromSignature("( Int -> ");
  const DataType b = FENU_Evaluator::typeFromSignature("( Int -> ");
  EXPECT_EQ(a.Get(), FENU_DataTypes::UndefinedDataType.Get());
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(FENU_Evaluator::typeFromSignature(nullptr).Get(), FENU_DataTypes::UndefinedDataType.Get());
}

// Follows one library through the different ways of adding a function, then checks the separate
// views of it: entries by name, declared types, entries by class and help texts.
TEST(LowLevelLibrary, EntriesKeepTheirOrderAndTheFirstClassEntryStays) {
  {
    // The inner scope runs the library's destructor before the last count, which must then be 0.
    TestLibrary library;
    library.registerFunction<TestFunction<1>>("alpha", signature("( Int -> Int )"), "Alpha help.");
    // Declaring gives the name a type and a help text but no prototype, so "beta" has no
    // implementation until the calls below add some.
    library.declareFunction("beta", signature("( '1 -> '1 )"), "General beta.");
    // Class 1 again, under another name: its first entry stays.
    library.addFunction<TestFunction<1>>("beta", signature("( Int -> Int )"), nullptr, true);
    library.addFunction<TestFunction<2>>("beta", signature("( Float -> Float )"), "Float beta.", true);
    // This call takes a ready prototype and hands it over to the library. Its help stays in the
    // entry and does not reach helpTexts(), which is why the list for "beta" further down has two
    // texts although three calls gave or could give one.
    library.addFunctionEntry("beta", signature("( String -> String )"), new (FENU_Evaluator::allocateCells<1>())
                             TestFunction<3>(), "Help kept only in the entry.", true);
    // Never declared: held, but invisible to name lookup.
    library.addFunction<TestFunction<4>>("hidden", signature("( Bool -> Bool )"), nullptr, false);

    // Entries under one name stay in the order of their registration; overload choice depends on
    // that order.
    EXPECT_EQ(entryKinds(library, "beta"), (std::vector<int64_t>{1, 2, 3}));
    // One entry for "alpha", three for "beta" and one for "hidden"; the declaration of "beta"
    // counts for none.
    EXPECT_EQ(library.functionEntries().size(), 5u);
    EXPECT_EQ(library.declaredFunctions().size(), 2u);
    EXPECT_EQ(library.findDeclaredType("hidden"), nullptr);

    // Class 1 was added under "alpha" and then under "beta". The class view keeps the first, so
    // the type found for a cell of that class does not depend on what is registered later.
    const auto& first = library.entriesByClass().at(classOf<TestFunction<1>>());
    EXPECT_EQ(first.name, "alpha");
    // Compared by address: the entry points at the caller's DataType and holds no copy, so a type
    // passed in must outlive the library. signature() meets this by giving the same object again
    // for the same text.
    EXPECT_EQ(first.type, &signature("( Int -> Int )"));
    EXPECT_FALSE(first.isOverload);
    // Five entries but four classes, since class 1 appears twice.
    EXPECT_EQ(library.entriesByClass().size(), 4u);

    const auto beta = library.functionEntries().equal_range("beta");
    EXPECT_TRUE(beta.first->second.isOverload);
    EXPECT_STREQ(std::next(beta.first, 2)->second.help, "Help kept only in the entry.");
    // The implementation of class 1 was added with null help and leaves no line here.
    EXPECT_EQ(helpOf(library, "beta"), (std::vector<std::string>{"General beta. : ('1 -> '1)",
                                                                  "Float beta. : (Float -> Float)"}));
    EXPECT_EQ(helpOf(library, "alpha"), (std::vector<std::string>{"Alpha help. : (Int -> Int)"}));
    // One live prototype for each entry, the second one of class 1 included. The temporary cell
    // made by classOf() has already been released.
    EXPECT_EQ(FunctionLives::live(), 5);
  }
  EXPECT_EQ(FunctionLives::live(), 0);
}

// The help of the declaration goes to the front even when it is declared last, as here, after two
// overloads. The overloads keep their own order behind it.
TEST(LowLevelLibrary, DeclaredHelpStandsFirstAndNullHelpIsEmpty) {
  TestLibrary library;
  library.addFunction<TestFunction<1>>("f", signature("( Int -> Int )"), "Int form.", true);
  library.addFunction<TestFunction<2>>("f", signature("( Float -> Float )"), "Float form.", true);
  library.declareFunction("f", signature("( '1 -> '1 )"), "General form.");
  EXPECT_EQ(helpOf(library, "f"), (std::vector<std::string>{"General form. : ('1 -> '1)", "Int form. : (Int -> Int)",
                                                             "Float form. : (Float -> Float)"}));
  // Called directly, addHelpText() stores a null text as an empty one, so the type is still
  // listed. Null help given to declareFunction() instead adds no record, as the case of "h" below
  // shows.
  library.addHelpText("g", signature("( Int -> Int )"), nullptr);
  EXPECT_EQ(helpOf(library, "g"), (std::vector<std::string>{" : (Int -> Int)"}));
  // A declaration without help adds no help entry.
  library.declareFunction("h", signature("( Int -> Int )"), nullptr);
  EXPECT_EQ(library.helpTexts().count("h"), 0u);
}

// Two entries may point at one prototype. The destructor has to release by distinct pointer and
// not by entry, or the shared cell would be released twice.
TEST(LowLevelLibrary, EachDistinctPrototypeIsReleasedOnce) {
  {
    TestLibrary library;
    FENU_Evaluator::EvClosureBaseCell* shared = new (FENU_Evaluator::allocateCells<1>()) TestFunction<5>();
    library.addFunctionEntry("one", signature("( Int -> Int )"), shared, nullptr, false);
    library.addFunctionEntry("two", signature("( Int -> Int )"), shared, nullptr, false);
    // One cell is alive although two entries refer to it.
    EXPECT_EQ(FunctionLives::live(), 1);
  }
  EXPECT_EQ(FunctionLives::live(), 0);
  // An empty library has nothing to give up.
  { TestLibrary empty; }
  EXPECT_EQ(FunctionLives::live(), 0);
}

// Callers may pass names whose storage ends or changes right after the call. The library must
// therefore keep its own text, and the catalog must keep another, since it can outlive the library
// it was merged from.
TEST(LowLevelLibrary, NamesAreCopiedInByTheLibraryAndByTheCatalog) {
  UnifiedLibrary catalog;
  {
    // A name made at run time, its text overwritten once registered.
    std::string name = "made";
    TestLibrary library;
    library.registerFunction<TestFunction<1>>(name, signature("( Int -> Int )"), "Made.");
    // The name is a temporary string that dies at the end of this statement, so a stored view of
    // it would dangle.
    library.addFunction<TestFunction<2>>(name + "Too", signature("( Int -> Int )"), "Too.", false);
    // The new text has the same length as "made" and overwrites it in place. Had the library kept
    // a view of the string, its key would now read "gone".
    name.assign("gone");
    EXPECT_NE(library.findDeclaredType("made"), nullptr);
    EXPECT_EQ(library.findDeclaredType("gone"), nullptr);
    // The key and the name inside the entry are checked separately, as each could refer to
    // different storage.
    EXPECT_EQ(library.functionEntries().begin()->first, "made");
    EXPECT_EQ(library.functionEntries().begin()->second.name, "made");
    EXPECT_EQ(helpOf(library, "madeToo"), (std::vector<std::string>{"Too. : (Int -> Int)"}));
    // The merge has to come before the scope ends, while the library's entries still exist.
    catalog.mergeLibrary(library);
  }
  // The library is gone with its copies; the catalog reads its own.
  EXPECT_NE(catalog.findDeclaredType("made"), nullptr);
  // The prototypes were released together with the library, so only names are read from the
  // catalog here and no cell is made from it. "made" sorts before "madeToo" because a text comes
  // before its own extensions.
  std::vector<std::string> names;
  for (const auto& [key, entry] : catalog.functionEntries()) names.push_back(std::string(key) + "/" + std::string(entry.name));
  EXPECT_EQ(names, (std::vector<std::string>{"made/made", "madeToo/madeToo"}));
  EXPECT_EQ(catalog.entriesByClass().at(classOf<TestFunction<2>>()).name, "madeToo");
}

// A null prototype is reported by an exception at registration, before an entry is made, so
// lookups need not expect an entry without one.
TEST(LowLevelLibrary, NoPrototypeIsRefused) {
  TestLibrary library;
  EXPECT_THROW(library.registerFunction("f", signature("( Int -> Int )"), nullptr, nullptr), std::invalid_argument);
  EXPECT_TRUE(library.functionEntries().empty());
}

// One row of the overload table: the signatures in the order they are registered under "f", the
// signature asked for, and the number of the implementation that should be made.
struct OverloadCase {
  std::vector<const char*> registered;  // implementation k + 1 at position k
  const char* requested;
  int64_t chosen;  // 0: none
};

// The choice takes two steps: an exact match anywhere in the order wins, and only without one does
// the first compatible entry win. Asking for String -> String from Int -> Int, Float -> Float and
// '1 -> '1 finds no exact match, and the third is the first that fits, so 3 is expected. With
// several candidates and none compatible, as when two arguments are asked of one-argument
// functions, the result is null.
TEST(LowLevelLibrary, NewFunctionCellChoosesTheFirstExactElseTheFirstCompatible) {
  const std::vector<OverloadCase> cases = {
      {{"( Int -> Int )", "( Float -> Float )", "( '1 -> '1 )"}, "( Float -> Float )", 2},
      {{"( Int -> Int )", "( Float -> Float )", "( '1 -> '1 )"}, "( String -> String )", 3},
      {{"( Int -> Int )", "( Float -> Float )", "( '1 -> '1 )"}, "( Int -> Int )", 1},
      // An exact match later in the order wins over an earlier compatible one.
      {{"( '1 -> '1 )", "( Int -> Int )", "( Float -> Float )"}, "( Float -> Float )", 3},
      {{"( '1 -> '1 )", "( Int -> Int )", "( Float -> Float )"}, "( String -> String )", 1},
      {{"( Int -> Int )", "( Float -> Float )"}, "( String -> String )", 0},
      {{"( Int -> Int )", "( Float -> Float )"}, "( Int * Int -> Int )", 0},
      // One implementation is taken for any type.
      {{"( Int -> Int )"}, "( String -> String )", 1},
  };
  for (const OverloadCase& c : cases) {
    TestLibrary library;
    // The implementation number is a template argument and must be known at compile time, hence
    // one line per position. A row with more than three signatures would need another line here,
    // or its fourth would be silently left out.
    const auto add = [&](std::size_t k, const DataType& type) {
      if (k == 0) library.addFunction<TestFunction<1>>("f", type, nullptr, true);
      if (k == 1) library.addFunction<TestFunction<2>>("f", type, nullptr, true);
      if (k == 2) library.addFunction<TestFunction<3>>("f", type, nullptr, true);
    };
    for (std::size_t k = 0; k < c.registered.size(); ++k) add(k, signature(c.registered[k]));
    // takeFunction() turns the new cell into its number and a null result into 0, which is what 0
    // in the table stands for.
    EXPECT_EQ(takeFunction(library.newFunctionCell("f", signature(c.requested))), c.chosen)
        << c.registered[0] << " ... requested " << c.requested;
    // An unregistered name gives null for the same request, even though a lone implementation is
    // accepted for any type.
    EXPECT_EQ(library.newFunctionCell("g", signature(c.requested)), nullptr);
  }
  // Each round's library is gone by now, and so are the cells that were taken from it.
  EXPECT_EQ(FunctionLives::live(), 0);
}

// A type with variables such as '1 is cloned for the caller, so binding the variables in one use
// cannot alter the registered type. A concrete type has nothing to bind and is shared without a
// copy.
TEST(LowLevelLibrary, GetFunctionTypeClonesPolymorphicAndSharesConcreteTypes) {
  TestLibrary library;
  const DataType& polymorphic = signature("( '1 * List['1] -> '1 )");
  const DataType& concrete = signature("( Int -> Bool )");
  library.registerFunction<TestFunction<1>>("poly", polymorphic, nullptr);
  library.registerFunction<TestFunction<2>>("conc", concrete, nullptr);
  library.registerFunction<TestFunction<3>>("other", signature("( Int -> Int )"), nullptr);
  // The first registration of class 3 wins.
  library.addFunction<TestFunction<3>>("again", signature("( Float -> Float )"), nullptr, false);

  // These cells serve only as lookup keys: the type is found by the class of the cell, not by a
  // name.
  TestFunction<1> poly;
  TestFunction<2> conc;
  TestFunction<3> three;
  TestFunction<4> unregistered;

  DataType out;
  ASSERT_TRUE(library.getFunctionType(poly, out));
  // A different object with the same text, which is what a clone must be.
  EXPECT_NE(out.Get(), polymorphic.Get());
  EXPECT_EQ(typeText(out), typeText(polymorphic));
  ASSERT_TRUE(library.getFunctionType(conc, out));
  EXPECT_EQ(out.Get(), concrete.Get());
  ASSERT_TRUE(library.getFunctionType(three, out));
  EXPECT_EQ(typeText(out), "(Int -> Int)");

  // An output that holds the registered object already keeps it.
  DataType holding(polymorphic->Share());
  ASSERT_TRUE(library.getFunctionType(poly, holding));
  EXPECT_EQ(holding.Get(), polymorphic.Get());

  // When the class is unknown, the call returns false and leaves the output as it was. The address
  // is noted first, so that replacing it by an equal type would be noticed too.
  DataType before = FENU_Evaluator::typeFromSignature("String");
  FENU_DataTypes::DataTypeImp* kept = before.Get();
  EXPECT_FALSE(library.getFunctionType(unregistered, before));
  EXPECT_EQ(before.Get(), kept);

  // The element type is spelled out because the four addresses have different pointer types and no
  // common one could be deduced.
  for (EvCell* cell : std::initializer_list<EvCell*>{&poly, &conc, &three, &unregistered}) cell->release();
}

// A name has one declared type, and the arity acts as a filter on it: "pair" takes Int * String
// and is found for 2, but not for 1 or 3. A function without arguments has arity 0, which must not
// be confused with a missing name.
TEST(LowLevelLibrary, DeclaredTypesByNameAndArity) {
  TestLibrary library;
  library.registerFunction<TestFunction<1>>("pair", signature("( Int * String -> Bool )"), nullptr);
  library.registerFunction<TestFunction<2>>("constant", signature("( -> Int )"), nullptr);
  struct Case {
    const char* name;
    uint16_t arity;
    bool found;
  };
  for (const Case& c : {Case{"pair", 2, true}, Case{"pair", 1, false}, Case{"pair", 3, false},
                        Case{"constant", 0, true}, Case{"absent", 0, false}}) {
    const DataType* type = library.findByNameAndArity(c.name, c.arity);
    EXPECT_EQ(type != nullptr, c.found) << c.name << "/" << c.arity;
    if (type != nullptr) {
      // Both lookups must lead to the same stored type object, not merely to equal ones.
      EXPECT_EQ(type, library.findDeclaredType(c.name));
    }
  }
  EXPECT_EQ(library.findDeclaredType("absent"), nullptr);
  EXPECT_EQ(typeText(*library.findDeclaredType("pair")), "(Int * String -> Bool)");
}

// The mark can arrive in two ways: "now" is registered without a flag in the call, while "session"
// gets it from the last argument, though its class is an ordinary TestFunction. Both must survive
// the merge, and an unknown name counts as not dependent.
TEST(LowLevelLibrary, RequestDependenceIsKeptAndMerged) {
  TestLibrary library;
  library.registerFunction<fenu_test::TestClockFunction>("now", signature("( -> DateTime )"), nullptr);
  library.registerFunction("session", signature("( String -> String )"),
                           new (FENU_Evaluator::allocateCells<1>()) TestFunction<1>(), nullptr, true);
  library.registerFunction<TestFunction<2>>("pure", signature("( Int -> Int )"), nullptr);
  UnifiedLibrary catalog;
  catalog.mergeLibrary(library);
  // The casts give the library and the catalog one common pointer type, so the same checks run on
  // both.
  for (const LowLevelLibrary* l : {static_cast<const LowLevelLibrary*>(&library),
                                   static_cast<const LowLevelLibrary*>(&catalog)}) {
    EXPECT_TRUE(l->isRequestDependent("now"));
    EXPECT_TRUE(l->isRequestDependent("session"));
    EXPECT_FALSE(l->isRequestDependent("pure"));
    EXPECT_FALSE(l->isRequestDependent("absent"));
  }
}

// The catalog refers to the prototypes of the merged libraries without owning them, so its end
// must not change the live count. It is placed in a scope inside that of the libraries to make
// this visible.
TEST(UnifiedLibrary, MergesInLibraryOrderAndOwnsNoPrototype) {
  {
    TestLibrary first("First");
    TestLibrary second("Second");
    // Only this library declares "f". The second one adds implementations without declaring the
    // name, which is what lets two libraries share it.
    first.declareFunction("f", signature("( '1 -> '1 )"), "General f.");
    first.addFunction<TestFunction<1>>("f", signature("( Int -> Int )"), nullptr, true);
    first.registerFunction<TestFunction<2>>("g", signature("( Int -> Int )"), "g.");
    // An implementation of f from another library; class 2 stays first's.
    second.addFunction<TestFunction<3>>("f", signature("( Float -> Float )"), nullptr, true);
    second.addFunction<TestFunction<2>>("f", signature("( String -> String )"), nullptr, true);
    second.registerFunction<TestFunction<4>>("h", signature("( Bool -> Bool )"), "h.");
    {
      UnifiedLibrary catalog;
      EXPECT_STREQ(catalog.name(), "Unified function catalog.");
      catalog.mergeLibrary(first);
      catalog.mergeLibrary(second);
      // The entries of the first library come before those of the second, each in its own order:
      // 1, then 3 and 2. Merging in another order would change which compatible overload is
      // chosen.
      EXPECT_EQ(entryKinds(catalog, "f"), (std::vector<int64_t>{1, 3, 2}));
      EXPECT_EQ(catalog.declaredFunctions().size(), 3u);
      // Help texts are not merged; they remain with the individual libraries.
      EXPECT_TRUE(catalog.helpTexts().empty());
      // Class 2 is registered as "g" in the first library and as "f" in the second. The library
      // merged first decides.
      EXPECT_EQ(catalog.entriesByClass().at(classOf<TestFunction<2>>()).name, "g");
      EXPECT_EQ(takeFunction(catalog.newFunctionCell("f", signature("( Float -> Float )"))), 3);
      // "h" has a single implementation, which is taken although the requested type differs.
      EXPECT_EQ(takeFunction(catalog.newFunctionCell("h", signature("( Int -> Int )"))), 4);
      EXPECT_EQ(FunctionLives::live(), 5);
    }
    // All five prototypes are still alive after the catalog has gone; the libraries release them
    // at the end of the outer scope.
    EXPECT_EQ(FunctionLives::live(), 5);
  }
  EXPECT_EQ(FunctionLives::live(), 0);
}

// Each creator registers its functions through the creator frame.
void fillFirst(TestLibrary& library) {
  library.registerFunction<TestFunction<1>>("first", signature("( Int -> Int )"), "First.");
  library.registerFunction<TestFunction<2>>("both", signature("( Int -> Tuple[Int, Int] )"), "Both.");
}
void fillSecond(TestLibrary& library) {
  library.registerFunction<TestFunction<3>>("second", signature("( List['1] -> '1 )"), "Second.");
}
// Registers two prototypes before throwing, so that the half-filled library has something to
// release.
void fillThenFail(TestLibrary& library) {
  library.registerFunction<TestFunction<5>>("doomed", signature("( Int -> Int )"), nullptr);
  library.registerFunction<TestFunction<6>>("doomedToo", signature("( Int -> Int )"), nullptr);
  throw std::runtime_error("out of memory");
}
LowLevelLibrary* createFirst() { return FENU_Evaluator::createLibrary<TestLibrary>(fillFirst); }
LowLevelLibrary* createSecond() { return FENU_Evaluator::createLibrary<TestLibrary>(fillSecond); }
// Fillers run in the order given. This one has three prototypes, numbers 3, 5 and 6, by the time
// the exception leaves the second filler.
LowLevelLibrary* createFailing() { return FENU_Evaluator::createLibrary<TestLibrary>(fillSecond, fillThenFail); }

// Checks the whole life of the record: creators run in order, their libraries are merged into the
// catalog, and clear() gives up the libraries and catalog entries together.
TEST(ServiceLibraries, RegistersInOrderAndClearReleasesEveryPrototypeOnce) {
  {
    ServiceLibraries libraries;
    libraries.registerLibraries({createFirst, createSecond});
    ASSERT_EQ(libraries.libraries().size(), 2u);
    EXPECT_EQ(libraries.catalog().declaredFunctions().size(), 3u);
    EXPECT_EQ(FunctionLives::live(), 3);

    // getFunctionDataType() looks up by class like getFunctionType(), but returns only the result
    // part of the type: for Int -> Tuple[Int, Int] that is Tuple[Int, Int].
    TestFunction<2> both;
    TestFunction<3> second;
    TestFunction<7> unregistered;
    DataType result;
    ASSERT_TRUE(libraries.getFunctionDataType(both, result));
    EXPECT_EQ(typeText(result), "Tuple[Int, Int]");
    ASSERT_TRUE(libraries.getFunctionDataType(second, result));
    EXPECT_EQ(typeText(result), "'1");
    // As with the full type, an unknown class leaves the output untouched.
    DataType before = FENU_Evaluator::typeFromSignature("Float");
    EXPECT_FALSE(libraries.getFunctionDataType(unregistered, before));
    EXPECT_EQ(typeText(before), "Float");
    // Released before clear(), so that the count of 0 afterwards speaks of the prototypes alone.
    for (EvCell* cell : std::initializer_list<EvCell*>{&both, &second, &unregistered}) cell->release();

    libraries.clear();
    EXPECT_EQ(FunctionLives::live(), 0);
    EXPECT_TRUE(libraries.libraries().empty());
    EXPECT_TRUE(libraries.catalog().functionEntries().empty());
    EXPECT_EQ(FunctionLives::made, FunctionLives::released);
  }
  // A second clear by the destructor finds nothing.
  EXPECT_EQ(FunctionLives::live(), 0);
}

// A failure in the second of three creators propagates to the caller. The library finished before
// it stays registered, the failing one is dropped with its prototypes, and the third creator is
// not run.
TEST(ServiceLibraries, ACreatorThatThrowsLeavesNothingBehind) {
  ServiceLibraries libraries;
  EXPECT_THROW(libraries.registerLibraries({createFirst, createFailing, createSecond}), std::runtime_error);
  EXPECT_EQ(libraries.libraries().size(), 1u);
  // These are the two prototypes of createFirst; the three of the failing library have been
  // released.
  EXPECT_EQ(FunctionLives::live(), 2);
  // Both the failing creator and the one after it declare "second", so its absence shows that
  // neither reached the catalog.
  EXPECT_EQ(libraries.catalog().findDeclaredType("second"), nullptr);
}

// A prototype that owns a heap block, counted apart from FunctionLives: the
// kept ones live to the end of the test program.
class KeptFunction : public FENU_Evaluator::EvClosureBaseCell {
 public:
  // The cell's payload holds the only pointer to the block, so the block stays reachable only as
  // long as the cell does.
  KeptFunction() { setPayloadPointer(new int(1)); }
  EvCell* newInstance() override { return new (FENU_Evaluator::allocateCells<1>()) KeptFunction(); }
  // Frees the block and clears the payload, so the cell does not keep a pointer to freed memory.
  // The counter lets the test see whether a prototype was released at all.
  void release() override {
    delete payloadPointer<int>();
    setPayload(0);
    ++released;
  }
  static inline int released = 0;
};
// Takes the base class, unlike the fillers above: createLibrary() accepts this for a TestLibrary
// as well.
void fillKept(LowLevelLibrary& library) {
  library.registerFunction<KeptFunction>("kept", signature("( Int -> Int )"), "help");
}
LowLevelLibrary* createKept() { return FENU_Evaluator::createLibrary<TestLibrary>(fillKept); }

TEST(ServiceLibraries, KeepUntilExitReleasesNothing) {
  auto libraries = std::make_unique<ServiceLibraries>();
  libraries->registerLibraries({createKept});
  // The reference is taken before the pointer is moved away. It stays valid because
  // keepUntilExit() keeps the same object alive and does not move its contents elsewhere.
  const ServiceLibraries& kept = *libraries;
  ServiceLibraries::keepUntilExit(std::move(libraries));
  // The record lives on whole, the prototype with it, and stays reachable:
  // LeakSanitizer reports nothing of it when the test program ends.
  EXPECT_EQ(KeptFunction::released, 0);
  ASSERT_EQ(kept.libraries().size(), 1u);
  EXPECT_EQ(helpOf(*kept.libraries().front(), "kept"), std::vector<std::string>{"help : (Int -> Int)"});
  EXPECT_EQ(entryKinds(kept.catalog(), "kept").size(), 1u);
}

// The list of creators belongs to the whole process and may already hold entries, so positions are
// counted from its size at the start. The creators added here stay in it.
TEST(LibraryCreators, AppendInOrderAndKeepDuplicates) {
  const std::size_t before = FENU_Evaluator::libraryCreators().size();
  FENU_Evaluator::registerLibraryCreator(createSecond);
  FENU_Evaluator::registerLibraryCreator(createFirst);
  FENU_Evaluator::registerLibraryCreator(createSecond);
  // A copy, so the checks below work on a fixed state of the list. A repeated creator is kept as a
  // separate entry.
  const std::vector<LibraryCreator> creators = FENU_Evaluator::libraryCreators();
  ASSERT_EQ(creators.size(), before + 3);
  EXPECT_EQ(creators[before], &createSecond);
  EXPECT_EQ(creators[before + 1], &createFirst);
  EXPECT_EQ(creators[before + 2], &createSecond);
}

// The current catalog is that of the service whose context is active on the calling thread.
// Without one, all three functions return null instead of failing, both before the context is
// opened and after it is closed.
TEST(CurrentCatalog, FollowsTheThreadsEvaluationState) {
  EXPECT_EQ(FENU_Evaluator::currentServiceLibraries(), nullptr);
  EXPECT_EQ(FENU_Evaluator::currentFunctionCatalog(), nullptr);
  EXPECT_EQ(FENU_Evaluator::lookupLibraryFunctionType("first"), nullptr);
  {
    fenu_test::ActiveContext context;
    context.service->libraries().registerLibraries({createFirst});
    EXPECT_EQ(FENU_Evaluator::currentServiceLibraries(), &context.service->libraries());
    EXPECT_EQ(FENU_Evaluator::currentFunctionCatalog(), &context.service->libraries().catalog());
    const DataType* type = FENU_Evaluator::lookupLibraryFunctionType("first");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(typeText(*type), "(Int -> Int)");
    // Only createFirst was registered with this service, so a name from another creator is unknown
    // here.
    EXPECT_EQ(FENU_Evaluator::lookupLibraryFunctionType("second"), nullptr);
  }
  EXPECT_EQ(FENU_Evaluator::currentFunctionCatalog(), nullptr);
}

using LowLevelLibraryDeathTest = ::testing::Test;

// Registering a function also declares its name, and a name can be declared once in a library. The
// second case shows that a plain declaration after a registration clashes too, even with a
// different type.
TEST_F(LowLevelLibraryDeathTest, ANameDeclaredTwiceInOneLibraryEndsTheProcess) {
  // In this style the child process starts the test program anew and runs only this test, so it
  // does not depend on threads alive in the parent. The process ends in the child, and the
  // parent's counts are unaffected.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestLibrary library;
        library.registerFunction<TestFunction<1>>("twice", signature("( Int -> Int )"), nullptr);
        library.registerFunction<TestFunction<2>>("twice", signature("( Int -> Int )"), nullptr);
      },
      "^Cannot register library function 'twice' twice!\n");
  EXPECT_DEATH(
      {
        TestLibrary library;
        library.registerFunction<TestFunction<1>>("again", signature("( Int -> Int )"), nullptr);
        library.declareFunction("again", signature("( '1 -> '1 )"), "General.");
      },
      "^Cannot register library function 'again' twice!\n");
}

// Reuses the name "first" with the same signature as fillFirst but another class. The library is
// valid on its own; the clash arises by name only once both are merged.
LowLevelLibrary* createClashing() {
  return FENU_Evaluator::createLibrary<TestLibrary>([](TestLibrary& library) {
    library.registerFunction<TestFunction<9>>("first", signature("( Int -> Int )"), nullptr);
  });
}

// Unlike a creator that throws, a name declared by two libraries ends the process, so no exception
// reaches the caller.
TEST_F(LowLevelLibraryDeathTest, TwoLibrariesDeclaringOneNameEndTheProcessAtMerge) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ServiceLibraries libraries;
        libraries.registerLibraries({createFirst, createClashing});
      },
      "^Cannot register library function 'first' twice!\n");
}

// A thread context of the shared service, active on the calling thread.
class ServiceThread {
 public:
  // The context is created from the program, so program_ must be declared, and thereby
  // initialized, first. Pushing makes the context current on the constructing thread, and the
  // object must be destroyed on that same thread for the pop to match.
  explicit ServiceThread(const std::shared_ptr<FENU_Evaluator::ServiceInterface>& service)
      : program_(service->createProgramContext(nullptr, FENU_Evaluator::ProgramConfiguration())),
        context_(program_->createThreadContext()) {
    context_->pushOnThread();
  }
  ~ServiceThread() { context_->popFromThread(); }

 private:
  // Kept as a member so that the program outlives its context: members are destroyed in reverse
  // order, the context first.
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> program_;
  std::shared_ptr<FENU_Evaluator::ThreadContextInterface> context_;
};

// Uses classes 11 to 13, which no other creator in the threaded test registers. Otherwise the
// class lookup for a cell could end at an entry from a different library.
LowLevelLibrary* createOverloads() {
  return FENU_Evaluator::createLibrary<TestLibrary>([](TestLibrary& library) {
    library.declareFunction("f", signature("( '1 -> '1 )"), "General f.");
    library.addFunction<TestFunction<11>>("f", signature("( Int -> Int )"), nullptr, true);
    library.addFunction<TestFunction<12>>("f", signature("( Float -> Float )"), nullptr, true);
    library.addFunction<TestFunction<13>>("f", signature("( '1 * List['1] -> '1 )"), nullptr, true);
  });
}

// Many readers use one catalog at the same time without a lock around the calls. All registration
// is finished before the first thread starts; from then on the threads only look things up.
TEST(ServiceLibraries, LookupsFromEightThreadsThreaded) {
  std::shared_ptr<FENU_Evaluator::ServiceInterface> service = std::make_shared<fenu_test::TestService>();
  service->libraries().registerLibraries({createFirst, createSecond, createOverloads});
  // Written once before the threads start, as the text each of their own listings must equal.
  kvu::kvuStdString expectedListing;
  service->libraries().writeDocumentation(expectedListing, "f", true, true);

  std::vector<std::thread> threads;
  // One counter per thread, with the vector at its full size from the start, so each thread writes
  // only its own element and no lock is needed.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before these locals end.
    threads.emplace_back([&, t] {
      // The current catalog is found per thread, so each thread needs its own active context
      // before it can ask for it.
      ServiceThread active(service);
      const UnifiedLibrary* catalog = FENU_Evaluator::currentFunctionCatalog();
      for (int round = 0; round < 100; ++round) {
        int& failed = failures[t];
        // Each comparison adds 1 when it fails. Here the Float overload is an exact match and must
        // win, giving 12.
        failed += takeFunction(catalog->newFunctionCell("f", signature("( Float -> Float )"))) != 12;
        // The two one-argument overloads cannot take this request; '1 * List['1] -> '1 fits with
        // '1 as Bool, giving 13.
        failed += takeFunction(catalog->newFunctionCell("f", signature("( Bool * List[Bool] -> Bool )"))) != 13;
        TestFunction<13> cell;
        DataType type;
        // The text is compared only if the lookup succeeded, so a failed lookup counts once and
        // the type is not read.
        failed += !catalog->getFunctionType(cell, type) || typeText(type) != "('1 * List['1] -> '1)";
        failed += !FENU_Evaluator::currentServiceLibraries()->getFunctionDataType(cell, type) || typeText(type) != "'1";
        cell.release();
        failed += catalog->findByNameAndArity("second", 1) == nullptr;
        // Writing the listing is limited to every tenth round, which makes ten per thread and
        // eighty in all.
        if (round % 10 == 0) {
          kvu::kvuStdString listing;
          FENU_Evaluator::currentServiceLibraries()->writeDocumentation(listing, "f", true, true);
          failed += listing.str() != expectedListing.str();
        }
      }
    });
  }
  // Joining first makes it certain that the counters are final when the next line reads them.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace
