/*
 * Solves type equations by unification over a table of numbered type variables. A table entry
 * holds its own variable while unbound, another variable when it is a link, or the type it is
 * bound to. Instantiating a type gives its variables fresh entries, unify then fills or links
 * entries while it walks two types side by side, and closeBindings finally turns the table into
 * finished types through resolve. A failed unification is not rolled back: bindings made before
 * the mismatch stay in the table. Block storage keeps entries at fixed addresses while the table
 * grows, so handles into it remain usable until a reset or release.
 */
#include "fenucore/types/TypeCheckingEnvironment.h"

#include <cassert>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/CombinedTypes.h"
#include "fenucore/types/SimpleTypes.h"

namespace FENU_DataTypes {

namespace {

unsigned NumberOf(const DataType& handle) { return TypeVariableNumber(handle->GetTypeCode()); }

// Stored in entry k, this is the mark of an unbound variable: its number equals the index of the
// entry that holds it.
DataType Variable(uint32_t k, cTypeCode restriction) {
  return DataType(new DataTypePurePolymorphic(TypeVariableCode(k), restriction));
}

bool IsBasicPrimeCode(cTypeCode code) { return code >= tcBool && code <= tcString; }
bool IsLibraryPrimeCode(cTypeCode code) { return code >= tcLibrary && code <= tcBitmap; }
// The sign test comes first because a negative code would have high bits set and could match the
// external bit by accident.
bool IsExternalCode(cTypeCode code) { return code >= 0 && (code & tcExternal) != 0; }
bool IsCollectionCode(cTypeCode code) { return code >= 0x80000 && code <= 0x81FFF; }
bool IsAbstractCollectionCode(cTypeCode code) { return code >= tcAbstractCollection && code <= 0x81FFF; }

// Needed wherever the two sides change places, and for function arguments, which run against the
// direction of the whole type. Negating twice gives the first mode back.
UnifyMode Negated(UnifyMode mode) { return static_cast<UnifyMode>(-mode); }

// Restrictions that leave nothing a variable could stand for.
bool IsEmptyRestriction(cTypeCode r) { return r == 0 || r == tcCombinedPrime || r == tcAbstractCollection; }

std::allocator<TypeVariableEntry> blockAllocator;

// Every check makes a table, and most need one block: a few blocks given
// back are kept for the next tables instead of a 16 KB allocation (and the
// allocator's consolidation it sets off) per table. The list is one for the
// process, under a lock, rather than one per thread: thread-local data here
// would take room in the static TLS block of every module that links this
// library, and that room is small. Its blocks are freed at exit; blocks given
// back after that are freed at once.
constexpr std::size_t kKeptBlocks = 8;
std::mutex keptBlocksLock;
TypeVariableEntry* keptBlocks[kKeptBlocks];
std::size_t keptBlockCount = 0;
bool keptBlocksClosed = false;

// Defined after the lock and the list, so at exit its destructor runs before theirs. Setting the
// closed flag under the same lock makes a table destroyed later free its blocks directly instead
// of adding to a list that nobody empties again.
struct KeptBlocksRelease {
  ~KeptBlocksRelease() {
    std::lock_guard<std::mutex> hold(keptBlocksLock);
    while (keptBlockCount > 0) blockAllocator.deallocate(keptBlocks[--keptBlockCount], TypeVariableTable::kBlockSize);
    keptBlocksClosed = true;
  }
} keptBlocksRelease;

// The block is raw memory, whether kept or new: its former entries were destroyed before it was
// given back. The caller must construct entries in it before assigning to them. The lock is
// dropped before the allocator is called.
TypeVariableEntry* takeBlock() {
  {
    std::lock_guard<std::mutex> hold(keptBlocksLock);
    if (keptBlockCount > 0) return keptBlocks[--keptBlockCount];
  }
  return blockAllocator.allocate(TypeVariableTable::kBlockSize);
}

void giveBackBlock(TypeVariableEntry* block) {
  {
    std::lock_guard<std::mutex> hold(keptBlocksLock);
    if (!keptBlocksClosed && keptBlockCount < kKeptBlocks) {
      keptBlocks[keptBlockCount++] = block;
      return;
    }
  }
  blockAllocator.deallocate(block, TypeVariableTable::kBlockSize);
}

}  // namespace

// --- entry ---

void TypeVariableEntry::bind(const DataType& type) {
  binding = type;
  fixed = !binding->IsPolymorphic();
}

// --- table ---

TypeVariableTable::TypeVariableTable() {
  // Set before resize, which reads count_ to decide what is in use. Entry 0 is reserved for the
  // undefined type, so a variable's number is directly its index.
  count_ = 1;
  resize(1, true, true);
  new (&blocks_[0][0]) TypeVariableEntry{0, DataType(UndefinedDataType), true};
  built_ = 1;
}

TypeVariableTable::~TypeVariableTable() {
  while (!blocks_.empty()) releaseLastBlock();
}

// Only entries below built_ were ever constructed, so only those are destroyed. The last block may
// hold none at all, when room was reserved but not filled; built_ is then left alone.
void TypeVariableTable::releaseLastBlock() {
  std::size_t start = (blocks_.size() - 1) * kBlockSize;
  TypeVariableEntry* block = blocks_.back();
  for (std::size_t i = start; i < built_; ++i) block[i - start].~TypeVariableEntry();
  if (built_ > start) built_ = start;
  giveBackBlock(block);
  blocks_.pop_back();
}

void TypeVariableTable::resize(std::size_t n, bool shrink, bool grow) {
  // Rounds up to whole blocks: one entry or exactly kBlockSize entries need one block, kBlockSize
  // + 1 need two.
  std::size_t wanted = (n + kBlockSize - 1) / kBlockSize;
  if (blocks_.size() < wanted && grow) {
    // Room in the list comes first, so push_back cannot throw while it is handed a block that no
    // one else owns. Growth moves only the block pointers, never the entries, which is why
    // references to bindings survive it.
    blocks_.reserve(wanted);
    while (blocks_.size() < wanted) blocks_.push_back(takeBlock());
  } else if (blocks_.size() > wanted && shrink) {
    // Blocks holding entries below count_ are kept whatever n says, so a caller that wants to
    // shrink must lower count_ first, as reset does.
    std::size_t inUse = (count_ + kBlockSize - 1) / kBlockSize;
    while (blocks_.size() > wanted && blocks_.size() > inUse) releaseLastBlock();
  }
}

// Entries from count_ up to built_ are constructed but out of use, left over from before a reset.
// They are assigned to; beyond them the memory is raw and needs placement new. After a reset with
// 5 entries built in the first block, the next four appends reuse entries 1 to 4 and the fifth
// constructs entry 5.
void TypeVariableTable::append(int32_t number, DataType binding, bool fixed) {
  resize(count_ + 1, false, true);
  if (count_ < built_) {
    TypeVariableEntry& reused = entry(count_);
    reused.number = number;
    reused.binding = std::move(binding);
    reused.fixed = fixed;
  } else {
    new (&blocks_[count_ / kBlockSize][count_ % kBlockSize]) TypeVariableEntry{number, std::move(binding), fixed};
    ++built_;
  }
  ++count_;
}

int TypeVariableTable::newVariable() {
  uint32_t n = ++last_;
  // Numbers wrap around only after 2^32 - 1 variables; no run comes near.
  append(static_cast<int32_t>(n), n == 0 ? DataType() : Variable(n, 0), false);
  return static_cast<int>(n);
}

// The returned handle lies inside the table. It stays at its address while further variables are
// added, but a reset may destroy or overwrite it.
DataType& TypeVariableTable::newRestrictedVariable(cTypeCode r) {
  uint32_t n = ++last_;
  push(TypeVariableEntry{static_cast<int32_t>(n), Variable(n, r), false});
  return entry(count_ - 1).binding;
}

void TypeVariableTable::push(const TypeVariableEntry& pushed) { append(pushed.number, pushed.binding, pushed.fixed); }

// Makes every number up to n usable as an index and never removes any. Counting in size_t keeps n
// + 1 from wrapping to 0, and the one extra place is for the reserved entry 0.
unsigned TypeVariableTable::ensureVariables(unsigned n) {
  if (last_ >= n) return last_;
  resize(std::size_t{n} + 1, false, true);
  for (uint32_t k = last_ + 1; k <= n; ++k) append(static_cast<int32_t>(k), Variable(k, 0), false);
  last_ = n;
  return n;
}

// Follows links to the entry that decides what k stands for, and moves k to that entry's number.
// If entry 5 links to 3 and entry 3 holds Int, a call with k = 5 returns the Int handle and leaves
// k = 3. If entry 3 holds variable 3, the result is that unbound variable. Callers tell the two
// apart by testing whether the result is a variable.
DataType& TypeVariableTable::representative(unsigned& k) {
  for (;;) {
    DataType& binding = entry(k).binding;
    if (!binding->IsTypeVariable() || NumberOf(binding) == k) return binding;
    k = NumberOf(binding);
  }
}

// The entries for the new numbers must exist already. A variable that has been bound since keeps
// its type, as there is no longer a restriction to narrow.
void TypeVariableTable::applyRestrictions(const PolyMapTable& table) {
  for (const PolyMapItem& item : table.Items()) {
    const PolyMapEntry& mapped = item.entry;
    if (mapped.restriction == 0) continue;
    DataType& binding = entry(mapped.newNumber).binding;
    if (!binding->IsTypeVariable()) continue;
    DataTypePurePolymorphic& variable = VariableOf(binding);
    variable.SetRestriction(CombineRestrictions(mapped.restriction, variable.GetRestriction()));
  }
}

void TypeVariableTable::reset() {
  // A table with only the reserved entry has nothing to give up, so the resize is skipped.
  // Otherwise the first block remains for the next use, with its old entries still constructed for
  // append to reuse.
  if (count_ != 1) {
    count_ = 1;
    resize(1, true, true);
  }
  TypeVariableEntry& reserved = entry(0);
  reserved.binding = UndefinedDataType;
  reserved.fixed = !reserved.binding->IsPolymorphic();
  last_ = 0;
}

// --- environment ---

void TypeCheckingEnvironment::reset() { table_.reset(); }

// Drops the text; closeBindings also signals the failure through its return value.
void TypeCheckingEnvironment::reportError(const kvu::kvuStdString&) {}

void TypeCheckingEnvironment::instantiate(DataType& t) {
  // Nearly half the types instantiated (those of constants and of names
  // already settled) have no variables: nothing to renumber, no walk.
  if (!t->IsPolymorphic()) return;
  addRenumbered(t.RenumberPolyTypesFrom(table_.last(), renumbered_));
}

// Leaves source as it is and puts the renumbered copy in out, for a type that must be instantiated
// again later.
void TypeCheckingEnvironment::instantiate(DataType& out, const DataType& source) {
  addRenumbered(out.AssignRenumberedCopy(source, table_.last(), renumbered_));
}

// With last() at 7 and n at 9, entries 8 and 9 are appended; with n at 7 nothing was renumbered.
// The restrictions follow because they are written into those new entries. renumbered_ is shared
// by both instantiate forms, so it must be used up before the next call.
void TypeCheckingEnvironment::addRenumbered(unsigned n) {
  if (n <= table_.last()) return;
  table_.ensureVariables(n);
  table_.applyRestrictions(renumbered_);
}

// Tells whether binding k to t would make a type that contains itself. k must be a representative,
// since it is compared with representatives: for k = 2 and a list of variable 5, where 5 links to
// 2, the answer is true. A bare variable answers false, because joining two variables makes a link
// and not an infinite type.
bool TypeCheckingEnvironment::occursIn(unsigned k, const DataType& t) {
  if (t->IsTypeVariable()) return false;
  // The bindings still to look into, each bound representative once.
  std::vector<const DataType*> pending{&t};
  std::unordered_set<unsigned> expanded;
  bool found = false;
  DataTypeVisitorFunction visitor([&](DataType& type) -> uint8_t {
    if (!type->IsTypeVariable()) return type->IsComplex() ? VisitInside : VisitSkip;
    unsigned w = NumberOf(type);
    DataType& binding = table_.representative(w);
    if (w == k) {
      found = true;
      return VisitStop;
    }
    // Looking into each binding only once keeps shared bindings cheap and ends the search even if
    // the table already holds a cycle.
    if (!binding->IsTypeVariable() && expanded.insert(w).second) pending.push_back(&binding);
    return VisitSkip;
  });
  while (!pending.empty() && !found) {
    const DataType* next = pending.back();
    pending.pop_back();
    // The walk only reads.
    const_cast<DataType*>(next)->VisitWholeType(visitor);
  }
  return found;
}

// Variables are replaced by what they stand for until two real types meet in unifyTypes or an
// unbound variable can take the other side. The mode is negated when b is the variable to bind,
// because the sides are then passed in reverse.
bool TypeCheckingEnvironment::unify(DataType& a, DataType& b, UnifyMode mode) {
  bool aIsVariable = a->IsTypeVariable();
  bool bIsVariable = b->IsTypeVariable();
  if (aIsVariable && bIsVariable) return unifyVariables(a, b, mode);
  if (aIsVariable) {
    unsigned ka = NumberOf(a);
    DataType& boundA = table_.representative(ka);
    if (boundA->IsTypeVariable()) return bindVariable(ka, b, mode);
    // The nested call can rewrite table entries, including the one this type came from, so the
    // type is held for as long as the call works on it.
    KeepAlive keep(boundA);
    return unifyTypes(boundA, b, mode);
  }
  if (bIsVariable) {
    unsigned kb = NumberOf(b);
    DataType& boundB = table_.representative(kb);
    if (boundB->IsTypeVariable()) return bindVariable(kb, a, Negated(mode));
    KeepAlive keep(boundB);
    return unifyTypes(a, boundB, mode);
  }
  return unifyTypes(a, b, mode);
}

bool TypeCheckingEnvironment::unifyVariables(DataType& a, DataType& b, UnifyMode mode) {
  unsigned ka = NumberOf(a);
  unsigned kb = NumberOf(b);
  DataType& boundA = table_.representative(ka);
  DataType& boundB = table_.representative(kb);
  bool aUnbound = boundA->IsTypeVariable();
  bool bUnbound = boundB->IsTypeVariable();

  if (aUnbound && bUnbound) {
    // The larger number links to the smaller; the link stays also when the
    // restrictions then fail.
    if (kb < ka) {
      // Changing the number inside entry ka turns its own variable into a link. For 5 and 3, entry
      // 5 then holds variable 3. Keeping links directed at smaller numbers excludes loops among
      // them and is what closeBindings relies on.
      VariableOf(boundA).SetVariableNumber(kb);
    } else if (ka < kb) {
      VariableOf(boundB).SetVariableNumber(ka);
    }
    cTypeCode ra = boundA->GetRestriction();
    cTypeCode rb = boundB->GetRestriction();
    if (ra == 0 && rb == 0) return true;
    cTypeCode both = CombineRestrictions(ra, rb);
    if (IsEmptyRestriction(both)) return false;
    // Both ends get the combined restriction, so the link and its target agree whichever of them
    // is read.
    if (ra != both) VariableOf(boundA).SetRestriction(both);
    if (rb != both) VariableOf(boundB).SetRestriction(both);
    return true;
  }
  if (aUnbound) return bindVariablePair(ka, kb, boundB, mode);
  if (bUnbound) return bindVariablePair(kb, ka, boundA, Negated(mode));

  // Both names already lead to the same binding, so there is nothing to compare or link.
  if (ka == kb) return true;
  {
    KeepAlive keepA(boundA);
    KeepAlive keepB(boundB);
    // The two bindings must agree before one entry gives up its own. If 4 is bound to a function
    // returning variable 1 and 2 to one returning Int with equal arguments, this binds 1 to Int,
    // and below 4 becomes a link to 2.
    if (!unify(boundA, boundB, mode)) return false;
  }
  if (kb < ka) {
    // If ka occurred inside kb's type, the link would make that type contain itself.
    if (occursIn(ka, boundB)) return false;
    table_.entry(ka).binding.assign(new DataTypePurePolymorphic(TypeVariableCode(kb), 0));
  } else {
    if (occursIn(kb, boundA)) return false;
    table_.entry(kb).binding.assign(new DataTypePurePolymorphic(TypeVariableCode(ka), 0));
  }
  return true;
}

// k must be an unbound representative and t must not be a variable. An undefined or partly defined
// t is refused, so such types never reach the table this way.
bool TypeCheckingEnvironment::bindVariable(unsigned k, DataType& t, UnifyMode) {
  if (!t->IsFullyDefined()) return false;
  if (occursIn(k, t)) return false;
  // The restriction of k is not compared with t: restricted variables meet
  // concrete types inside combined primes and abstract collections.
  table_.entry(k).bind(t);
  return true;
}

// Here x is unbound and t is the binding of y. With x = 2 and y = 6 bound to Int, entry 2 takes
// Int and entry 6 becomes a link to 2; with the numbers exchanged, x simply links to y.
bool TypeCheckingEnvironment::bindVariablePair(unsigned x, unsigned y, DataType& t, UnifyMode) {
  if (!t->IsFullyDefined()) return false;
  if (x == y) return true;
  // Either way x comes to stand for t.
  if (occursIn(x, t)) return false;
  if (y < x) {
    table_.entry(x).binding.assign(new DataTypePurePolymorphic(TypeVariableCode(y), 0));
    return true;
  }
  // The binding moves to the smaller number; t is y's binding and is
  // released when y becomes the link.
  table_.entry(x).binding = t;
  table_.entry(y).binding.assign(new DataTypePurePolymorphic(TypeVariableCode(x), 0));
  return true;
}

// Neither side is a variable here. The order of the tests matters: combined primes come before
// basic ones because they can match them, and each later test may assume that the earlier kinds
// are ruled out on both sides.
bool TypeCheckingEnvironment::unifyTypes(DataType& a, DataType& b, UnifyMode mode) {
  if (&a == &b) return true;
  if (!a->IsFullyDefined() || !b->IsFullyDefined()) return false;
  cTypeCode ca = a->GetTypeCode();
  cTypeCode cb = b->GetTypeCode();

  bool aCombined = IsCombinedPrimeCode(ca);
  bool bCombined = IsCombinedPrimeCode(cb);
  if (aCombined && bCombined) {
    DataType& instance = a->GetInstanceType();
    // Two combined primes agree only if their instances can be joined and the result is still a
    // variable with at least one prime allowed.
    if (!unify(instance, b->GetInstanceType(), mode) || !instance->IsTypeVariable()) return false;
    unsigned k = NumberOf(instance);
    return (table_.representative(k)->GetRestriction() & tcPrimeBits) != 0;
  }
  if (aCombined) return unifyCombined(a, b, mode);
  if (bCombined) return unifyCombined(b, a, Negated(mode));

  if (IsBasicPrimeCode(ca) || IsBasicPrimeCode(cb)) {
    if (IsBasicPrimeCode(ca) && IsBasicPrimeCode(cb)) return a->Compare(*b) == 0;
    // A string may stand for an abstract collection of these two kinds. The collection is passed
    // first, so the mode is negated when the sides are swapped for that.
    if (ca == tcString && (cb == tcIndexable || cb == tcSequenceStr)) return unifyCollections(b, a, Negated(mode));
    if (cb == tcString && (ca == tcIndexable || ca == tcSequenceStr)) return unifyCollections(a, b, mode);
    return false;
  }
  if (IsLibraryPrimeCode(ca) || IsLibraryPrimeCode(cb)) return ca == cb;
  if (IsExternalCode(ca) || IsExternalCode(cb)) return ca == cb;
  if (IsTupleCode(ca) || IsTupleCode(cb)) return IsTupleCode(ca) && IsTupleCode(cb) && unifyTuples(a, b, mode);
  if (IsRecordCode(ca) || IsRecordCode(cb)) return IsRecordCode(ca) && IsRecordCode(cb) && unifyRecords(a, b, mode);
  if (IsCollectionCode(ca) || IsCollectionCode(cb)) return unifyCollections(a, b, mode);

  const DataTypeImp& objectA = *a;
  const DataTypeImp& objectB = *b;
  if (typeid(objectA) != typeid(objectB)) return false;
  if (ca == tcFunction) {
    int n = a->GetArgumentCount();
    if (n != b->GetArgumentCount()) return false;
    for (int i = 1; i <= n; ++i) {
      auto argument = static_cast<unsigned>(i);
      // Arguments are unified in the opposite direction from the result, which is argument 0 and
      // comes last with the unchanged mode.
      if (!unify(a->GetArgumentType(argument), b->GetArgumentType(argument), Negated(mode))) return false;
    }
    return unify(a->GetArgumentType(0), b->GetArgumentType(0), mode);
  }
  // Recursive references.
  return ca == cb;
}

// Replaces variables in t, in place, by what the table says about them, and narrows combined
// primes and abstract collections to what their instances still allow. False means that a
// variable's binding contains the variable itself.
bool TypeCheckingEnvironment::resolve(DataType& t) {
  // Most nodes settle to functions over basic primes: nothing in them to
  // resolve, and no walk.
  if (t->GetTypeCode() == tcFunction) {
    const int n = t->GetArgumentCount();
    int i = 0;
    while (i <= n && IsBasicPrimeCode(t->GetArgumentType(static_cast<unsigned>(i))->GetTypeCode())) ++i;
    // A negative argument count would end the loop at once with i > n, so it must not pass as a
    // function whose parts were all seen.
    if (n >= 0 && i > n) return true;
  }
  if (t->IsTypeVariable()) {
    unsigned k = NumberOf(t);
    unsigned w = k;
    DataType& bound = table_.representative(w);
    if (bound->IsTypeVariable()) {
      DataTypePurePolymorphic& variable = VariableOf(t);
      // An unbound variable stays one, but takes the number and restriction of its representative,
      // so equal variables look equal afterwards.
      variable.SetVariableNumber(w);
      variable.SetRestriction(bound->GetRestriction());
      return true;
    }
    // Tested before the binding is put in place, since expanding a type that contains k would lead
    // back to k without end.
    if (bound.CheckIfContainsThePolymorphicSubtype(k)) return false;
    if (t->GetRestriction() != 0) {
      // The instance of a combined prime or of an abstract collection stays
      // a variable (its own restriction: a bound representative has none).
      if (w != k) VariableOf(t).SetVariableNumber(w);
      return true;
    }
    t = bound;
  }

  cTypeCode code = t->GetTypeCode();
  if (IsCombinedPrimeCode(code)) {
    DataType& instance = t->GetInstanceType();
    resolve(instance);
    if (!instance->IsTypeVariable()) throw std::runtime_error("2345");
    cTypeCode c = instance->GetRestriction();
    // Nothing was narrowed. Otherwise a single remaining prime gives the plain type, several but
    // not all give a smaller combined prime on the same variable, and none or all leave t
    // unchanged.
    if (c >= code) return true;
    cTypeCode primes = c & tcPrimeBits;
    if (primes == tcBool || primes == tcInt || primes == tcFloat || primes == tcString) {
      t.assign(PrimeDataTypeInstance(primes));
    } else if (primes != 0 && primes != tcPrimeBits) {
      unsigned k = NumberOf(instance);
      t.assign(MakeCombinedPrimeType(tcCombinedPrime | primes, k));
    }
    return true;
  }

  if (!IsAbstractCollectionCode(code)) {
    if (t->IsComplex()) {
      // In place: resolving a sub-type replaces only its own handle.
      DataTypeVisitorFunction visitor([this](DataType& subType) -> uint8_t {
        resolve(subType);
        // The recursive call has already dealt with everything inside the sub-type, so the visitor
        // must not go in again.
        return VisitSkip;
      });
      t->VisitSubTypes(visitor, 0);
    }
    if (DataTypeImp* flattened = t->GetFlattenedRecord()) t.assign(flattened);
    return true;
  }

  DataType& element = t->GetElementType();
  // The parts are settled first because the concrete type is built from them.
  resolve(element);
  if (code == tcIndexable) resolve(t->GetIndexType());
  DataType& instance = t->GetInstanceType();
  resolve(instance);
  cTypeCode c = instance->GetRestriction();
  if (c >= code) return true;
  auto copy = [](const DataType& type) { return DataType(type->ShareOrClone()); };
  DataTypeImp* concrete = nullptr;
  // The kinds the instance still allows (Map 1, List 2, Array 4, String 8).
  switch (c & 0x80FFF) {
    case 0x80001: concrete = MakeMapType(copy(t->GetIndexType()), copy(element)); break;
    case 0x80002: concrete = MakeListType(copy(element)); break;
    case 0x80004: concrete = MakeArrayType(copy(element)); break;
    case 0x80006: concrete = MakeSequenceType(copy(instance), copy(element)); break;
    case 0x80008: concrete = DataTypeString::instance(); break;
    case 0x8000E: concrete = MakeSequenceStrType(copy(instance), copy(element)); break;
    default: return true;
  }
  // Done last, since element and instance are handles inside the type that is replaced here.
  t.assign(concrete);
  return true;
}

// Marks the entry at which a walk closes a cycle, not every entry on it: if 2 refers to 5 and 5 to
// 2, the walk from 2 marks only 2. Breaking the cycle at that one entry is enough for
// closeBindings. The explicit path replaces recursion, so long chains of bindings do not use up
// the native stack.
std::vector<bool> TypeCheckingEnvironment::findRecursiveEntries() {
  const std::size_t count = table_.count();
  // The bound representatives that entry j's binding refers to.
  std::vector<DataType*> variables;
  auto successors = [this, &variables](std::size_t j) {
    std::vector<unsigned> next;
    DataType& binding = table_.entry(j).binding;
    if (!binding->IsComplex()) return next;
    variables.clear();
    binding.GetAllPolymorphicSubTypes(variables);
    for (DataType* variable : variables) {
      unsigned w = NumberOf(*variable);
      if (!table_.representative(w)->IsTypeVariable()) next.push_back(w);
    }
    return next;
  };

  // A depth-first walk over the entries; an entry met again while the walk
  // is still inside it lies on a cycle.
  enum : uint8_t { kNew, kOnPath, kDone };
  std::vector<uint8_t> state(count, kNew);
  std::vector<bool> recursive(count, false);
  struct Step {
    std::size_t entry;
    std::vector<unsigned> next;
    std::size_t done;
  };
  std::vector<Step> path;
  for (std::size_t root = 1; root < count; ++root) {
    if (state[root] != kNew) continue;
    state[root] = kOnPath;
    path.push_back(Step{root, successors(root), 0});
    while (!path.empty()) {
      Step& top = path.back();
      if (top.done == top.next.size()) {
        state[top.entry] = kDone;
        path.pop_back();
        continue;
      }
      // The number is copied and the counter advanced before the push_back below, which may move
      // the steps and leave top dangling.
      unsigned w = top.next[top.done++];
      if (state[w] == kOnPath) {
        recursive[w] = true;
      } else if (state[w] == kNew) {
        state[w] = kOnPath;
        path.push_back(Step{w, successors(w), 0});
      }
    }
  }
  return recursive;
}

// Turns the table into finished types in a fixed order: collapse links, find cycles, expand
// variables, resolve each entry. A false result means some binding is infinite, and the types in
// the table are then not to be relied on.
bool TypeCheckingEnvironment::closeBindings() {
  const std::size_t count = table_.count();
  // Links are followed one step.
  for (std::size_t i = 1; i < count; ++i) {
    TypeVariableEntry& linked = table_.entry(i);
    if (!linked.binding->IsTypeVariable()) continue;
    unsigned m = NumberOf(linked.binding);
    // One step is enough because links lead to smaller numbers, and those entries are already
    // done. With 5 linked to 3 and 3 to 1, entry 3 first takes the binding of 1, and entry 5 then
    // gets it from 3.
    if (m != i) linked.binding = table_.entry(m).binding;
    // Needed because an entry that was bound and later became a link still carries the flag of its
    // former binding.
    linked.fixed = !linked.binding->IsPolymorphic();
  }

  // A binding that leads back to its own variable stands for an infinite
  // type; it is found before anything is expanded, since expanding it
  // would never end.
  const std::vector<bool> recursive = findRecursiveEntries();
  // Each variable is expanded once, at its first sighting in any entry.
  std::vector<bool> seen(count, false);
  std::vector<DataType*> variables;
  std::vector<unsigned> numbers;
  bool ok = true;
  bool changed = true;
  while (changed && ok) {
    changed = false;
    const std::size_t passCount = table_.count();
    for (std::size_t j = 1; j < passCount; ++j) {
      TypeVariableEntry& current = table_.entry(j);
      if (current.fixed) continue;
      if (!current.binding->IsComplex()) {
        current.fixed = true;
        continue;
      }
      variables.clear();
      current.binding.GetAllPolymorphicSubTypes(variables);
      if (variables.empty()) {
        current.fixed = true;
        continue;
      }
      if (recursive[j]) {
        seen[j] = true;
        // Putting the undefined type here cuts the cycle. The pass goes on to the end, so other
        // recursive entries are reported too, and the loop then stops.
        current.binding = UndefinedDataType;
        current.fixed = !current.binding->IsPolymorphic();
        changed = true;
        reportError("Recursion in data type (code 1)");
        ok = false;
        continue;
      }
      // The numbers first: expanding one variable replaces the handles of
      // its other occurrences.
      numbers.clear();
      for (DataType* variable : variables) numbers.push_back(NumberOf(*variable));
      for (unsigned u : numbers) {
        // Occurrences skipped here, in other entries, are filled in by the resolve calls at the
        // end.
        if (seen[u]) continue;
        seen[u] = true;
        unsigned w = u;
        DataType& bound = table_.representative(w);
        if (!bound->IsTypeVariable()) {
          current.binding.ReplacePolymorphicSubTypes(u, bound);
          changed = true;
        } else if (current.binding->Compare(*bound) != 0) {
          // The representative is unbound, so the occurrences are only renamed to it and given its
          // restriction.
          current.binding.ReplacePolymorphicSubTypes(u, w, bound->GetRestriction());
          changed = true;
        }
      }
    }
  }
  // With a cycle in the table, resolve might not come to an end, so it is not started.
  if (!ok) return false;
  for (std::size_t i = 1; i < count; ++i) {
    // A failure does not stop the loop; the remaining entries are still resolved.
    if (!resolve(table_.entry(i).binding)) ok = false;
  }
  return ok;
}

}  // namespace FENU_DataTypes
