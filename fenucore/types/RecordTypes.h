#pragma once

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// A record: named fields, each with a type, and one sub-type, the rest.
// The rest is Undefined for an exact or empty record; for an extendable
// record a type variable standing for further fields, or, once unification
// has bound it, the next record of a chain. The record queries look at a
// whole chain as one record: a field of an earlier link hides a field of
// the same name further on. Behaviour depends on the code, not the class.
class FENU_VISIBLE DataTypeRecord : public DataTypeComplex {
 public:
  // No fields, rest Undefined.
  explicit DataTypeRecord(cTypeCode code);
  // Takes the fields over, leaving the map empty. An extendable record
  // gets the rest 'n, n one above the highest variable number in the
  // fields ('1 when they hold none).
  DataTypeRecord(cTypeCode code, RecordFieldMap&& fields);

  DataType& Rest() { return subTypes[0]; }

  // "Record[" name:type, ... "]", or "RecordX[" ... "][" rest "]" for an
  // extendable record, over the fields of the whole chain.
  kvu::kvuStdString GetText() const override;
  bool IsEssentiallyNonPolymorphic() const override;
  // By code, then field by field in name order, then (extendable) by rest.
  int Compare(const DataTypeImp& other) const override;
  // An extendable record whose rest is bound to a further record: one
  // record with all the fields of the chain, extendable over the chain's
  // final rest variable or exact. Null for anything else.
  DataTypeImp* GetFlattenedRecord() const override;
  DataType* GetFieldType(const kvu::kvuStdString& name) override;
  // The rest variable at the end of an extendable chain; null otherwise.
  DataType* GetRecordRest() override;
  void CollectFields(RecordFieldMap& fields, DataType& rest) const override;
  void CollectFieldTexts(RecordFieldTextMap& texts, kvu::kvuStdString& restText) const override;
  void CollectFieldNames(RecordFieldNameSet& names) const override;
  // The fields link by link (each link's own in name order), then the
  // final rest variable.
  // Through AllSubTypes, which sees the sub-types as the walk does.
  bool IsFullyDefined() const override;
  bool IsPolymorphic() const override;
  bool VisitSubTypes(DataTypeVisitor& visitor, unsigned depth) override;
  bool AllSubTypes(const SubTypePredicate& predicate) const override;
  bool HoldsSubType(const DataType& handle) const override { return HoldsSubTypeInChain(handle); }
  // A clone, numbered by a walk of its own: the fields are not sub-types
  // that the walk over the list meets.
  DataTypeImp* CopyVariables(VariableNumbering* numbering) const override;

 protected:
  // Always a DataTypeRecord of the same code, with copies of the fields.
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;

 private:
  const DataType* FindField(const kvu::kvuStdString& name) const;
  const DataType* FindRecordRest() const;

  RecordFieldMap fields;
};

class FENU_VISIBLE DataTypeExactRecord final : public DataTypeRecord {
 public:
  explicit DataTypeExactRecord(RecordFieldMap&& fields) : DataTypeRecord(tcExactRecord, std::move(fields)) {}
};

class FENU_VISIBLE DataTypeExtendableRecord final : public DataTypeRecord {
 public:
  explicit DataTypeExtendableRecord(RecordFieldMap&& fields) : DataTypeRecord(tcExtendableRecord, std::move(fields)) {}
};

class FENU_VISIBLE DataTypeEmptyRecord final : public DataTypeRecord {
 public:
  DataTypeEmptyRecord() : DataTypeRecord(tcEmptyRecord) {}

  kvu::kvuStdString GetText() const override { return "Record[]"; }
  bool IsEssentiallyNonPolymorphic() const override { return true; }
};

}  // namespace FENU_DataTypes
