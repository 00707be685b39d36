/*
 * Keeps library functions in tables by name and by cell class, and makes function cells from the
 * prototypes stored there. Registration runs through declare, which admits a name once, and
 * addEntry, which takes over the prototype; overloads go in through addFunction, which skips
 * declare. mergeLibrary copies another library's declarations and entries but shares its
 * prototypes and types, so a catalog filled that way must forget its entries instead of releasing
 * them. Types are held by address and must outlive the tables, while names are copied into nodes_.
 */
#include "fenucore/evaluator/LowLevelLibrary.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "fenucore/types/FunctionTypeMatching.h"
#include "fenucore/types/TypeCheckingEnvironment.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Evaluator {

using FENU_DataTypes::DataType;

namespace {

// The mutex guards the vector; both functions that touch it take the lock first.
struct CreatorList {
  std::mutex mutex;
  std::vector<LibraryCreator> creators;
};

// A function-local static is built on first use, so a creator may be registered during static
// initialisation, whatever the order of the translation units.
CreatorList& creatorList() {
  static CreatorList list;
  return list;
}

// A second declaration of one name is a fault of the registration code:
// nothing can be recovered, and the process ends at once.
[[noreturn]] void terminateOnDuplicate(std::string_view name) {
  const std::string line = "Cannot register library function '" + std::string(name) + "' twice!\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  // std::terminate need not flush stdio buffers, so the message is pushed out first.
  std::fflush(stderr);
  std::terminate();
}

// Owns a prototype handed to a registration until an entry holds it.
class PrototypeGuard {
 public:
  explicit PrototypeGuard(EvClosureBaseCell* prototype) noexcept : prototype_(prototype) {}
  ~PrototypeGuard() {
    if (prototype_ != nullptr) EvCell::releaseAndFree(prototype_);
  }
  // A copied guard would release the same prototype a second time.
  PrototypeGuard(const PrototypeGuard&) = delete;
  PrototypeGuard& operator=(const PrototypeGuard&) = delete;

  void dismiss() noexcept { prototype_ = nullptr; }

 private:
  EvClosureBaseCell* prototype_;
};

}  // namespace

void registerLibraryCreator(LibraryCreator creator) {
  CreatorList& list = creatorList();
  std::lock_guard lock(list.mutex);
  list.creators.push_back(creator);
}

// Returns a copy made under the lock: the caller can run the creators without holding the mutex,
// so a creator that registers another one does not deadlock. Later registrations do not show up in
// the copy.
std::vector<LibraryCreator> libraryCreators() {
  CreatorList& list = creatorList();
  std::lock_guard lock(list.mutex);
  return list.creators;
}

DataType typeFromSignature(const char* signature) {
  return DataType(signature != nullptr ? FENU_DataTypes::ParseDataType(signature) : nullptr);
}

LowLevelLibrary::LowLevelLibrary() = default;

LowLevelLibrary::~LowLevelLibrary() {
  // One prototype may stand behind several entries; it is given up once.
  std::unordered_set<EvClosureBaseCell*> released;
  for (auto& [name, entry] : functionEntries_) {
    if (released.insert(entry.prototype).second) EvCell::releaseAndFree(entry.prototype);
  }
  entriesByClass_.clear();
  helpTexts_.clear();
  functionEntries_.clear();
  declaredFunctions_.clear();
}

// Copies the bytes into nodes_ without a terminating null; the view holds until nodes_ is
// released. An empty name takes no memory and gives a view with null data.
std::string_view LowLevelLibrary::keep(std::string_view name) {
  if (name.empty()) return {};
  auto* bytes = static_cast<char*>(nodes_.allocate(name.size(), 1));
  std::memcpy(bytes, name.data(), name.size());
  return {bytes, name.size()};
}

std::string_view LowLevelLibrary::declare(std::string_view name, const DataType& type) {
  // One search serves twice: the lower bound shows whether the name is taken and is also the hint
  // for the insertion. The name is copied only once it is known to be new.
  const auto at = declaredFunctions_.lower_bound(name);
  if (at != declaredFunctions_.end() && at->first == name) terminateOnDuplicate(name);
  return declaredFunctions_.emplace_hint(at, keep(name), &type)->first;
}

