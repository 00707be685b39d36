/*
 * Keeps the table of a type's variables and carries out the operations that find, renumber,
 * replace or remove them. The operations on a type are walks: a callback sees one handle at a time
 * and answers whether to go inside it, skip it or stop. Renumbering takes up to two passes over a
 * shared PolyMapTable. The first hands out numbers in the order of first appearance and merges
 * restrictions in the table; the second, in Finish, writes the merged restrictions back to the
 * occurrences. A walk must therefore number every occurrence before Finish runs, and the caller
 * reads the filled table afterwards.
 */
#include "fenucore/types/TypeVariables.h"

#include <utility>

#include "fenucore/types/RecordTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TupleTypes.h"

namespace FENU_DataTypes {

// --- table ---

std::size_t PolyMapTable::Position(uint32_t k) const {
  // An empty index means that the table is still short enough for the linear search below. Once
  // the index has entries it alone decides, so it must cover all of items_.
  if (!index_.empty()) {
    auto found = index_.find(k);
    return found == index_.end() ? items_.size() : found->second;
  }
  std::size_t i = 0;
  while (i < items_.size() && items_[i].number != k) ++i;
  return i;
}

void PolyMapTable::Add(uint32_t k, cTypeCode restriction) {
  if (std::size_t i = Position(k); i < items_.size()) {
    PolyMapEntry& entry = items_[i].entry;
    // With restriction 0 for the new occurrence the stored one survives, so an unrestricted
    // occurrence never loosens a variable.
    entry.restriction = CombineRestrictions(entry.restriction, restriction);
    return;
  }
  items_.push_back(PolyMapItem{k, PolyMapEntry{k, restriction}});
  // The 16th item triggers the index, which then takes in all 16 at once; from the 17th on each
  // new item is entered singly. Skipping one would make Position report a known variable as
  // absent, and Add would append it twice.
  if (items_.size() == kIndexedFrom) {
    index_.reserve(2 * kIndexedFrom);
    for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].number, static_cast<uint32_t>(i));
  } else if (items_.size() > kIndexedFrom) {
    index_.emplace(k, static_cast<uint32_t>(items_.size() - 1));
  }
}

uint32_t PolyMapTable::AddNumbered(uint32_t k, cTypeCode restriction, unsigned start, bool& mixed) {
  if (std::size_t i = Position(k); i < items_.size()) {
    PolyMapEntry& entry = items_[i].entry;
    const cTypeCode merged = CombineRestrictions(entry.restriction, restriction);
    // Either difference means that some occurrence carries a restriction other than the merged
    // one. For example, 0 followed by tcSequence merges to tcSequence, which leaves the earlier
    // occurrence out of date.
    if (merged != entry.restriction || merged != restriction) mixed = true;
    entry.restriction = merged;
    return entry.newNumber;
  }
  Add(k, restriction);
  // Taken only after Add, which appended the item and may have moved the others in memory. The
  // size already counts it, so with start 2 the first variable gets 3.
  PolyMapEntry& entry = items_.back().entry;
  entry.newNumber = start + static_cast<uint32_t>(items_.size());
  return entry.newNumber;
}

bool PolyMapTable::Renumber(unsigned& counter) {
  bool changed = false;
  for (PolyMapItem& item : items_) {
    // Incremented before use, so a counter of 3 and two variables give 4 and 5, and the counter
    // ends at 5.
    ++counter;
    if (item.entry.newNumber != counter) changed = true;
    item.entry.newNumber = counter;
  }
  return changed;
}

void PolyMapTable::Clear() {
  items_.clear();
  // Must be emptied together with the items: a leftover index would be consulted first and give
  // positions that no longer exist.
  index_.clear();
}

const PolyMapEntry* PolyMapTable::Find(uint32_t k) const {
  const std::size_t i = Position(k);
  return i < items_.size() ? &items_[i].entry : nullptr;
}

// --- walks ---

