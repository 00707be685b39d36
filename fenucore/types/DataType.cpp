/*
 * Implements the handle to a reference-counted type object, the walks over types, their comparison
 * and copying, and the storage of sub-type lists. Each handle owns one reference. Copying a handle
 * rests on CopyVariables: null means there is no variable inside and the object is shared,
 * otherwise the parts that lead to a variable are rebuilt and the rest is shared. Assignment takes
 * the new type before it drops the old one, and refuses a type that would directly hold the handle
 * itself.
 */
#include "fenucore/types/DataType.h"

#include <cassert>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "fenucore/memory/SmallObjectPools.h"
#include "fenucore/types/SharedTypeInstance.h"

namespace FENU_DataTypes {

namespace {

// Constant initialization makes this object and UndefinedDataType usable from static constructors
// elsewhere, whatever order those run in.
constinit SharedTypeInstance<DataTypeUndefined> undefinedInstance;

// Codes are compared by 32-bit subtraction; it wraps rather than
// overflows.
int CodeDifference(cTypeCode a, cTypeCode b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

constinit DataType UndefinedDataType(&undefinedInstance.object);

// --- object memory ---

void* DataTypeImp::operator new(std::size_t bytes) { return ogm::allocateSmallObject(bytes); }

// The destructor is virtual, so bytes is the size of the real class, the same value that operator
// new was given.
void DataTypeImp::operator delete(void* object, std::size_t bytes) noexcept { ogm::freeSmallObject(object, bytes); }

// --- handle ---

DataType::DataType(const DataType& other) : imp_(other.imp_->ShareOrClone()) {}

DataType& DataType::operator=(const DataType& other) {
  if (this == &other || imp_ == other.imp_) return *this;
  DataTypeImp* copy = other.imp_->CopyVariables(nullptr);
  if (copy == nullptr) {
    assign(other.imp_->Share());
    return *this;
  }
  // A fresh copy holds no handle that exists already, this one included.
  DataTypeImp* previous = std::exchange(imp_, copy);
  // Released only after the copy is made, since other may be a handle inside the old type.
  previous->Release();
  return *this;
}

DataType& DataType::operator=(DataType&& other) {
  if (this != &other) assign(other.Detach());
  return *this;
}

void DataType::assign(DataTypeImp* imp) {
  assert(this != &UndefinedDataType && "nothing may be assigned through UndefinedDataType");
  DataTypeImp* previous = imp_;
  imp_ = imp ? imp : DataTypeUndefined::instance();
  previous->Release();
  if (Check_IfReferencesType()) return;

  // The type would contain itself. The handle keeps a type that every later
  // reader can print and walk.
  DataTypeImp* refused = imp_;
  // Undefined goes in first: if the release destroys the object around this handle, the handle's
  // destructor drops Undefined and not the refused type a second time.
  imp_ = DataTypeUndefined::instance();
  refused->Release();  // may destroy the object that holds this handle
  throw std::runtime_error("Recursive data type detected!");
}

bool DataType::Check_IfReferencesType() const { return !imp_->HoldsSubType(*this); }

bool DataType::VisitWholeType(DataTypeVisitor& visitor) {
  uint8_t answer = visitor.Visit(*this);
  // The depth is practically unlimited; going down a level takes one off.
  if (answer == VisitInside) return imp_->VisitSubTypes(visitor, 4294967294u);
  return answer != VisitStop;
}

// --- type object ---


void DataTypeImp::GetSubTypes(std::vector<DataType*>& subTypes) {
  if (!IsComplex()) return;
  DataTypeVisitorFunction visitor([&subTypes](DataType& type) -> uint8_t {
    subTypes.push_back(&type);
    return VisitSkip;
  });
  VisitSubTypes(visitor, 0);
}

namespace {

// The direct sub-type handles of a type, collected in place for the usual
// few and in a vector past that.
class SubTypeAddresses final : public DataTypeVisitor {
 public:
  explicit SubTypeAddresses(DataTypeImp& type) { type.VisitSubTypes(*this, 0); }

  uint8_t Visit(DataType& type) override {
    if (count_ < kInline)
      inline_[count_] = &type;
    else
      more_.push_back(&type);
    ++count_;
    return VisitSkip;
  }
  std::size_t size() const { return count_; }
  // With kInline 8, index 7 is the last one held in place and index 8 reads more_[0].
  const DataType& operator[](std::size_t i) const { return i < kInline ? *inline_[i] : *more_[i - kInline]; }

 private:
  static constexpr std::size_t kInline = 8;
  DataType* inline_[kInline];
  std::vector<DataType*> more_;
  std::size_t count_ = 0;
};

}  // namespace

// Orders by code, then by number of sub-types, then by the first pair of sub-types that differs.
// Types that are not complex are equal as soon as their codes are.
int DataTypeImp::Compare(const DataTypeImp& other) const {
  if (typeCode_ != other.typeCode_) return CodeDifference(typeCode_, other.typeCode_);
  if (!IsComplex()) return 0;
  // Collecting the sub-type addresses changes neither type.
  const SubTypeAddresses mine(const_cast<DataTypeImp&>(*this));
  const SubTypeAddresses theirs(const_cast<DataTypeImp&>(other));
  if (mine.size() != theirs.size()) return static_cast<int>(mine.size()) - static_cast<int>(theirs.size());
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (int result = mine[i]->Compare(*theirs[i])) return result;
  }
  return 0;
}

// --- sub-type lists ---

namespace {

// Handles move to new storage as the bare pointers they are: each keeps its
// one reference, and the old storage is left without handles.
void Relocate(DataType* from, DataType* to, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) new (&to[i]) DataType(from[i].Get());
}

}  // namespace

SubTypeArray::SubTypeArray(SubTypeArray&& other) noexcept : size_(other.size_), capacity_(other.capacity_) {
  if (other.capacity_ > kInline)
    heap_ = other.heap_;
  else
    Relocate(other.data(), data(), size_);
  // Left empty and inline, other destroys no handles and does not free the heap array that now
  // belongs to this list.
  other.size_ = 0;
  other.capacity_ = kInline;
}

SubTypeArray::~SubTypeArray() {
  DataType* handles = data();
  for (uint32_t i = size_; i-- > 0;) handles[i].~DataType();
  if (capacity_ > kInline) std::allocator<DataType>().deallocate(heap_, capacity_);
}

void SubTypeArray::reserve(std::size_t n) {
  if (n <= capacity_) return;
  // Allocated before anything changes, so a failure leaves the list as it was.
  DataType* grown = std::allocator<DataType>().allocate(n);
  Relocate(data(), grown, size_);
  if (capacity_ > kInline) std::allocator<DataType>().deallocate(heap_, capacity_);
  // heap_ shares its storage with the inline handles, so it is written only after they have been
  // moved out.
  heap_ = grown;
  capacity_ = static_cast<uint32_t>(n);
}

// Taken by value, so handle stays valid when growing moves the list's storage. From the inline
// capacity, growth goes 3, 6, 12.
void SubTypeArray::push_back(DataType handle) {
  if (size_ == capacity_) reserve(2 * std::size_t{capacity_});
  new (&data()[size_]) DataType(std::move(handle));
  ++size_;
}

// --- complex types ---

bool DataTypeComplex::IsFullyDefined() const {
  // A combined prime with a single prime left reports itself not complex and answers like a simple
  // type here, though its variable is still in subTypes.
  if (!IsComplex()) return true;
  for (const DataType& subType : subTypes)
    if (!subType->IsFullyDefined()) return false;
  return true;
}

bool DataTypeComplex::IsPolymorphic() const {
  if (!IsComplex()) return false;
  for (const DataType& subType : subTypes)
    if (subType->IsPolymorphic()) return true;
  return false;
}

bool DataTypeComplex::IsEssentiallyNonPolymorphic() const {
  if (!IsComplex()) return true;
  for (const DataType& subType : subTypes)
    if (!subType->IsEssentiallyNonPolymorphic()) return false;
  return true;
}

bool DataTypeComplex::VisitHandle(DataType& handle, DataTypeVisitor& visitor, unsigned depth) {
  uint8_t answer = visitor.Visit(handle);
  // The visitor may have replaced the handle's type: go inside the new one.
  if (answer == VisitInside && depth > 0) return handle->VisitSubTypes(visitor, depth - 1);
  return answer != VisitStop;
}

bool DataTypeComplex::VisitSubTypes(DataTypeVisitor& visitor, unsigned depth) {
  if (!IsComplex()) return true;
  for (DataType& subType : subTypes) {
    if (!VisitHandle(subType, visitor, depth)) return false;
  }
  return true;
}

bool DataTypeComplex::HoldsSubType(const DataType& handle) const {
  for (const DataType& subType : subTypes)
    if (&subType == &handle) return IsComplex();
  return false;
}

// Searches by address through AllSubTypes: the predicate fails at the handle itself, so a false
// answer there means it was found.
bool DataTypeComplex::HoldsSubTypeInChain(const DataType& handle) const {
  return !AllSubTypes([&handle](const DataType& subType) { return &subType != &handle; });
}

namespace {

DataTypeImp* CopyOrShare(const DataType& type, VariableNumbering* numbering) {
  DataTypeImp* copy = type->CopyVariables(numbering);
  return copy != nullptr ? copy : type->Share();
}

}  // namespace

DataTypeImp* DataTypeComplex::Clone() const {
  SubTypeArray copies;
  // Room for all of them is made first, so that adopt never has to allocate while a new reference
  // has no owner yet.
  copies.reserve(subTypes.size());
  for (const DataType& subType : subTypes) copies.adopt(CopyOrShare(subType, nullptr));
  return Rebuilt(std::move(copies));
}

DataTypeImp* DataTypeComplex::CopyVariables(VariableNumbering* numbering) const {
  if (!IsComplex()) return nullptr;
  const std::size_t n = subTypes.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Example: a Map holds [value, key]. For value Int and key '1, i = 0 gives null and i = 1 a
    // copy; Int is then shared and the copy adopted after it. The sub-types before i need no
    // second walk, so numbering meets the variables in order.
    DataTypeImp* copy = subTypes[i]->CopyVariables(numbering);
    if (copy == nullptr) continue;
    // The first sub-type with a variable: the ones before it have none.
    SubTypeArray copies;
    try {
      copies.reserve(n);
    } catch (...) {
      // No list owns copy yet, so it would leak if reserve threw.
      copy->Release();
      throw;
    }
    for (std::size_t j = 0; j < i; ++j) copies.adopt(subTypes[j]->Share());
    copies.adopt(copy);
    for (std::size_t j = i + 1; j < n; ++j) copies.adopt(CopyOrShare(subTypes[j], numbering));
    return Rebuilt(std::move(copies));
  }
  return nullptr;
}

bool DataTypeComplex::AllSubTypes(const SubTypePredicate& predicate) const {
  if (!IsComplex()) return true;
  for (const DataType& subType : subTypes) {
    if (!predicate(subType)) return false;
  }
  return true;
}

}  // namespace FENU_DataTypes
