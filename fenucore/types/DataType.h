#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "fenucore/types/TypeCode.h"
#include "fenucore/util/Export.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_DataTypes {

class DataTypeImp;
class DataTypeVisitor;
class PolyMapTable;
class VariableNumbering;

// A type: one pointer to a reference-counted type object, owning one
// reference on it. It always holds an object: a handle given no type, a
// moved-from handle and a refused assignment all hold the shared Undefined
// type.
//
// A type without type variables is never changed after it is built, so
// copies share it. Copying a handle whose type is polymorphic clones the
// type instead: every holder of a polymorphic type owns it and may change
// it in place (substitution, unification) without affecting anyone else.
class FENU_VISIBLE DataType {
 public:
  DataType() noexcept;
  // Takes over the reference that imp carries; null gives Undefined.
  constexpr explicit DataType(DataTypeImp* imp) noexcept;
  DataType(const DataType& other);
  // other is left holding Undefined.
  DataType(DataType&& other) noexcept;
  ~DataType();

  // Nothing happens when other is this handle or holds the same object.
  // Throws std::runtime_error "Recursive data type detected!" when the new
  // type would contain this very handle; the handle then holds Undefined.
  DataType& operator=(const DataType& other);
  DataType& operator=(DataType&& other);
  // Replaces the type with imp, taking over the reference imp carries
  // (null gives Undefined); the recursion check as for operator=.
  void assign(DataTypeImp* imp);

  // Hands the reference held over to the caller; the handle then holds
  // Undefined.
  [[nodiscard]] DataTypeImp* Detach() noexcept;

  DataTypeImp* Get() const noexcept { return imp_; }
  DataTypeImp* operator->() const noexcept { return imp_; }
  DataTypeImp& operator*() const noexcept { return *imp_; }

  // The whole-type walk: the visitor sees this handle first and, when it
  // answers VisitInside, every handle below it. False when it was stopped.
  bool VisitWholeType(DataTypeVisitor& visitor);

  // The type variables of the whole type (PolyMapTable and the definitions
  // are in TypeVariables.h and .cpp). Each walk meets them in the order of
  // first appearance: this handle, then the sub-types in the order
  // VisitSubTypes gives. The changing ones work in place and only on a type
  // that this handle owns.

  // Whether variable n occurs strictly inside the type; false when the type
  // is itself a variable.
  bool CheckIfContainsThePolymorphicSubtype(unsigned n) const;
  // Widens [min, max] to the numbers of the type variables in the type; a
  // min of 0 means no minimum yet.
  void FindMinMaxPolyTypesContinue(unsigned& min, unsigned& max) const;
  // Appends the address of every handle that holds a variable, once per
  // occurrence.
  void GetAllPolymorphicSubTypes(std::vector<DataType*>& variables);
  // Adds every variable with its restriction to the table.
  void GetPolymorphicSubTypesData(PolyMapTable& table) const;
  // Gives every variable the new number and restriction of its entry in the
  // table; variables without an entry are left alone.
  void RemapPolyTypes(const PolyMapTable& table);
  // Renumbers the variables 1, 2, ... in the order of first appearance,
  // merging the restrictions of each; the result is the number of distinct
  // variables. A type already numbered so is left exactly as it is.
  unsigned NormalizePolyTypes();
  // Renumbers the variables start + 1, start + 2, ...; the result is start
  // plus the number of distinct variables. The table is emptied first and
  // left holding the old numbers, the new ones and the merged restrictions.
  unsigned RenumberPolyTypesFrom(unsigned start, PolyMapTable& table);
  // The handle takes a copy of source renumbered as RenumberPolyTypesFrom
  // would renumber it, made in one walk; source is left alone. The result
  // and the table as for RenumberPolyTypesFrom.
  unsigned AssignRenumberedCopy(const DataType& source, unsigned start, PolyMapTable& table);
  // Every handle that holds variable n takes a copy of its own of t. What
  // is put in is not looked into again, so t may contain n.
  void ReplacePolymorphicSubTypes(unsigned n, const DataType& t);
  // Renames variable n to m with restriction r, in place.
  void ReplacePolymorphicSubTypes(unsigned n, unsigned m, cTypeCode r);
  // Makes the type concrete for evaluation: unrestricted variables become
  // Int, combined primes the first of Int, String, Float, Bool that they
  // allow, open records and tuples are closed. Restricted variables that
  // stand alone are kept.
  void DepolymorphizeToInt();