namespace {

uint8_t LookInsideComplex(const DataType& type) { return type->IsComplex() ? VisitInside : VisitSkip; }

// Walks the whole type with a function object called at each handle.
template <class F>
void Walk(DataType& type, F function) {
  DataTypeVisitorFunction visitor(std::move(function));
  type.VisitWholeType(visitor);
}

// For the walks that only read.
template <class F>
void WalkReading(const DataType& type, F function) {
  // The cast only lets reading share the same visitor. Callbacks passed here must not write
  // through the handle they get.
  Walk(const_cast<DataType&>(type), std::move(function));
}

// The prime a combined prime becomes for evaluation: the first of Int,
// String, Float and Bool that its instance allows.
cTypeCode ConcretePrime(cTypeCode restriction) {
  // The order of the tests is the preference: an instance that allows both String and Float
  // becomes String. Bool is also the result when none of the three bits is set.
  if (restriction & tcInt) return tcInt;
  if (restriction & tcString) return tcString;
  if (restriction & tcFloat) return tcFloat;
  return tcBool;
}

// An extendable record and the extendable records its rest is bound to
// become exact; the rest variable at the end of the chain becomes Undefined.
// Records that are exact or empty already are left as they are: being
// concrete, they may be shared with other holders.
void CloseRecord(DataTypeRecord& record) {
  DataTypeRecord* link = &record;
  // Follows the chain of rests. A record with a:Int whose rest is RecordX[b:Bool]['3] ends with
  // both links exact and '3 replaced by Undefined.
  for (;;) {
    link->SetTypeCode(tcExactRecord);
    DataType& rest = link->Rest();
    if (rest->IsTypeVariable()) {
      rest = UndefinedDataType;
      return;
    }
    link = rest->GetTypeCode() == tcExtendableRecord ? dynamic_cast<DataTypeRecord*>(rest.Get()) : nullptr;
    if (link == nullptr) return;
  }
}

// The same for an open tuple and the open links of its chain.
void CloseTuple(DataTypeTuple& tuple) {
  DataTypeTuple* link = &tuple;
  for (;;) {
    link->SetTypeCode(tcTuple);
    DataType& rest = link->GetTupleTail(1);
    if (rest->IsTypeVariable()) {
      rest = UndefinedDataType;
      return;
    }
    // Only an open tuple continues the chain; any other rest ends it and stays untouched.
    link = rest->GetTypeCode() == tcOpenTuple ? dynamic_cast<DataTypeTuple*>(rest.Get()) : nullptr;
    if (link == nullptr) return;
  }
}

uint8_t DepolymorphizeAt(DataType& type) {
  cTypeCode code = type->GetTypeCode();
  if (code < 0) {
    // Only an unrestricted variable becomes Int. A restricted one, such as the instance variable
    // of a Sequence, stays a variable.
    if (type->GetRestriction() == 0) type.assign(DataTypeInt::instance());
    return VisitSkip;
  }
  if (IsCombinedPrimeCode(code)) {
    type.assign(PrimeDataTypeInstance(ConcretePrime(type->GetInstanceType()->GetRestriction())));
    return VisitSkip;
  }
  if (code == tcExtendableRecord) {
    // Closing comes before the walk goes inside. Otherwise the walk would meet an unrestricted
    // rest variable first and turn it into Int instead of Undefined.
    if (auto* record = dynamic_cast<DataTypeRecord*>(type.Get())) CloseRecord(*record);
    return VisitInside;
  }
  if (code == tcOpenTuple) {
    if (auto* tuple = dynamic_cast<DataTypeTuple*>(type.Get())) CloseTuple(*tuple);
    return VisitInside;
  }
  return LookInsideComplex(type);
}

}  // namespace

bool DataType::CheckIfContainsThePolymorphicSubtype(unsigned n) const {
  // A variable does not contain itself: the answer for '2 alone is false, while List['2] contains
  // 2.
  if (imp_->IsTypeVariable()) return false;
  bool found = false;
  WalkReading(*this, [n, &found](DataType& type) -> uint8_t {
    if (!type->IsTypeVariable()) return LookInsideComplex(type);
    if (TypeVariableNumber(type->GetTypeCode()) != n) return VisitSkip;
    found = true;
    return VisitStop;
  });
  return found;
}

void DataType::FindMinMaxPolyTypesContinue(unsigned& min, unsigned& max) const {
  WalkReading(*this, [&min, &max](DataType& type) -> uint8_t {
    if (!type->IsTypeVariable()) return LookInsideComplex(type);
    unsigned k = TypeVariableNumber(type->GetTypeCode());
    // A min of 0 stands for nothing found yet, so the caller starts both at 0 and may carry them
    // through several types. Map['3]['5] then gives 3 and 5.
    if (min == 0 || k < min) min = k;
    if (k > max) max = k;
    return VisitSkip;
  });
}

void DataType::GetAllPolymorphicSubTypes(std::vector<DataType*>& variables) {
  Walk(*this, [&variables](DataType& type) -> uint8_t {
    if (!type->IsTypeVariable()) return LookInsideComplex(type);
    // Stores the address of the handle inside this type, once per occurrence, so a repeated
    // variable appears repeatedly. The pointers last only as long as those handles do.
    variables.push_back(&type);
    return VisitSkip;
  });
}

// The table is not cleared here, so calls for several types gather their variables in one table.
void DataType::GetPolymorphicSubTypesData(PolyMapTable& table) const {
  WalkReading(*this, [&table](DataType& type) -> uint8_t {
    if (!type->IsTypeVariable()) return LookInsideComplex(type);
    table.Add(TypeVariableNumber(type->GetTypeCode()), type->GetRestriction());
    return VisitSkip;
  });
}

