#include "fenucore/evaluator/LowLevelLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "fenucore/types/FunctionTypeMatching.h"
#include "fenucore/types/TypeCheckingEnvironment.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Evaluator {

using FENU_DataTypes::DataType;

namespace {

struct CreatorList {
  std::mutex mutex;
  std::vector<LibraryCreator> creators;
};

CreatorList& creatorList() {
  static CreatorList list;
  return list;
}

// A second declaration of one name is a fault of the registration code:
// nothing can be recovered, and the process ends at once.
[[noreturn]] void terminateOnDuplicate(const kvu::kvuStdString& name) {
  const std::string line = "Cannot register library function '" + name.str() + "' twice!\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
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

std::vector<LibraryCreator> libraryCreators() {
  CreatorList& list = creatorList();
  std::lock_guard lock(list.mutex);
  return list.creators;
}

DataType typeFromSignature(const char* signature) {
  return DataType(signature != nullptr ? FENU_DataTypes::ParseDataType(signature) : nullptr);
}

bool LowLevelLibrary::NameOrder::before(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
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

void LowLevelLibrary::declare(const kvu::kvuStdString& name, const DataType& type) {
  if (!declaredFunctions_.try_emplace(name, &type).second) terminateOnDuplicate(name);
}

void LowLevelLibrary::appendHelp(const kvu::kvuStdString& name, const DataType& type, const char* help) {
  helpTexts_[name].push_back(LibraryHelpEntry{&type, help});
}

void LowLevelLibrary::insertEntry(const LibraryFunctionEntry& entry) {
  // Behind every entry of the same name.
  functionEntries_.emplace(entry.name, entry);
  entriesByClass_.try_emplace(entry.prototype->classIdentity(), entry);
}

void LowLevelLibrary::registerFunction(const kvu::kvuStdString& name, const DataType& type,
                                       EvClosureBaseCell* prototype, const char* help, bool requestDependent) {
  PrototypeGuard guard(prototype);
  declare(name, type);
  guard.dismiss();
  addFunction(name, type, prototype, help, false, requestDependent);
}

void LowLevelLibrary::declareFunction(const kvu::kvuStdString& name, const DataType& type, const char* help) {
  declare(name, type);
  if (help != nullptr) addHelpText(name, type, help);
}

void LowLevelLibrary::addFunction(const kvu::kvuStdString& name, const DataType& type, EvClosureBaseCell* prototype,
                                  const char* help, bool isOverload, bool requestDependent) {
  addFunctionEntry(name, type, prototype, help, isOverload, requestDependent);
  if (help != nullptr) appendHelp(name, type, help);
}

void LowLevelLibrary::addFunctionEntry(const kvu::kvuStdString& name, const DataType& type,
                                       EvClosureBaseCell* prototype, const char* help, bool isOverload,
                                       bool requestDependent) {
  if (prototype == nullptr)
    throw std::invalid_argument("No prototype given for library function '" + name.str() + "'!");
  PrototypeGuard guard(prototype);
  LibraryFunctionEntry entry{&type, prototype, help, name, isOverload, requestDependent};
  functionEntries_.emplace(name, entry);
  // From here the library owns the prototype.
  guard.dismiss();
  entriesByClass_.try_emplace(prototype->classIdentity(), std::move(entry));
}

void LowLevelLibrary::addHelpText(const kvu::kvuStdString& name, const DataType& type, const char* help) {
  HelpList& list = helpTexts_[name];
  list.insert(list.begin(), LibraryHelpEntry{&type, help != nullptr ? help : ""});
}

void LowLevelLibrary::mergeLibrary(const LowLevelLibrary& library) {
  for (const auto& [name, type] : library.declaredFunctions_) declare(name, *type);
  for (const auto& [name, entry] : library.functionEntries_) insertEntry(entry);
}

EvCell* LowLevelLibrary::newFunctionCell(const kvu::kvuStdString& name, const DataType& type) const {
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
    if (grade == 2) return it->second.prototype->newInstance();
    if (grade != 0 && compatible == nullptr) compatible = &it->second;
  }
  return compatible != nullptr ? compatible->prototype->newInstance() : nullptr;
}

bool LowLevelLibrary::getFunctionType(const EvCell& cell, DataType& out) const {
  const auto it = entriesByClass_.find(cell.classIdentity());
  if (it == entriesByClass_.end()) return false;
  // Assignment keeps a type already held and clones a polymorphic one.
  out = *it->second.type;
  return true;
}

const DataType* LowLevelLibrary::findByNameAndArity(const kvu::kvuStdString& name, uint16_t arity) const {
  const auto it = declaredFunctions_.find(name);
  if (it == declaredFunctions_.end() || (*it->second)->GetArgumentCount() != static_cast<int>(arity)) return nullptr;
  return it->second;
}

const DataType* LowLevelLibrary::findDeclaredType(const kvu::kvuStdString& name) const {
  const auto it = declaredFunctions_.find(name);
  return it != declaredFunctions_.end() ? it->second : nullptr;
}

bool LowLevelLibrary::isRequestDependent(const kvu::kvuStdString& name) const {
  const auto [first, last] = functionEntries_.equal_range(name);
  for (auto it = first; it != last; ++it)
    if (it->second.isRequestDependent) return true;
  return false;
}

void LowLevelLibrary::forgetEntries() noexcept {
  functionEntries_.clear();
  declaredFunctions_.clear();
  helpTexts_.clear();
  entriesByClass_.clear();
  nodes_.release();
}

UnifiedLibrary::~UnifiedLibrary() { forgetEntries(); }

const char* UnifiedLibrary::name() const { return "Unified function catalog."; }

}  // namespace FENU_Evaluator