// Finds the help list of a name or makes an empty one, copying the name only when the list is new.
LowLevelLibrary::HelpList& LowLevelLibrary::helpList(std::string_view name) {
  auto at = helpTexts_.lower_bound(name);
  if (at == helpTexts_.end() || at->first != name)
    at = helpTexts_.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(keep(name)),
                                 std::forward_as_tuple());
  return at->second;
}

void LowLevelLibrary::appendHelp(std::string_view name, const DataType& type, const char* help) {
  helpList(name).push_back(LibraryHelpEntry{&type, help});
}

void LowLevelLibrary::registerFunction(std::string_view name, const DataType& type, EvClosureBaseCell* prototype,
                                       const char* help, bool requestDependent) {
  // declare allocates and may throw, so the prototype is guarded meanwhile. The guard lets go
  // right before addEntry, which sets up its own; two active guards would release the prototype
  // twice on a failure.
  PrototypeGuard guard(prototype);
  const std::string_view kept = declare(name, type);
  guard.dismiss();
  addEntry(kept, type, prototype, help, false, requestDependent);
  if (help != nullptr) appendHelp(kept, type, help);
}

// Makes no function entry: findDeclaredType knows the name afterwards, but newFunctionCell finds
// nothing for it through this call.
void LowLevelLibrary::declareFunction(std::string_view name, const DataType& type, const char* help) {
  const std::string_view kept = declare(name, type);
  if (help != nullptr) addHelpText(kept, type, help);
}

// Does not pass through declare, so a name may be added repeatedly, and findDeclaredType does not
// learn of it here.
void LowLevelLibrary::addFunction(std::string_view name, const DataType& type, EvClosureBaseCell* prototype,
                                  const char* help, bool isOverload, bool requestDependent) {
  addFunctionEntry(name, type, prototype, help, isOverload, requestDependent);
  if (help != nullptr) appendHelp(name, type, help);
}

void LowLevelLibrary::addFunctionEntry(std::string_view name, const DataType& type, EvClosureBaseCell* prototype,
                                       const char* help, bool isOverload, bool requestDependent) {
  PrototypeGuard guard(prototype);
  const std::string_view kept = keep(name);
  guard.dismiss();
  addEntry(kept, type, prototype, help, isOverload, requestDependent);
}

// Takes over the prototype even when it throws. The name must already lie in nodes_, since the
// entry and the map key only point to its bytes.
void LowLevelLibrary::addEntry(std::string_view kept, const DataType& type, EvClosureBaseCell* prototype,
                               const char* help, bool isOverload, bool requestDependent) {
  if (prototype == nullptr)
    throw std::invalid_argument("No prototype given for library function '" + std::string(kept) + "'!");
  PrototypeGuard guard(prototype);
  const LibraryFunctionEntry entry{&type, prototype, help, kept, isOverload, requestDependent};
  functionEntries_.emplace(kept, entry);
  // From here the library owns the prototype.
  guard.dismiss();
  // The first entry of a class stays, so getFunctionType reports the type registered first. Should
  // this insertion throw, the prototype already belongs to functionEntries_ and is released by the
  // destructor.
  entriesByClass_.try_emplace(prototype->classIdentity(), entry);
}

// Puts the text in front of those already there, where appendHelp puts it behind, and stores a
// null help as an empty string.
void LowLevelLibrary::addHelpText(std::string_view name, const DataType& type, const char* help) {
  HelpList& list = helpList(name);
  list.insert(list.begin(), LibraryHelpEntry{&type, help != nullptr ? help : ""});
}

