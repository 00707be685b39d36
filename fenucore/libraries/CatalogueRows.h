#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/types/DataType.h"

namespace FENU_Libraries {

// How a catalogue row enters its library.
enum class RowKind {
  Declared,  // a name with its general type and help text; its overloads follow
  Overload,  // one implementation of the name declared above it
  Single,    // a name with its one implementation
};

// The short names the catalogue tables are written with.
inline constexpr RowKind kDeclared = RowKind::Declared;
inline constexpr RowKind kOverload = RowKind::Overload;
inline constexpr RowKind kSingle = RowKind::Single;

// What makes a row's prototype: a new cell of the row's class (owned by the
// registration it is handed to), and whether the class's results differ
// between requests.
struct PrototypeMaker {
  FENU_Evaluator::EvClosureBaseCell* (*make)();
  bool requestDependent;
};

// The maker of class T's prototypes, as LowLevelLibrary::addFunction<T>
// makes them.
template <class T>
inline constexpr PrototypeMaker prototypeOf{&FENU_Evaluator::LowLevelLibrary::newPrototype<T>,
                                            FENU_Evaluator::isRequestDependentClass<T>()};

// One line of a library's catalogue: the name, how it enters, the exact
// signature text, the class (none for a declared row) and the exact help
// text.
struct CatalogueRow {
  const char* name;
  RowKind kind;
  const char* signature;
  const PrototypeMaker* prototype;
  const char* help;
};

// A registration step's table with one type per distinct signature text,
// parsed when the catalogue is made; a text that is one of the process-wide
// signature constants (signatureConstants()) takes that constant instead,
// so that the libraries share it. A step keeps its catalogue in a
// function-local static, so the types are made once per process and every
// library made by the step refers to the same ones. The static is a
// reference to a catalogue that is never destroyed, like the type
// constants: libraries kept until exit still refer to its types.
class Catalogue {
 public:
  explicit Catalogue(std::span<const CatalogueRow> rows);
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  std::span<const CatalogueRow> rows() const noexcept { return rows_; }
  const FENU_DataTypes::DataType& typeOf(std::size_t row) const noexcept { return *rowTypes_[row]; }

  // The rows in table order: a declared row declares its name (a name the
  // library declares already ends the process), an overload adds an
  // implementation with isOverload set, a single row registers its name
  // with its one implementation.
  void registerInto(FENU_Evaluator::LowLevelLibrary& library) const;

 private:
  std::span<const CatalogueRow> rows_;
  std::deque<FENU_DataTypes::DataType> types_;  // stable addresses
  std::vector<const FENU_DataTypes::DataType*> rowTypes_;
};

}  // namespace FENU_Libraries
