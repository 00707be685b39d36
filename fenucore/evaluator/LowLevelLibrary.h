#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/types/DataType.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

class LowLevelLibrary;

// Builds one built-in library and fills it; the caller owns the result.
using LibraryCreator = LowLevelLibrary* (*)();

// Appends a creator to the process-wide list (no duplicate check: a creator
// appended twice runs twice). Each host's start-up function calls it once
// per built-in library, in the host's library order.
void registerLibraryCreator(LibraryCreator creator);
// The process-wide list of creators, in registration order.
std::vector<LibraryCreator> libraryCreators();

// The type of a signature text such as "( Int * Int -> Bool )"; the shared
// Undefined type when the text is no type. Registration routines keep each
// signature's type in a function-local static constant, so that a text is
// read once per process and entries may keep its address.
FENU_DataTypes::DataType typeFromSignature(const char* signature);

// One implementation of a function name.
struct LibraryFunctionEntry {
  // The implementation's function type: a constant that outlives every
  // library (not owned).
  const FENU_DataTypes::DataType* type = nullptr;
  // The implementation's prototype, owned by the library that registered it;
  // copies of the entry only point to it.
  EvClosureBaseCell* prototype = nullptr;
  // A static text, or null (not owned).
  const char* help = nullptr;
  // The bytes belong to the library (or catalog) that holds the entry.
  std::string_view name;
  // Added as one of several implementations of a declared name; carried
  // along, never consulted by the lookups.
  bool isOverload = false;
  // The function reads state that differs between requests or runs
  // (session, form, service or request variables, files, the clock, the
  // database, random numbers), so its result must not be kept across them.
  bool isRequestDependent = false;
};

// One help text of a name with the type it documents: both outlive every
// library (a process-lifetime constant and a static text, never null).
struct LibraryHelpEntry {
  const FENU_DataTypes::DataType* type = nullptr;
  const char* text = "";
};

// A class whose prototypes read state that differs between requests says so
// with a static constexpr bool kRequestDependent = true.
template <class T>
constexpr bool isRequestDependentClass() {
  if constexpr (requires { T::kRequestDependent; })
    return static_cast<bool>(T::kRequestDependent);
  else
    return false;
}

// A built-in library: the names it offers with their declared types, the
// implementations (prototype cells with their types), the help texts of the
// documentation, and the first implementation of each prototype class.
// Names are ordered byte-wise. A library is filled by one thread, while its
// creator runs, and only read afterwards; readers need no lock.
//
// Registration takes types by reference and keeps their addresses, in the
// declarations, the entries and the help texts alike: they must outlive the
// library (process-lifetime constants). So a library, and the catalog merged
// from libraries, holds no type of its own and copies none. A prototype passes into
// the library's ownership as soon as it is handed to an operation, also when
// the operation fails.
class LowLevelLibrary {
 public:
  // Byte-wise, a shorter name before a longer one that begins with it: the
  // order of kvuStdString, eight bytes to a step. Names share long beginnings
  // ("__operator_bin_", "__get_tuple_element_"), and building a catalog
  // compares names some 20,000 times.
  struct NameOrder {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return before(a, b); }
    // Inline: a map's descent calls it at every level.
    static bool before(std::string_view a, std::string_view b) noexcept {
      const std::size_t common = a.size() < b.size() ? a.size() : b.size();
      std::size_t i = 0;
      for (; i + 8 <= common; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        // Big-endian, the first byte weighs most.
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
      }
      for (; i < common; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
      return a.size() < b.size();
    }
  };
  // The maps' nodes, and the bytes of the names they are keyed by, come from
  // the library's own blocks (nodes_): a name is copied in once, where a
  // string value would make a body (and for a longer name a buffer) at every
  // map and entry that holds it.
  using DeclarationMap = std::pmr::map<std::string_view, const FENU_DataTypes::DataType*, NameOrder>;
  using EntryMap = std::pmr::multimap<std::string_view, LibraryFunctionEntry, NameOrder>;
  using HelpList = std::pmr::vector<LibraryHelpEntry>;
  using HelpMap = std::pmr::map<std::string_view, HelpList, NameOrder>;
  // Keyed by the class identity of the prototype (its class word).
  using ClassMap = std::pmr::map<uintptr_t, LibraryFunctionEntry>;

  LowLevelLibrary();
  // Releases every distinct prototype once (release, then its 16 bytes back
  // to the destroying thread's pool).
  virtual ~LowLevelLibrary();
  LowLevelLibrary(const LowLevelLibrary&) = delete;
  LowLevelLibrary& operator=(const LowLevelLibrary&) = delete;

  // The library's display name, such as "String Library".
  virtual const char* name() const = 0;

  // --- registration ---
  // Declaring a name that the library declares already writes
  // "Cannot register library function '<name>' twice!" to stderr and ends
  // the process: it is a fault of the registration code, not of any input.

  // A new name with a single implementation.
  void registerFunction(std::string_view name, const FENU_DataTypes::DataType& type,
                        EvClosureBaseCell* prototype, const char* help, bool requestDependent = false);
  // A new name with its general type, the implementations to follow.
  void declareFunction(std::string_view name, const FENU_DataTypes::DataType& type, const char* help);
  // One implementation and, when help is given, its help text after the
  // name's others.
  void addFunction(std::string_view name, const FENU_DataTypes::DataType& type, EvClosureBaseCell* prototype,
                   const char* help, bool isOverload, bool requestDependent = false);
  // One implementation without a help text. Nothing is checked: each call
  // adds an entry behind those of the same name.
  void addFunctionEntry(std::string_view name, const FENU_DataTypes::DataType& type,
                        EvClosureBaseCell* prototype, const char* help, bool isOverload, bool requestDependent = false);
  // A help text at the front of the name's list (null: an empty text). The
  // text is kept by its address.
  void addHelpText(std::string_view name, const FENU_DataTypes::DataType& type, const char* help);

