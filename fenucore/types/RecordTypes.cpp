/*
 * Implements records as a map of own fields plus a rest in subTypes[0], which may lead on to a
 * further record. Lookups and walks handle the own fields first and then recurse into a complex
 * rest, so a chain of links reads as one record. The Collect methods fill containers passed along
 * the chain, and text, comparison and flattening are built on them. Where a name occurs twice, the
 * entry of the earlier link is kept.
 */
#include "fenucore/types/RecordTypes.h"

#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TypeVariables.h"

namespace FENU_DataTypes {

DataTypeRecord::DataTypeRecord(cTypeCode code) : DataTypeComplex(code, SubTypeList(DataType())) {}

DataTypeRecord::DataTypeRecord(cTypeCode code, RecordFieldMap&& fieldsTaken) : DataTypeRecord(code) {
  fields.swap(fieldsTaken);
  if (code != tcExtendableRecord) return;
  // The new rest must not coincide with a variable in the fields: with '1 and '3 in them max is 3
  // and the rest becomes '4.
  unsigned min = 0;
  unsigned max = 0;
  for (const auto& field : fields) field.second.FindMinMaxPolyTypesContinue(min, max);
  subTypes[0].assign(new DataTypePurePolymorphic(TypeVariableCode(max + 1), 0));
}

kvu::kvuStdString DataTypeRecord::GetText() const {
  RecordFieldTextMap texts;
  kvu::kvuStdString restText;
  CollectFieldTexts(texts, restText);
  kvu::kvuStdString entries;
  for (const auto& [name, text] : texts) {
    if (!entries.empty()) entries += ", ";
    entries += name;
    entries += ":";
    entries += text;
  }
  // A field a of type '1 and the rest '2 give RecordX[a:'1]['2].
  if (GetTypeCode() == tcExtendableRecord) return "RecordX[" + entries + "][" + restText + "]";
  return "Record[" + entries + "]";
}

bool DataTypeRecord::IsEssentiallyNonPolymorphic() const {
  for (const auto& field : fields) {
    if (!field.second->IsEssentiallyNonPolymorphic()) return false;
  }
  // A rest that is not complex, such as the variable of an open record, does not count here,
  // whereas IsPolymorphic does test it.
  return !subTypes[0]->IsComplex() || subTypes[0]->IsEssentiallyNonPolymorphic();
}

const DataType* DataTypeRecord::FindField(const kvu::kvuStdString& name) const {
  auto it = fields.find(name);
  if (it != fields.end()) return &it->second;
  return subTypes[0]->IsComplex() ? subTypes[0]->GetFieldType(name) : nullptr;
}

const DataType* DataTypeRecord::FindRecordRest() const {
  if (GetTypeCode() != tcExtendableRecord) return nullptr;
  // The address of the handle in its link is returned, not a copy, so an assignment through
  // GetRecordRest changes the chain itself.
  if (subTypes[0]->IsTypeVariable()) return &subTypes[0];
  return subTypes[0]->GetRecordRest();
}

DataType* DataTypeRecord::GetFieldType(const kvu::kvuStdString& name) {
  return const_cast<DataType*>(FindField(name));
}

DataType* DataTypeRecord::GetRecordRest() { return const_cast<DataType*>(FindRecordRest()); }

int DataTypeRecord::Compare(const DataTypeImp& other) const {
  if (GetTypeCode() != other.GetTypeCode()) return DataTypeImp::Compare(other);
  const auto* otherRecord = dynamic_cast<const DataTypeRecord*>(&other);
  if (otherRecord == nullptr) return DataTypeImp::Compare(other);

  // The set is the union of both chains' names, so a field that one side lacks is noticed too.
  // With fields a, b against a, c and equal types for a, the name b decides: the result is 1, and
  // -1 with the sides swapped.
  RecordFieldNameSet names;
  CollectFieldNames(names);
  otherRecord->CollectFieldNames(names);
  for (const kvu::kvuStdString& name : names) {
    const DataType* mine = FindField(name);
    const DataType* theirs = otherRecord->FindField(name);
    if (mine && theirs) {
      if (int result = (*mine)->Compare(**theirs)) return result;
    } else {
      return mine ? 1 : -1;
    }
  }
  if (GetTypeCode() != tcExtendableRecord) return 0;
  const DataType* myRest = FindRecordRest();
  const DataType* theirRest = otherRecord->FindRecordRest();
  if (myRest && theirRest) return (*myRest)->Compare(**theirRest);
  return myRest ? 1 : -1;
}

DataTypeImp* DataTypeRecord::GetFlattenedRecord() const {
  if (GetTypeCode() != tcExtendableRecord || subTypes[0]->IsTypeVariable()) return nullptr;
  RecordFieldMap collected;
  DataType rest;
  CollectFields(collected, rest);
  // The collected fields are copies already: the new record takes them.
  if (!rest->IsTypeVariable()) return new DataTypeExactRecord(std::move(collected));
  auto* flattened = new DataTypeExtendableRecord(std::move(collected));
  // The constructor has chosen a variable just above those in the fields. It is replaced by one
  // with the code of the chain's final variable, so the flattened record stays open over the same
  // variable.
  flattened->Rest().assign(new DataTypePurePolymorphic(rest->GetTypeCode(), 0));
  return flattened;
}

void DataTypeRecord::CollectFields(RecordFieldMap& collected, DataType& rest) const {
  for (const auto& [name, type] : fields) {
    // Testing first keeps the type of an earlier link and saves copying one that is hidden.
    if (collected.find(name) == collected.end()) collected.emplace(name, sharedCopy(type));
  }
  // The recursion hands on the same map and rest, so rest is set at the last link. Nothing is
  // assigned when rest is that link's own handle or already holds the same object.
  if (IsRecordCode(subTypes[0]->GetTypeCode())) {
    subTypes[0]->CollectFields(collected, rest);
  } else if (&rest != &subTypes[0] && rest.Get() != subTypes[0].Get()) {
    rest.assign(subTypes[0]->ShareOrClone());
  }
}

void DataTypeRecord::CollectFieldTexts(RecordFieldTextMap& texts, kvu::kvuStdString& restText) const {
  for (const auto& [name, type] : fields) {
    // The name is claimed before the text is made, so no text is built for a hidden field.
    auto [it, inserted] = texts.try_emplace(name);
    if (inserted) it->second = type->GetText();
  }
  // The last link decides the rest text: an extendable one gives its variable, any other gives
  // Record[]. A chain that ends in an exact record therefore prints as RecordX[...][Record[]].
  if (subTypes[0]->IsComplex())
    subTypes[0]->CollectFieldTexts(texts, restText);
  else if (GetTypeCode() == tcExtendableRecord)
    restText = subTypes[0]->GetText();
  else
    restText = "Record[]";
}

void DataTypeRecord::CollectFieldNames(RecordFieldNameSet& names) const {
  for (const auto& field : fields) names.insert(field.first);
  if (subTypes[0]->IsComplex()) subTypes[0]->CollectFieldNames(names);
}

// The depth is passed on unchanged, so all links count as one level. Hidden fields are visited as
// well, unlike in FindField, and a false from the visitor ends the whole walk.
bool DataTypeRecord::VisitSubTypes(DataTypeVisitor& visitor, unsigned depth) {
  for (auto& field : fields) {
    if (!VisitHandle(field.second, visitor, depth)) return false;
  }
  if (subTypes[0]->IsComplex()) return subTypes[0]->VisitSubTypes(visitor, depth);
  if (subTypes[0]->GetTypeCode() == tcUndefined) return true;
  return VisitHandle(subTypes[0], visitor, depth);
}

bool DataTypeRecord::IsFullyDefined() const {
  return AllSubTypes([](const DataType& type) { return type->IsFullyDefined(); });
}

bool DataTypeRecord::IsPolymorphic() const {
  // True as soon as one sub-type is polymorphic, since AllSubTypes stops at the first that fails
  // the negated test.
  return !AllSubTypes([](const DataType& type) { return !type->IsPolymorphic(); });
}

bool DataTypeRecord::AllSubTypes(const SubTypePredicate& predicate) const {
  for (const auto& field : fields) {
    if (!predicate(field.second)) return false;
  }
  if (subTypes[0]->IsComplex()) return subTypes[0]->AllSubTypes(predicate);
  // The Undefined rest of an exact or empty record is a placeholder. Passing it to the predicate
  // would let it affect answers such as IsFullyDefined.
  if (subTypes[0]->GetTypeCode() == tcUndefined) return true;
  return predicate(subTypes[0]);
}

DataTypeImp* DataTypeRecord::Rebuilt(SubTypeArray&& subTypes) const {
  // The handle owns the unfinished record, so an exception while fields are copied releases it;
  // Detach then gives the reference to the caller. The fields are copied here because the list
  // passed in holds just the rest.
  DataType clone(new DataTypeRecord(GetTypeCode()));
  auto& record = static_cast<DataTypeRecord&>(*clone);
  for (const auto& [name, type] : fields) record.fields.emplace(name, sharedCopy(type));
  record.Rest() = std::move(subTypes[0]);
  return clone.Detach();
}

DataTypeImp* DataTypeRecord::CopyVariables(VariableNumbering* numbering) const {
  // A record without variables gives null, not a clone. With a null numbering the clone keeps its
  // variable numbers.
  if (!IsPolymorphic()) return nullptr;
  DataType clone(Clone());
  if (numbering != nullptr) numbering->NumberAll(clone);
  return clone.Detach();
}

}  // namespace FENU_DataTypes