void DataType::RemapPolyTypes(const PolyMapTable& table) {
  Walk(*this, [&table](DataType& type) -> uint8_t {
    if (!type->IsTypeVariable()) return LookInsideComplex(type);
    DataTypePurePolymorphic& variable = VariableOf(type);
    // The lookup uses the old number and each occurrence is rewritten once, so a table may
    // exchange '1 and '2. Variables without an entry keep number and restriction.
    if (const PolyMapEntry* entry = table.Find(variable.GetVariableNumber())) {
      variable.SetVariableNumber(entry->newNumber);
      variable.SetRestriction(entry->restriction);
    }
    return VisitSkip;
  });
}

unsigned DataType::NormalizePolyTypes() {
  PolyMapTable table;
  // Starting from 0, the variables '7, '3, '7 become '1, '2, '1 and the result is 2.
  return RenumberPolyTypesFrom(0, table);
}

uint32_t VariableNumbering::Number(uint32_t k, cTypeCode r) {
  const uint32_t n = table_.AddNumbered(k, r, start_, mixed_);
  if (n != k) changed_ = true;
  return n;
}

void VariableNumbering::NumberAll(DataType& type) {
  Walk(type, [this](DataType& handle) -> uint8_t {
    if (!handle->IsTypeVariable()) return LookInsideComplex(handle);
    DataTypePurePolymorphic& variable = VariableOf(handle);
    // The occurrence keeps its own restriction for now, since a later one may still narrow the
    // merged value.
    variable.SetVariableNumber(Number(variable.GetVariableNumber(), variable.GetRestriction()));
    return VisitSkip;
  });
}

unsigned VariableNumbering::Finish(DataType& type) {
  // Only a type whose variables carry different restrictions needs a
  // second walk.
  if (changed_ && mixed_) {
    const std::vector<PolyMapItem>& items = table_.Items();
    const unsigned start = start_;
    Walk(type, [&items, start](DataType& handle) -> uint8_t {
      if (!handle->IsTypeVariable()) return LookInsideComplex(handle);
      DataTypePurePolymorphic& variable = VariableOf(handle);
      // The variable already has its new number, which gives its position directly: with start 2,
      // variable '4 is item 1.
      variable.SetRestriction(items[variable.GetVariableNumber() - start - 1].entry.restriction);
      return VisitSkip;
    });
  }
  return start_ + static_cast<unsigned>(table_.Items().size());
}

DataTypeImp* DataTypePurePolymorphic::CopyVariables(VariableNumbering* numbering) const {
  const uint32_t k = GetVariableNumber();
  // Without a numbering the copy keeps its number. With one, the restriction is still the unmerged
  // one, and Finish has to be called on the completed copy.
  return new DataTypePurePolymorphic(TypeVariableCode(numbering != nullptr ? numbering->Number(k, restriction_) : k),
                                     restriction_);
}

unsigned DataType::RenumberPolyTypesFrom(unsigned start, PolyMapTable& table) {
  VariableNumbering numbering(start, table);
  numbering.NumberAll(*this);
  return numbering.Finish(*this);
}

unsigned DataType::AssignRenumberedCopy(const DataType& source, unsigned start, PolyMapTable& table) {
  VariableNumbering numbering(start, table);
  // The copy is made before the old type is released, so the source may be a part of the type that
  // this handle holds.
  DataTypeImp* copy = source->CopyVariables(&numbering);
  if (copy == nullptr) {
    *this = source;
    return start;
  }
  // A fresh copy holds no handle that exists already, this one included.
  DataTypeImp* previous = std::exchange(imp_, copy);
  previous->Release();
  return numbering.Finish(*this);
}

void DataType::ReplacePolymorphicSubTypes(unsigned n, const DataType& t) {
  // A copy of its own, so that t may be a handle inside this very type.
  const DataType replacement(t);
  Walk(*this, [n, &replacement](DataType& type) -> uint8_t {
    if (!type->IsTypeVariable() || TypeVariableNumber(type->GetTypeCode()) != n) return VisitInside;
    type = replacement;
    // The replacement is not entered, so replacing '1 by List['1] ends after one step instead of
    // growing without end.
    return VisitSkip;
  });
}

void DataType::ReplacePolymorphicSubTypes(unsigned n, unsigned m, cTypeCode r) {
  Walk(*this, [n, m, r](DataType& type) -> uint8_t {
    if (!type->IsTypeVariable() || TypeVariableNumber(type->GetTypeCode()) != n) return VisitInside;
    DataTypePurePolymorphic& variable = VariableOf(type);
    variable.SetVariableNumber(m);
    variable.SetRestriction(r);
    return VisitSkip;
  });
}

void DataType::DepolymorphizeToInt() { Walk(*this, DepolymorphizeAt); }

}  // namespace FENU_DataTypes