 private:
  // False when the object held now has this very handle among its direct
  // sub-types.
  bool Check_IfReferencesType() const;

  DataTypeImp* imp_;
};

// The handle that the getters answer where they do not apply, always this
// one (callers may recognise the answer by its address). Nothing may be
// assigned through it.
FENU_VISIBLE extern DataType UndefinedDataType;

// Answers of a visitor at one handle.
inline constexpr uint8_t VisitSkip = 0;     // do not look inside, go on
inline constexpr uint8_t VisitInside = 1;   // look inside
inline constexpr uint8_t VisitStop = 255;   // stop the whole walk

class FENU_VISIBLE DataTypeVisitor {
 public:
  virtual uint8_t Visit(DataType& type) = 0;

 protected:
  ~DataTypeVisitor() = default;
};

// The visitor that calls a function object (held by value) at each handle.
template <class F>
class DataTypeVisitorFunction final : public DataTypeVisitor {
 public:
  explicit DataTypeVisitorFunction(F function) : function_(std::move(function)) {}
  uint8_t Visit(DataType& type) override { return function_(type); }

 private:
  F function_;
};

// Records: fields ordered by byte-wise comparison of their names.
using RecordFieldMap = std::map<kvu::kvuStdString, DataType>;
using RecordFieldTextMap = std::map<kvu::kvuStdString, kvu::kvuStdString>;
using RecordFieldNameSet = std::set<kvu::kvuStdString>;

using SubTypePredicate = std::function<bool(const DataType&)>;

// The base of every type object. Getters that return a handle reference
// return a handle inside the type (callers may replace the sub-type through
// it) or, where they do not apply, UndefinedDataType.
class FENU_VISIBLE DataTypeImp {
 public:
  DataTypeImp(const DataTypeImp&) = delete;
  DataTypeImp& operator=(const DataTypeImp&) = delete;

  cTypeCode GetTypeCode() const { return typeCode_; }
  bool IsTypeVariable() const { return typeCode_ < 0; }
  // Only the holder of a polymorphic type changes it in place (renumbering
  // variables, closing open records and tuples).
  void SetTypeCode(cTypeCode code) { typeCode_ = code; }

