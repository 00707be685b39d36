/*
 * Ties the script-visible names of the sequence functions to the evaluator classes behind them,
 * and enters those names into a library. The data is in constant tables, one for each registration
 * step, whose rows carry a name, a kind, a signature, a prototype and a help text. Creation hands
 * the three steps to the evaluator; each step views its table as a span, builds a catalogue from
 * it the first time it runs, and lets that catalogue register into the library it was given. The
 * catalogues are the only state kept between calls, so libraries created later reuse them.
 */
#include "fenucore/libraries/sequence/SequenceFunctionLibrary.h"

#include <initializer_list>

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/sequence/IndexableFunctions.h"
#include "fenucore/libraries/sequence/SelectFunctions.h"
#include "fenucore/libraries/sequence/SequenceMapFunctions.h"

namespace FENU_Libraries {

namespace {

// Marks a row that introduces a name with its general signature. Such rows carry nullptr as their
// prototype, because the code that runs belongs to the overload rows after them. The general
// signature also says what stays fixed: map goes from Sequence['2]['1] to Sequence['2]['3], so the
// container '2 is the same on both sides, and a list gives a list and an array gives an array.
constexpr RowKind kDeclared = RowKind::Declared;
// Marks a concrete version of the name declared just above it, so the name must be spelled exactly
// as in the declared row. Type variables are numbered afresh in each row: '2 is the container in
// the declared row of map but the result element in its List row. Several names may share one
// class: select and filter both use sopListFilter and sopArrayFilter, and selectMap and filterMap
// both use sopListFilterMap and sopArrayFilterMap. A change to such a class therefore changes the
// deprecated name and its replacement together.
constexpr RowKind kOverload = RowKind::Overload;
// Marks a name that has one concrete signature and no declared row before it, so the row must
// bring its own prototype. map_seq_opt is one, taking just Array[Int] with an Int to Int function;
// strLen is the other, taking just a String. A name that gains a second argument type no longer
// fits this kind and needs a declared row followed by overloads, as length has.
constexpr RowKind kSingle = RowKind::Single;

// Each table holds its step's rows in catalogue order, the signature and
// help texts exactly as the catalogue gives them; a family of functions
// inserts its rows at their places.

constexpr std::initializer_list<CatalogueRow> kSequenceRows = {
    {"map", kDeclared, "(Sequence['2]['1] * ('1 -> '3) -> Sequence['2]['3])", nullptr,
     "Maps the function to sequence elements:\n  map(seq,fun)"},
    {"map", kOverload, "(List['1] * ('1 -> '2) -> List['2])", &prototypeOf<sopListMap>,
     "Maps the function to list elements:\n  map(list,fun)"},
    {"map", kOverload, "(Array['1] * ('1 -> '2) -> Array['2])", &prototypeOf<sopArrayMap>,
     "Maps the function to array elements:\n  map(arr,fun)"},
    {"map_seq", kDeclared, "(Sequence['2]['1] * ('1 -> '3) -> Sequence['2]['3])", nullptr,
     "Maps the function to sequence elements (non-parallel):\n  map_seq(seq,fun)"},
    {"map_seq", kOverload, "(List['1] * ('1 -> '2) -> List['2])", &prototypeOf<sopListMapSeq>,
     "Maps the function to list elements (non-parallel):\n  map_seq(list,fun)"},
    {"map_seq", kOverload, "(Array['1] * ('1 -> '2) -> Array['2])", &prototypeOf<sopArrayMapSeq>,
     "Maps the function to array elements (non-parallel):\n  map_seq(arr,fun)"},
    {"map_seq_opt", kSingle, "(Array[Int] * (Int -> Int) -> Array[Int])", &prototypeOf<sopArrayMapSeqOpt>,
     "DO NOT USE\nMaps the function to array elements (non-parallel):\n  map_seq(arr,fun)"},
    {"mapIdx", kDeclared, "(Sequence['1]['2] * (Int * '2 -> '3) -> Sequence['1]['3])", nullptr,
     "Maps the function to sequence elements:\n  mapIdx(seq,fun)"},
    {"mapIdx", kOverload, "(List['1] * ( Int * '1 -> '2) -> List['2])", &prototypeOf<sopListMapIdx>,
     "Maps the function to list elements:\n  mapIdx(list,fun)"},
    {"mapIdx", kOverload, "(Array['1] * ( Int * '1 -> '2) -> Array['2])", &prototypeOf<sopArrayMapIdx>,
     "Maps the function to array elements:\n  mapIdx(arr,fun)"},
    {"mapIdx_seq", kDeclared, "(Sequence['1]['2] * (Int * '2 -> '3) -> Sequence['1]['3])", nullptr,
     "Maps the function to sequence elements (non-parallel):\n  mapIdx_seq(seq,fun)"},
    {"mapIdx_seq", kOverload, "(List['1] * ( Int * '1 -> '2) -> List['2])", &prototypeOf<sopListMapIdxSeq>,
     "Maps the function to list elements (non-parallel):\n  mapIdx_seq(list,fun)"},
    {"mapIdx_seq", kOverload, "(Array['1] * ( Int * '1 -> '2) -> Array['2])", &prototypeOf<sopArrayMapIdxSeq>,
     "Maps the function to array elements (non-parallel):\n  mapIdx_seq(arr,fun)"},
    {"filter", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements that meet the given condition\n(non-parallel).\n[Deprecated. Use `select`.]"},
    {"filter", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListFilter>,
     "Extracts the list of elements that meet the given condition\n(non-parallel).\n[Deprecated. Use `select`.]"},
    {"filter", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArrayFilter>,
     "Extracts the array of elements that meet the given condition\n(non-parallel).\n[Deprecated. Use `select`.]"},
    {"filter_seq", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements that meet the given condition.\n[Deprecated. Use `select_seq`.]"},
    {"filter_seq", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListFilterSeq>,
     "Extracts the list of elements that meet the given condition.\n[Deprecated. Use `select_seq`.]"},
    {"filter_seq", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArrayFilterSeq>,
     "Extracts the array of elements that meet the given condition.\n[Deprecated. Use `select_seq`.]"},
    {"filterN", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) * Int -> Sequence['2]['1])", nullptr,
     "Extracts at most N elements that meet the given condition.\n[Deprecated. Use `selectN`.]"},
    {"filterN", kOverload, "(List['1] * ('1 -> Bool) * Int -> List['1])", &prototypeOf<sopListFilterN>,
     "Extracts at most N elements that meet the given condition.\n[Deprecated. Use `selectN`.]"},
    {"filterN", kOverload, "(Array['1] * ('1 -> Bool) * Int -> Array['1])", &prototypeOf<sopArrayFilterN>,
     "Extracts at most N elements that meet the given condition.\n[Deprecated. Use `selectN`.]"},
    {"select", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements that meet the given condition\n(non-parallel)."},
    {"select", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListFilter>,
     "Extracts the list of elements that meet the given condition\n(non-parallel)."},
    {"select", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArrayFilter>,
     "Extracts the array of elements that meet the given condition\n(non-parallel)."},
    {"select_seq", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements that meet the given condition."},
    {"select_seq", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListFilterSeq>,
     "Extracts the list of elements that meet the given condition."},
    {"select_seq", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArrayFilterSeq>,
     "Extracts the array of elements that meet the given condition."},
    {"selectN", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) * Int -> Sequence['2]['1])", nullptr,
     "Extracts at most N elements that meet the given condition."},
    {"selectN", kOverload, "(List['1] * ('1 -> Bool) * Int -> List['1])", &prototypeOf<sopListFilterN>,
     "Extracts at most N elements that meet the given condition."},
    {"selectN", kOverload, "(Array['1] * ('1 -> Bool) * Int -> Array['1])", &prototypeOf<sopArrayFilterN>,
     "Extracts at most N elements that meet the given condition."},
    {"selectFrom", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements, from the first one that satisfies \nthe condition, until the end."},
    {"selectFrom", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListSelectFrom>,
     "Extracts the list elements, from the first one that satisfies \nthe condition, until the end."},
    {"selectFrom", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArraySelectFrom>,
     "Extracts the array elements, from the first one that satisfies \nthe condition, until the end."},
    {"selectWhile", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements from the first one until the one\nnot satisfying the condition."},
    {"selectWhile", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListSelectWhile>,
     "Extracts the list elements from the first one until the one\nnot satisfying the condition."},
    {"selectWhile", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArraySelectWhile>,
     "Extracts the array elements from the first one until the one\nnot satisfying the condition."},
    {"selectUntil", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements from the first one until the one\nsatisfying the condition."},
    {"selectUntil", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListSelectUntil>,
     "Extracts the list elements from the first one until the one\nsatisfying the condition."},
    {"selectUntil", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArraySelectUntil>,
     "Extracts the array elements from the first one until the one\nsatisfying the condition."},
    {"selectTrue", kDeclared, "(Sequence['2]['1] * Sequence['2][Bool] -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements for which the corresponding flag is true."},
    {"selectTrue", kOverload, "(List['1] * List[Bool] -> List['1])", &prototypeOf<sopListSelectTrue>,
     "Extracts the list elements for which the corresponding flag is true."},
    {"selectTrue", kOverload, "(Array['1] * Array[Bool] -> Array['1])", &prototypeOf<sopArraySelectTrue>,
     "Extracts the array elements for which the corresponding flag is true."},
    {"selectByIdx", kDeclared, "(Sequence['2]['1] * Sequence['2][Int] -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements with given indexes."},
    {"selectByIdx", kOverload, "(List['1] * List[Int] -> List['1])", &prototypeOf<sopListSelectByIdx>,
     "Extracts the list elements with given indexes."},
    {"selectByIdx", kOverload, "(Array['1] * Array[Int] -> Array['1])", &prototypeOf<sopArraySelectByIdx>,
     "Extracts the array elements with given indexes."},
    {"selectDistinct", kDeclared, "( Sequence['2]['1] -> Sequence['2]['1] )", nullptr,
     "Extracts the locally distinct sequence elements."},
    {"selectDistinct", kOverload, "( List['1] -> List['1] )", &prototypeOf<sopListSelectDistinct>,
     "Extracts the locally distinct list elements."},
    {"selectDistinct", kOverload, "( Array['1] -> Array['1] )", &prototypeOf<sopArraySelectDistinct>,
     "Extracts the locally distinct array elements."},
    {"selectMap", kDeclared, "(Sequence['3]['1] * ('1 -> Bool) * ('1 -> '2 ) -> Sequence['3]['2])", nullptr,
     "Maps a function to sequence elements that meet the condition.\n  selectMap(seq,cond,fn) == map(select(seq,cond),fn)"},
    {"selectMap", kOverload, "(List['1] * ('1 -> Bool) * ('1 -> '2 ) -> List['2])", &prototypeOf<sopListFilterMap>,
     "Maps a function to elements that meet the condition.\n  selectMap(list,cond,fn) == map(select(list,cond),fn)"},
    {"selectMap", kOverload, "(Array['1] * ('1 -> Bool) * ('1 -> '2 ) -> Array['2])", &prototypeOf<sopArrayFilterMap>,
     "Maps a function to elements that meet the condition.\n  selectMap(arr,cond,fn) == map(select(arr,cond),fn)"},
    {"filterMap", kDeclared, "(Sequence['3]['1] * ('1 -> Bool) * ('1 -> '2 ) -> Sequence['3]['2])", nullptr,
     "Maps a function to sequence elements that meet the condition.\n  filterMap(seq,cond,fn) == map(filter(seq,cond),fn)\n[Deprecated. Use `selectMap`.]"},
    {"filterMap", kOverload, "(List['1] * ('1 -> Bool) * ('1 -> '2 ) -> List['2])", &prototypeOf<sopListFilterMap>,
     "Maps a function to elements that meet the condition.\n  filterMap(list,cond,fn) == map(filter(list,cond),fn)\n[Deprecated. Use `selectMap`.]"},
    {"filterMap", kOverload, "(Array['1] * ('1 -> Bool) * ('1 -> '2 ) -> Array['2])", &prototypeOf<sopArrayFilterMap>,
     "Maps a function to elements that meet the condition.\n  filterMap(arr,cond,fn) == map(filter(arr,cond),fn)\n[Deprecated. Use `selectMap`.]"},
    {"mapSelect", kDeclared, "(Sequence['3]['1] * ('1 -> '2 ) * ('2 -> Bool) -> Sequence['3]['2])", nullptr,
     "Maps a function to sequence elements and filter the results.\n  mapSelect(seq,fn,cond) == select(map(seq,fn),cond)"},
    {"mapSelect", kOverload, "(List['1] * ('1 -> '2 ) * ('2 -> Bool) -> List['2])", &prototypeOf<sopListMapFilter>,
     "Maps a function to elements and filter the results.\n  mapSelect(lst,fn,cond) == select(map(lst,fn),cond)"},
    {"mapSelect", kOverload, "(Array['1] * ('1 -> '2 ) * ('2 -> Bool) -> Array['2])", &prototypeOf<sopArrayMapFilter>,
     "Maps a function to elements and filter the results.\n  mapSelect(arr,fn,cond) == select(map(arr,fn),cond)"},
    {"mapFilter", kDeclared, "(Sequence['3]['1] * ('1 -> '2 ) * ('2 -> Bool) -> Sequence['3]['2])", nullptr,
     "Maps a function to sequence elements and filter the results.\n  mapFilter(seq,fn,cond) == filter(map(seq,fn),cond)\n[Deprecated. Use `mapSelect`.]"},
    {"mapFilter", kOverload, "(List['1] * ('1 -> '2 ) * ('2 -> Bool) -> List['2])", &prototypeOf<sopListMapFilter>,
     "Maps a function to elements and filter the results.\n  mapFilter(lst,fn,cond) == filter(map(lst,fn),cond)\n[Deprecated. Use `mapSelect`.]"},
    {"mapFilter", kOverload, "(Array['1] * ('1 -> '2 ) * ('2 -> Bool) -> Array['2])", &prototypeOf<sopArrayMapFilter>,
     "Maps a function to elements and filter the results.\n  mapFilter(arr,fn,cond) == filter(map(arr,fn),cond)\n[Deprecated. Use `mapSelect`.]"},
};

constexpr std::initializer_list<CatalogueRow> kSliceAndAppendRows = {
};

// The declared rows here use Indexable['1]['2]['3], where '2 is the index type and '3 the element
// type. Each overload fixes what its collection leaves open: for __get_element__, List['3] and
// Array['3] turn '2 into Int, String takes an Int and gives a String, and Map['2]['3] keeps '2 as
// its key type. Five names have five rows each (declared, List, Array, String, Map) and strLen
// adds one, so the table has 26 rows. length and size point to the same four classes, and strLen
// shares sopStringLength with both, so those results cannot drift apart.
constexpr std::initializer_list<CatalogueRow> kIndexableRows = {
    {"__get_element__", kDeclared, "(Indexable['1]['2]['3] * '2 -> '3)", nullptr,
     "Extracts an element from the indexable collection:\n  col[idx]"},
    {"__get_element__", kOverload, "(List['3] * Int -> '3)", &prototypeOf<sopListGetElement>,
     "Extracts an element at the given index from the list:\n  lst[N]"},
    {"__get_element__", kOverload, "(Array['3] * Int -> '3)", &prototypeOf<sopArrayGetElement>,
     "Extracts an element at the given index from the array:\n  arr[N]"},
    {"__get_element__", kOverload, "(String * Int -> String)", &prototypeOf<sopStringGetElement>,
     "Extracts a character at the given index from the String:\n  str[N]"},
    {"__get_element__", kOverload, "(Map['2]['3] * '2 -> '3)", &prototypeOf<sopMapGetElement>,
     "Extracts an element at the given index from the map:\n  aMap[N]"},
    {"length", kDeclared, "(Indexable['1]['2]['3] -> Int)", nullptr, "Returns the size of the collection."},
    {"length", kOverload, "(List['3] -> Int)", &prototypeOf<sopListLength>, "Returns the size of the list."},
    {"length", kOverload, "(Array['3] -> Int)", &prototypeOf<sopArrayLength>, "Returns the size of the array."},
    {"length", kOverload, "(String -> Int)", &prototypeOf<sopStringLength>,
     "Returns the length of the character string."},
    {"length", kOverload, "(Map['2]['3] -> Int)", &prototypeOf<sopMapLength>, "Returns the size of the map."},
    {"strLen", kSingle, "(String -> Int)", &prototypeOf<sopStringLength>,
     "Returns the length of the character string."},
    {"size", kDeclared, "(Indexable['1]['2]['3] -> Int)", nullptr, "Returns the size of the collection."},
    {"size", kOverload, "(List['3] -> Int)", &prototypeOf<sopListLength>, "Returns the size of the list."},
    {"size", kOverload, "(Array['3] -> Int)", &prototypeOf<sopArrayLength>, "Returns the size of the array."},
    {"size", kOverload, "(String -> Int)", &prototypeOf<sopStringLength>,
     "Returns the length of the character string."},
    {"size", kOverload, "(Map['2]['3] -> Int)", &prototypeOf<sopMapLength>, "Returns the size of the map."},
    {"empty", kDeclared, "(Indexable['1]['2]['3] -> Bool)", nullptr, "Checks whether the collection is empty."},
    {"empty", kOverload, "(List['3] -> Bool)", &prototypeOf<sopListEmpty>, "Checks whether the list is empty."},
    {"empty", kOverload, "(Array['3] -> Bool)", &prototypeOf<sopArrayEmpty>, "Checks whether the array is empty."},
    {"empty", kOverload, "(String -> Bool)", &prototypeOf<sopStringEmpty>, "Checks whether the string is empty."},
    {"empty", kOverload, "(Map['2]['3] -> Bool)", &prototypeOf<sopMapEmpty>, "Checks whether the map is empty."},
    {"nonEmpty", kDeclared, "(Indexable['1]['2]['3] -> Bool)", nullptr,
     "Checks whether the collection is non-empty."},
    {"nonEmpty", kOverload, "(List['3] -> Bool)", &prototypeOf<sopListNonEmpty>,
     "Checks whether the list is non-empty."},
    {"nonEmpty", kOverload, "(Array['3] -> Bool)", &prototypeOf<sopArrayNonEmpty>,
     "Checks whether the array is non-empty."},
    {"nonEmpty", kOverload, "(String -> Bool)", &prototypeOf<sopStringNonEmpty>,
     "Checks whether the string is non-empty."},
    {"nonEmpty", kOverload, "(Map['2]['3] -> Bool)", &prototypeOf<sopMapNonEmpty>,
     "Checks whether the map is non-empty."},
};

// Turns a table into a span without copying a row. Taking the initializer_list by value is cheap,
// since copying one copies just its handle and both copies refer to the same backing array. The
// span therefore lives as long as that array: the tables are namespace-scope constants, so theirs
// lasts for the whole program. A braced list written directly in a call would have an array that
// dies at the end of the full expression, and the returned span would dangle.
std::span<const CatalogueRow> rowsOf(std::initializer_list<CatalogueRow> rows) noexcept {
  // The braces build the span from a pointer to the first row and a count. The indexable table,
  // for example, gives its first __get_element__ row and 26. With a count of zero the span is
  // empty and its pointer must not be read.
  return {rows.begin(), rows.size()};
}

}  // namespace

// The text is looked up by the library's enum value instead of being spelled here, so a change of
// the displayed name belongs in that lookup. Nothing is read from the object, so the answer does
// not depend on which registration steps have run.
const char* SequenceFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::Sequence); }

// Static, because it is what brings the object into being; callers get it back as the base type
// and reach name() through the virtual call.
FENU_Evaluator::LowLevelLibrary* SequenceFunctionLibrary::create() {
  // The steps are static members, so their addresses are plain function pointers taking a
  // LowLevelLibrary reference, and they can fill the object without knowing its derived type. The
  // argument order is the order of the steps, which places the sequence rows before the indexable
  // ones. A further step needs the same parameter and must be added to this list, since defining
  // and declaring it does not make it run.
  return FENU_Evaluator::createLibrary<SequenceFunctionLibrary>(
      &registerSequenceFunctions, &registerSliceAndAppendFunctions, &registerIndexableFunctions);
}

// Gives a view of the constant table, so it needs no library object and can be called before one
// exists. The table is a compile-time constant, which also makes it ready for code that runs while
// other globals are still being initialised. It has 61 rows: twenty names with a declared, a List
// and an Array row each, plus the single row of map_seq_opt.
std::span<const CatalogueRow> SequenceFunctionLibrary::sequenceRows() noexcept { return rowsOf(kSequenceRows); }

std::span<const CatalogueRow> SequenceFunctionLibrary::sliceAndAppendRows() noexcept {
  return rowsOf(kSliceAndAppendRows);
}

// Repeated calls return the same rows at the same addresses, so a caller may keep the span or a
// pointer to one of its rows. The rows are const and are changed by editing the table.
std::span<const CatalogueRow> SequenceFunctionLibrary::indexableRows() noexcept { return rowsOf(kIndexableRows); }

// Works on whichever library it is handed and keeps no reference to it here. It can therefore be
// called for several libraries, one after another, with the same rows.
void SequenceFunctionLibrary::registerSequenceFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  // A function-local static is built when control first reaches this line, and the language lets
  // just one thread build it while others wait. Later calls skip the construction, so the table is
  // processed once per program and not once per library. If the constructor throws, the static
  // counts as not built: the exception leaves this step, and the next call tries again.
  static const Catalogue catalogue(sequenceRows());
  // Runs on every call, unlike the construction above, because each library needs its own entries.
  // Nothing here remembers which libraries have been filled, so a second call with the same
  // library hands it the same catalogue again.
  catalogue.registerInto(library);
}

void SequenceFunctionLibrary::registerSliceAndAppendFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  static const Catalogue catalogue(sliceAndAppendRows());
  catalogue.registerInto(library);
}

// Has a catalogue of its own, separate from that of the sequence step, so the two can be built or
// fail independently. The step can also be run alone on a library that needs just element access,
// length and emptiness.
void SequenceFunctionLibrary::registerIndexableFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  // The catalogue is const, so after it is built the calls share it for reading. The span passed
  // in points to rows that last for the whole program, so the catalogue cannot outlive them.
  static const Catalogue catalogue(indexableRows());
  catalogue.registerInto(library);
}

}  // namespace FENU_Libraries
