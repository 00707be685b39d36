// The unification rules for collections, combined primes, records and
// tuples.

#include <algorithm>
#include <vector>

#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TypeCheckingEnvironment.h"
#include "fenucore/types/TypeMakers.h"

namespace FENU_DataTypes {

namespace {

unsigned NumberOf(const DataType& handle) { return TypeVariableNumber(handle->GetTypeCode()); }

// Needed wherever the two sides trade places: umFirstWider for (a, b) must become umSecondWider
// for (b, a), or the wrong side would be allowed to be wider.
UnifyMode Negated(UnifyMode mode) { return static_cast<UnifyMode>(-mode); }

bool IsAbstractCollectionCode(cTypeCode code) { return code >= tcAbstractCollection && code <= 0x81FFF; }

// The number of a record's rest variable; 0 for a record without one.
uint32_t RestNumber(const DataType* rest) { return rest ? NumberOf(*rest) : 0; }

}  // namespace

// Pairs the direct sub-types by position. The first failing pair ends the walk, and nothing here
// undoes what earlier pairs bound.
bool TypeCheckingEnvironment::unifySubTypes(DataType& a, DataType& b, UnifyMode mode) {
  std::vector<DataType*> subTypesA;
  std::vector<DataType*> subTypesB;
  a->GetSubTypes(subTypesA);
  b->GetSubTypes(subTypesB);
  if (subTypesA.size() != subTypesB.size()) return false;
  for (std::size_t i = 0; i < subTypesA.size(); ++i) {
    if (!unify(*subTypesA[i], *subTypesB[i], mode)) return false;
  }
  return true;
}

// The instance of a is unified with a new variable that allows this one kind, so a Sequence that
// has met a List can no longer become an Array.
bool TypeCheckingEnvironment::unifyKind(DataType& a, cTypeCode kind, UnifyMode mode) {
  DataType& onlyKind = table_.newRestrictedVariable(tcAbstractCollection | kind);
  return unify(a->GetInstanceType(), onlyKind, mode);
}

bool TypeCheckingEnvironment::unifyCollections(DataType& a, DataType& b, UnifyMode mode) {
  cTypeCode ca = a->GetTypeCode();
  cTypeCode cb = b->GetTypeCode();
  if (ca == cb) return unifySubTypes(a, b, mode);

  // The abstract side (the one standing for more kinds) and the concrete
  // side; the abstract side's parts come first.
  bool aIsAbstractSide = (cb == tcSequence && (ca == tcIndexable || ca == tcSequenceStr)) ||
                         (cb == tcSequenceStr && ca == tcIndexable) || !IsAbstractCollectionCode(cb);
  // Example: for a List and a Sequence, b is the abstract side, so the parts are passed as (b, a)
  // and the mode is negated. With two different concrete collections a counts as abstract and the
  // switch ends in false.
  DataType& abstract = aIsAbstractSide ? a : b;
  DataType& concrete = aIsAbstractSide ? b : a;
  UnifyMode m = aIsAbstractSide ? mode : Negated(mode);
  cTypeCode kind = concrete->GetTypeCode();
  bool listOrArray = kind == tcList || kind == tcArray;

  // A String met as a collection stands for a collection of Strings
  // indexed by Int.
  switch (abstract->GetTypeCode()) {
    case tcIndexable:
      if (kind == tcSequence || kind == tcSequenceStr) {
        // Index types are unified with the opposite mode to elements and instance: where one
        // collection may have the wider element, the other may have the wider index.
        return unify(abstract->GetInstanceType(), concrete->GetInstanceType(), m) &&
               unify(abstract->GetIndexType(), concrete->GetIndexType(), Negated(m)) &&
               unify(abstract->GetElementType(), concrete->GetElementType(), m);
      }
      if (kind == tcMap || listOrArray) {
        return unify(abstract->GetElementType(), concrete->GetElementType(), m) &&
               unify(abstract->GetIndexType(), concrete->GetIndexType(), Negated(m)) && unifyKind(abstract, kind, m);
      }
      if (kind == tcString) {
        DataType intType(DataTypeInt::instance());
        return unify(abstract->GetIndexType(), intType, Negated(m)) &&
               unify(abstract->GetElementType(), concrete, m) && unifyKind(abstract, tcString, m);
      }
      return false;
    // No index is unified in this case or the next: SequenceStr and Sequence are fixed to Int, as
    // are the kinds they accept.
    case tcSequenceStr:
      if (kind == tcString) return unify(abstract->GetElementType(), concrete, m) && unifyKind(abstract, tcString, m);
      if (listOrArray) {
        return unify(abstract->GetElementType(), concrete->GetElementType(), m) && unifyKind(abstract, kind, m);
      }
      if (kind == tcSequence) {
        return unify(abstract->GetInstanceType(), concrete->GetInstanceType(), m) &&
               unify(abstract->GetElementType(), concrete->GetElementType(), m);
      }
      return false;
    case tcSequence:
      if (listOrArray) {
        return unify(abstract->GetElementType(), concrete->GetElementType(), m) && unifyKind(abstract, kind, m);
      }
      return false;
    default:
      // List with Array, Map with List, a collection with a function ...
      return false;
  }
}

// For a prime t this binds nothing but narrows the variable's restriction to the primes that both
// sides allow. Numeric allows Int and Float: met with Int it keeps Int, met with String nothing is
// left and the result is false.
bool TypeCheckingEnvironment::unifyCombined(DataType& c, DataType& t, UnifyMode mode) {
  cTypeCode code = t->GetTypeCode();
  DataType& instance = c->GetInstanceType();
  if (!instance->IsTypeVariable()) return false;
  if (code >= tcBool && code <= tcString) {
    unsigned k = NumberOf(instance);
    DataType& bound = table_.representative(k);
    // A representative bound to a type has no restriction.
    cTypeCode allowed = bound->GetRestriction() & code;
    if (allowed == 0) return false;
    VariableOf(bound).SetRestriction(allowed | tcCombinedPrime);
    return true;
  }
  if (IsAbstractCollectionCode(code)) {
    // Only a String is both a prime and a collection.
    if ((instance->GetRestriction() & tcString) == 0) return false;
    DataType string(DataTypeString::instance());
    // The sides are swapped, hence the negated mode. t must accept String before c is narrowed to
    // it.
    return unifyCollections(t, string, Negated(mode)) && unifyCombined(c, string, mode);
  }
  return false;
}

// Matches fields by name over the whole chain of each record and collects in onlyA and onlyB those
// the other side lacks. An extra field needs a rest on the other side to take it, or a mode that
// lets its own side be wider.
bool TypeCheckingEnvironment::unifyRecords(DataType& a, DataType& b, UnifyMode mode) {
  cTypeCode ca = a->GetTypeCode();
  cTypeCode cb = b->GetTypeCode();
  if (ca == tcEmptyRecord) {
    if (cb == tcEmptyRecord) return true;
    if (cb != tcExtendableRecord) return false;
  }
  if (cb == tcEmptyRecord && ca != tcExtendableRecord) return false;

  RecordFieldNameSet names;
  a->CollectFieldNames(names);
  b->CollectFieldNames(names);
  DataType* restA = a->GetRecordRest();
  DataType* restB = b->GetRecordRest();

  // The fields that only one side has, for the other side's rest.
  RecordFieldMap onlyA;
  RecordFieldMap onlyB;
  for (const kvu::kvuStdString& name : names) {
    DataType* fieldA = a->GetFieldType(name);
    DataType* fieldB = b->GetFieldType(name);
    if (fieldA && fieldB) {
      if (!unify(*fieldA, *fieldB, mode)) return false;
    } else if (fieldB) {
      if (!restA && mode != umSecondWider) return false;
      // The maps copy the handles, so a polymorphic field type is cloned and the records built
      // below do not share it with a or b.
      onlyB.emplace(name, *fieldB);
    } else {
      if (!restB && mode != umFirstWider) return false;
      onlyA.emplace(name, *fieldA);
    }
  }

  if (onlyA.empty() && onlyB.empty()) {
    if (restA && restB) return unify(*restA, *restB, mode);
    DataType empty(MakeEmptyRecordType());
    // With one open side, its rest is closed by the empty record, except where unifyRecordRest
    // lets a wider side stay open.
    if (restA) return unifyRecordRest(*restA, empty, mode);
    if (restB) return unifyRecordRest(*restB, empty, Negated(mode));
    return true;
  }
  if (onlyA.empty()) {
    if (!restA) return mode == umSecondWider;
    // With a = {x, rest '1} and b = {x, y, rest '2}, '1 takes the record {y, rest '2}; if b has no
    // rest it takes exactly {y}.
    DataType extra(restB ? MakeRecordType(onlyB, RestNumber(restB)) : MakeExactRecordType(onlyB));
    return unifyRecordRest(*restA, extra, mode);
  }
  if (onlyB.empty()) {
    if (!restB) return mode == umFirstWider;
    DataType extra(restA ? MakeRecordType(onlyA, RestNumber(restA)) : MakeExactRecordType(onlyA));
    return unifyRecordRest(*restB, extra, Negated(mode));
  }

  // Each rest takes the other side's extra fields; both end in one fresh
  // rest. A side without a rest counts as an exact record.
  DataType extendedA(MakeRecordType(onlyA, RestNumber(restA)));
  DataType extendedB(MakeRecordType(onlyB, RestNumber(restB)));
  auto shared = static_cast<uint32_t>(table_.newVariable());
  RecordFieldMap all(onlyA);
  all.insert(onlyB.begin(), onlyB.end());
  DataType joined(MakeRecordType(all, shared));
  // Example: {x, rest '1} with {y, rest '2} and the fresh '3. The first call gives '1 the record
  // {y, rest '3}, the second gives '2 the record {x, rest '3}. Each call has extra fields on one
  // side only, so it does not come back here.
  return unify(extendedA, joined, mode) && unify(joined, extendedB, mode);
}

// Looks up the representative of a rest variable: a free one is bound to r, while one already
// bound goes on with its record and fails if it holds something else.
bool TypeCheckingEnvironment::unifyRecordRest(DataType& rest, DataType& r, UnifyMode mode) {
  if (rest->IsTypeVariable()) {
    unsigned k = NumberOf(rest);
    DataType& bound = table_.representative(k);
    if (bound->IsTypeVariable()) {
      // The first side may be wider: its rest stays open.
      if (mode == umFirstWider && r->GetTypeCode() == tcEmptyRecord) return true;
      return bindVariable(k, r, mode);
    }
    KeepAlive keep(bound);
    return IsRecordCode(bound->GetTypeCode()) && unifyRecords(bound, r, mode);
  }
  return IsRecordCode(rest->GetTypeCode()) && unifyRecords(rest, r, mode);
}

bool TypeCheckingEnvironment::unifyTuples(DataType& a, DataType& b, UnifyMode mode) {
  // Undefined (the closed end of the other tuple) has no elements.
  int sizeA = std::max(a->GetTupleSize(), 0);
  int sizeB = std::max(b->GetTupleSize(), 0);
  int common = std::min(sizeA, sizeB);
  for (int i = 0; i < common; ++i) {
    auto element = static_cast<unsigned>(i);
    if (!unify(a->GetTupleElementType(element), b->GetTupleElementType(element), mode)) return false;
  }
  if (sizeA == sizeB) {
    DataType& restA = a->GetTupleRest();
    DataType& restB = b->GetTupleRest();
    bool closedA = restA->GetTypeCode() == tcUndefined;
    bool closedB = restB->GetTypeCode() == tcUndefined;
    // Two closed tuples match. If only a is closed, the rest of b meets Undefined, which closes it
    // unless the mode lets b be wider.
    if (closedA) return closedB || unifyTupleRest(restB, UndefinedDataType, Negated(mode));
    if (!closedB) return unify(restA, restB, mode);
    return unifyTupleRest(restA, UndefinedDataType, mode);
  }
  if (sizeB < sizeA) {
    // The shorter tuple's rest takes what the longer one has left: (Int, String, Float) with (Int,
    // rest '1) has common 1, so '1 gets (String, Float). With no common element the tail is the
    // whole tuple.
    DataType& tailA = common == 0 ? a : a->GetTupleTail(static_cast<unsigned>(common));
    return unifyTupleRest(b->GetTupleRest(), tailA, Negated(mode));
  }
  DataType& tailB = common == 0 ? b : b->GetTupleTail(static_cast<unsigned>(common));
  return unifyTupleRest(a->GetTupleRest(), tailB, mode);
}

bool TypeCheckingEnvironment::unifyTupleRest(DataType& rest, DataType& t, UnifyMode mode) {
  auto continueWith = [this, &t, mode](DataType& end) {
    if (IsTupleCode(end->GetTypeCode())) return unifyTuples(end, t, mode);
    // A closed end.
    return t->GetTypeCode() == tcUndefined || mode == umSecondWider;
  };
  if (!rest->IsTypeVariable()) return continueWith(rest);
  unsigned k = NumberOf(rest);
  DataType& bound = table_.representative(k);
  if (bound->IsTypeVariable()) {
    // The first side may be wider: its rest stays open.
    if (mode == umFirstWider && t->GetTypeCode() == tcUndefined) return true;
    // A variable bound to a tail that contains it would stand for an endless type, so this check
    // comes before the bind.
    if (occursIn(k, t)) return false;
    table_.entry(k).bind(t);
    return true;
  }
  KeepAlive keep(bound);
  return continueWith(bound);
}

}  // namespace FENU_DataTypes