  // The same with a prototype of class T, made as T's newInstance makes its
  // cells: a 16-byte cell of the calling thread's pool, default-constructed
  // (argument cells blank).
  template <class T>
  void registerFunction(std::string_view name, const FENU_DataTypes::DataType& type, const char* help) {
    registerFunction(name, type, newPrototype<T>(), help, isRequestDependentClass<T>());
  }
  template <class T>
  void addFunction(std::string_view name, const FENU_DataTypes::DataType& type, const char* help,
                   bool isOverload) {
    addFunction(name, type, newPrototype<T>(), help, isOverload, isRequestDependentClass<T>());
  }

  // A prototype of class T as T's newInstance makes its cells: a 16-byte
  // cell of the calling thread's pool, default-constructed (argument cells
  // blank). The caller hands it to a registration, which owns it then.
  template <class T>
  static EvClosureBaseCell* newPrototype() {
    static_assert(std::is_base_of_v<EvClosureBaseCell, T> && sizeof(T) == sizeof(EvCell));
    void* cell = allocateCells<1>();
    try {
      return new (cell) T();
    } catch (...) {
      freeCells<1>(cell);
      throw;
    }
  }

  // --- the catalog ---

  // Merges a library into this catalog: its declarations (a name declared
  // here already ends the process, as above), then copies of its entries
  // behind those of the same names; a class already known keeps its entry.
  // Help texts stay with the library. Prototypes are not taken over.
  void mergeLibrary(const LowLevelLibrary& library);

  // --- lookups (read-only; any number of threads) ---

  // A new cell of the implementation of name for the function type that the
  // place of use requires, owned by the caller; null when there is none. A
  // single implementation is taken without looking at the type; among
  // several the first exact match wins, else the first compatible one.
  EvCell* newFunctionCell(std::string_view name, const FENU_DataTypes::DataType& type) const;
  // True and the registered type of the cell's class in out (a fresh copy
  // when it is polymorphic; out unchanged when it holds that type already);
  // false and out untouched when the class is not registered.
  bool getFunctionType(const EvCell& cell, FENU_DataTypes::DataType& out) const;
  // The declared type of name when it takes exactly arity arguments.
  const FENU_DataTypes::DataType* findByNameAndArity(std::string_view name, uint16_t arity) const;
  // The declared type of name, or null.
  const FENU_DataTypes::DataType* findDeclaredType(std::string_view name) const;
  // Whether an implementation of name reads state that differs between
  // requests or runs.
  bool isRequestDependent(std::string_view name) const;

  const DeclarationMap& declaredFunctions() const noexcept { return declaredFunctions_; }
  const EntryMap& functionEntries() const noexcept { return functionEntries_; }
  const HelpMap& helpTexts() const noexcept { return helpTexts_; }
  const ClassMap& entriesByClass() const noexcept { return entriesByClass_; }

 protected:
  // Empties the maps without releasing any prototype (a catalog owns none),
  // and gives their blocks back.
  void forgetEntries() noexcept;

 private:
  // A copy of the name's bytes in nodes_, which the maps and entries refer to.
  std::string_view keep(std::string_view name);
  // The declaration's name as the library keeps it.
  std::string_view declare(std::string_view name, const FENU_DataTypes::DataType& type);
  void appendHelp(std::string_view name, const FENU_DataTypes::DataType& type, const char* help);
  // The name's help texts, an empty list made when it has none.
  HelpList& helpList(std::string_view name);
  // addFunctionEntry with the name as kept.
  void addEntry(std::string_view kept, const FENU_DataTypes::DataType& type, EvClosureBaseCell* prototype,
                const char* help, bool isOverload, bool requestDependent);

  // Filled once and then only read, and a catalog is built node by node at
  // every start of a service: the nodes are taken from blocks of the
  // library's own, handed out in order and given back all at once with
  // the library (taken one by one from the heap, they cost a tenth of
  // building the catalog). Declared before the maps, so that it outlives them.
  std::pmr::monotonic_buffer_resource nodes_{kFirstNodeBlock};
  DeclarationMap declaredFunctions_{&nodes_};
  EntryMap functionEntries_{&nodes_};
  HelpMap helpTexts_{&nodes_};
  ClassMap entriesByClass_{&nodes_};

  // The first block's size; each further one doubles it.
  static constexpr std::size_t kFirstNodeBlock = 4096;
};

// The function catalog of one service: the merged declarations and entries
// of its libraries. It owns no prototype.
class UnifiedLibrary final : public LowLevelLibrary {
 public:
  UnifiedLibrary() = default;
  ~UnifiedLibrary() override;

  // "Unified function catalog."
  const char* name() const override;

  // Empties the catalog; no prototype is released.
  void clear() noexcept { forgetEntries(); }
};

// The frame of a creator: a new library of class L filled by the library's
// registration routines (each called with the library), in order. When one
// throws, the partial library is destroyed, releasing every prototype
// registered so far, and the exception passes on.
template <class L, class... Routines>
LowLevelLibrary* createLibrary(Routines... routines) {
  static_assert(std::is_base_of_v<LowLevelLibrary, L>);
  std::unique_ptr<L> library = std::make_unique<L>();
  (routines(*library), ...);
  return library.release();
}

}  // namespace FENU_Evaluator