  void AddRef() const { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the object when this was its last reference.
  void Release() const {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t GetRefCount() const { return refCount_.load(std::memory_order_relaxed); }

  // A clone when the type is polymorphic, else this object with one more
  // reference; the caller owns the reference.
  DataTypeImp* ShareOrClone() const {
    DataTypeImp* copy = CopyVariables(nullptr);
    return copy != nullptr ? copy : Share();
  }
  DataTypeImp* Share() const {
    AddRef();
    return const_cast<DataTypeImp*>(this);
  }

  // Appends the addresses of the direct sub-type handles, in the order in
  // which VisitSubTypes meets them; nothing for a type that is not complex.
  void GetSubTypes(std::vector<DataType*>& subTypes);

  // The type in the type syntax, as the type-text parser reads it.
  virtual kvu::kvuStdString GetText() const = 0;
  // False when the type is or contains Undefined.
  virtual bool IsFullyDefined() const { return true; }
  // Whether the type is or contains a type variable.
  virtual bool IsPolymorphic() const { return false; }
  virtual cTypeCode GetRestriction() const { return 0; }
  virtual bool IsEssentiallyNonPolymorphic() const { return true; }
  virtual bool IsExternal() const { return false; }
  // Negative, 0 or positive as this type sorts before, with or after other.
  virtual int Compare(const DataTypeImp& other) const;
  virtual bool IsComplex() const { return false; }

  // Collections.
  virtual DataType& GetElementType() { return UndefinedDataType; }
  virtual DataType& GetIndexType() { return UndefinedDataType; }
  virtual DataType& GetInstanceType() { return UndefinedDataType; }
  virtual DataType& GetReferencedType() { return UndefinedDataType; }

  // Functions: argument 0 is the result.
  virtual int GetArgumentCount() const { return -1; }
  virtual DataType& GetArgumentType(unsigned) { return UndefinedDataType; }

  // Tuples, elements counted from 0.
  virtual int GetTupleSize() const { return -1; }
  virtual DataType& GetTupleElementType(unsigned) { return UndefinedDataType; }
  // The tuple left after the first i elements.
  virtual DataType& GetTupleTail(unsigned) { return UndefinedDataType; }
  // The rest variable of an open tuple.
  virtual DataType& GetTupleRest() { return UndefinedDataType; }

  // Records, looked at as one record over their whole chain.
  // A new record (one reference for the caller) or null.
  virtual DataTypeImp* GetFlattenedRecord() const { return nullptr; }
  virtual DataType* GetFieldType(const kvu::kvuStdString&) { return nullptr; }
  virtual DataType* GetRecordRest() { return nullptr; }
  virtual void CollectFields(RecordFieldMap&, DataType&) const {}
  virtual void CollectFieldTexts(RecordFieldTextMap&, kvu::kvuStdString& restText) const { restText = GetText(); }
  virtual void CollectFieldNames(RecordFieldNameSet&) const {}

  // Calls the visitor on each direct sub-type handle; where it answers
  // VisitInside and depth is above 0, goes on inside with depth - 1.
  // False when the walk was stopped.
  virtual bool VisitSubTypes(DataTypeVisitor&, unsigned) { return true; }
  // Whether the predicate holds for every direct sub-type handle.
  virtual bool AllSubTypes(const SubTypePredicate&) const { return true; }

  // A new reference to a copy; types without variables share themselves.
  virtual DataTypeImp* Clone() const { return Share(); }
  // Null when the type holds no variable; else a new reference to a copy in
  // which every object that holds a variable is new and the rest is shared,
  // its variables numbered by numbering (in the order of the walk) when one
  // is given. One walk where IsPolymorphic and Clone take one each.
  virtual DataTypeImp* CopyVariables(VariableNumbering*) const { return nullptr; }
  // Whether handle is one of the direct sub-type handles that AllSubTypes
  // sees.
  virtual bool HoldsSubType(const DataType&) const { return false; }

  virtual ~DataTypeImp() = default;

  // A check makes and drops several type objects per expression node: they
  // come from the small-object pools (ogm::allocateSmallObject).
  static void* operator new(std::size_t bytes);
  static void operator delete(void* object, std::size_t bytes) noexcept;

 protected:
  constexpr explicit DataTypeImp(cTypeCode code, int32_t references = 1) noexcept
      : refCount_(references), typeCode_(code) {}

 private:
  mutable std::atomic<int32_t> refCount_;
  cTypeCode typeCode_;
};

// The types without sub-types.
class FENU_VISIBLE DataTypeSimple : public DataTypeImp {
 protected:
  constexpr explicit DataTypeSimple(cTypeCode code, int32_t references = 1) noexcept
      : DataTypeImp(code, references) {}
};

template <class T>
union SharedTypeInstance;

class FENU_VISIBLE DataTypeUndefined final : public DataTypeSimple {
 public:
  // The shared instance with one more reference, which the caller owns.
  static DataTypeImp* instance() noexcept;

  kvu::kvuStdString GetText() const override { return "Undefined"; }
  bool IsFullyDefined() const override { return false; }

 private:
  friend union SharedTypeInstance<DataTypeUndefined>;
  // Its own reference and the one UndefinedDataType holds.
  constexpr DataTypeUndefined() noexcept : DataTypeSimple(tcUndefined, 2) {}
};

inline DataTypeImp* DataTypeUndefined::instance() noexcept { return UndefinedDataType.Get()->Share(); }

// The handle's own operations are inline: types are made, moved and dropped
// on every node a checker or builder visits.
constexpr DataType::DataType(DataTypeImp* imp) noexcept : imp_(imp ? imp : DataTypeUndefined::instance()) {}
inline DataType::DataType() noexcept : imp_(DataTypeUndefined::instance()) {}
inline DataType::DataType(DataType&& other) noexcept : imp_(other.Detach()) {}
inline DataType::~DataType() { imp_->Release(); }
inline DataTypeImp* DataType::Detach() noexcept { return std::exchange(imp_, DataTypeUndefined::instance()); }

// The sub-type handles of a complex type, in the order its class fixes: up
// to kInline of them inside the type object, so that the usual type is one
// allocation; more in one array of their own. Handles stay where they are
// until the list grows past its capacity.
class FENU_VISIBLE SubTypeArray {
 public:
  static constexpr uint32_t kInline = 3;

  SubTypeArray() noexcept {}
  SubTypeArray(SubTypeArray&& other) noexcept;
  SubTypeArray(const SubTypeArray&) = delete;
  SubTypeArray& operator=(const SubTypeArray&) = delete;
  SubTypeArray& operator=(SubTypeArray&&) = delete;
  ~SubTypeArray();

  void reserve(std::size_t n);
  void push_back(DataType handle);
  // Adds a handle that takes over the reference imp carries (imp not null).
  void adopt(DataTypeImp* imp) {
    if (size_ == capacity_) reserve(2 * std::size_t{capacity_});
    new (&data()[size_]) DataType(imp);
    ++size_;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  DataType* begin() { return data(); }
  DataType* end() { return data() + size_; }
  const DataType* begin() const { return data(); }
  const DataType* end() const { return data() + size_; }
  DataType& operator[](std::size_t i) { return data()[i]; }
  const DataType& operator[](std::size_t i) const { return data()[i]; }

 private:
  DataType* data() { return capacity_ > kInline ? heap_ : reinterpret_cast<DataType*>(inline_); }
  const DataType* data() const { return capacity_ > kInline ? heap_ : reinterpret_cast<const DataType*>(inline_); }

  // Handles are built in place as they are added.
  union {
    alignas(DataType) unsigned char inline_[kInline * sizeof(DataType)];
    DataType* heap_;
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
};

// The types with sub-types, held in one list of owning handles whose order
// each class fixes.
class FENU_VISIBLE DataTypeComplex : public DataTypeImp {
 public:
  // Each through the direct sub-types.
  bool IsFullyDefined() const override;
  bool IsPolymorphic() const override;
  bool IsEssentiallyNonPolymorphic() const override;
  bool IsComplex() const override { return true; }
  bool VisitSubTypes(DataTypeVisitor& visitor, unsigned depth) override;
  bool AllSubTypes(const SubTypePredicate& predicate) const override;
  bool HoldsSubType(const DataType& handle) const override;
  // A new object over copies of the sub-types (ShareOrClone).
  DataTypeImp* Clone() const override;
  DataTypeImp* CopyVariables(VariableNumbering* numbering) const override;

 protected:
  DataTypeComplex(cTypeCode code, SubTypeArray&& subTypes) : DataTypeImp(code), subTypes(std::move(subTypes)) {}

  // A new object of this class and code (one reference, the caller's) over
  // the given sub-types, which stand in place of this object's own.
  virtual DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const = 0;

  // A sub-type list that the handles are moved into (an initializer list
  // would copy them, cloning the polymorphic ones).
  template <class... Handles>
  static SubTypeArray SubTypeList(Handles... handles) {
    SubTypeArray list;
    list.reserve(sizeof...(handles));
    (list.push_back(std::move(handles)), ...);
    return list;
  }

  // The visit of one handle: the visitor's answer, and the walk inside it
  // when that answer is VisitInside and depth is above 0.
  static bool VisitHandle(DataType& handle, DataTypeVisitor& visitor, unsigned depth);
  // HoldsSubType for the classes whose AllSubTypes looks along a chain.
  bool HoldsSubTypeInChain(const DataType& handle) const;

  SubTypeArray subTypes;
};

}  // namespace FENU_DataTypes