// Help texts are not merged. Prototypes and types remain shared with the source library, which
// must therefore outlive the use of these entries.
void LowLevelLibrary::mergeLibrary(const LowLevelLibrary& library) {
  // Both sides are in name order, so each name's place is first looked for
  // right behind the place of the name before it: a library's names mostly
  // fall into few gaps between the catalog's, and the search from the root
  // is then spared.
  const NameOrder order;
  auto declaredAt = declaredFunctions_.begin();
  for (const auto& [name, type] : library.declaredFunctions_) {
    // Everything before declaredAt sorts below name, so a place not below name is already its
    // lower bound. With a, d, m here and b, c, e coming in, b searches and lands before d, c goes
    // before d without a search, and e searches again and lands before m.
    if (declaredAt != declaredFunctions_.end() && order(declaredAt->first, name))
      declaredAt = declaredFunctions_.lower_bound(name);
    if (declaredAt != declaredFunctions_.end() && declaredAt->first == name) terminateOnDuplicate(name);
    declaredAt = std::next(declaredFunctions_.emplace_hint(declaredAt, keep(name), type));
  }
  // An entry goes behind every entry of the same name; a class already known
  // keeps its entry.
  auto entryAt = functionEntries_.begin();
  std::string_view kept;
  for (const auto& [name, entry] : library.functionEntries_) {
    // The upper bound keeps overloads in their source order: after one is inserted, entryAt stands
    // on a greater name or the end, so the next overload lands right behind it without a search.
    if (entryAt != functionEntries_.end() && !order(name, entryAt->first)) entryAt = functionEntries_.upper_bound(name);
    // Overloads follow one another: one copy of their name.
    if (kept.data() == nullptr || kept != name) kept = keep(name);
    LibraryFunctionEntry copy = entry;
    // The copied entry still points to the source library's bytes; from here its name lies in this
    // library's nodes_.
    copy.name = kept;
    entryAt = std::next(functionEntries_.emplace_hint(entryAt, kept, copy));
    entriesByClass_.try_emplace(copy.prototype->classIdentity(), copy);
  }
}

// Gives null for an unknown name. A name with a single entry yields an instance without a look at
// type; only overloads are matched against it.
EvCell* LowLevelLibrary::newFunctionCell(std::string_view name, const DataType& type) const {
  // One search of the map (an operator is met at every node of its kind):
  // the overloads follow the first under the same name.
  const auto first = functionEntries_.lower_bound(name);
  const auto end = functionEntries_.end();
  const auto sameName = [&](EntryMap::const_iterator it) { return it != end && it->first == name; };
  if (!sameName(first)) return nullptr;
  if (!sameName(std::next(first))) return first->second.prototype->newInstance();
  const LibraryFunctionEntry* compatible = nullptr;
  for (auto it = first; sameName(it); ++it) {
    const int grade = FENU_DataTypes::MatchDataTypes(*it->second.type, type, FENU_DataTypes::umSecondWider);
    // Grade 2 wins at once, otherwise the first non-zero grade does: grades 0, 1, 2 choose the
    // third overload, grades 0, 1, 1 the second, and all zeros give null.
    if (grade == 2) return it->second.prototype->newInstance();
    if (grade != 0 && compatible == nullptr) compatible = &it->second;
  }
  return compatible != nullptr ? compatible->prototype->newInstance() : nullptr;
}

// Leaves out untouched when the cell's class is unknown.
bool LowLevelLibrary::getFunctionType(const EvCell& cell, DataType& out) const {
  const auto it = entriesByClass_.find(cell.classIdentity());
  if (it == entriesByClass_.end()) return false;
  // Assignment keeps a type already held and clones a polymorphic one.
  out = *it->second.type;
  return true;
}

// A name has one declaration, so the arity does not choose among overloads; it only confirms or
// rejects that one.
const DataType* LowLevelLibrary::findByNameAndArity(std::string_view name, uint16_t arity) const {
  const auto it = declaredFunctions_.find(name);
  if (it == declaredFunctions_.end() || (*it->second)->GetArgumentCount() != static_cast<int>(arity)) return nullptr;
  return it->second;
}

const DataType* LowLevelLibrary::findDeclaredType(std::string_view name) const {
  const auto it = declaredFunctions_.find(name);
  return it != declaredFunctions_.end() ? it->second : nullptr;
}

// One dependent overload makes the whole name dependent; an unknown name is not.
bool LowLevelLibrary::isRequestDependent(std::string_view name) const {
  const auto [first, last] = functionEntries_.equal_range(name);
  for (auto it = first; it != last; ++it)
    if (it->second.isRequestDependent) return true;
  return false;
}

// Drops the entries without releasing their prototypes. The maps go before nodes_, because their
// keys point into its memory.
void LowLevelLibrary::forgetEntries() noexcept {
  functionEntries_.clear();
  declaredFunctions_.clear();
  helpTexts_.clear();
  entriesByClass_.clear();
  nodes_.release();
}

// Runs before the base destructor, which then finds no entries; otherwise it would release
// prototypes that the merged libraries release themselves.
UnifiedLibrary::~UnifiedLibrary() { forgetEntries(); }

const char* UnifiedLibrary::name() const { return "Unified function catalog."; }

}  // namespace FENU_Evaluator
