/*
 * Tests record types, whose fields may be spread over a chain: the rest of an extendable record
 * can itself be a record, and so on up to a variable or an exact record. Texts, field lookup,
 * collecting and comparison treat such a chain as one record, while flattening builds that single
 * record. The remaining tests cover construction, cloning, the polymorphism questions, and
 * assignments in which a record meets its own handles.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/types/RecordTypes.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

// The cast is unchecked, so the type must be a record. It gives access to Rest(), the link's own
// rest handle, whereas GetRecordRest() goes on to the end of the chain.
DataTypeRecord& AsRecord(DataType& type) { return static_cast<DataTypeRecord&>(*type); }

// R1 = {a:Int} extendable, its rest bound to R2 = {b:String} extendable with
// the rest '3.
struct Chain {
  DataType first = ExtendableRecord({{"a", Int()}});
  // Not an owning pointer: the second record lives only as long as the rest of first holds it.
  DataTypeImp* second;

  Chain() {
    DataType next = ExtendableRecord({{"b", String()}}, Var(3));
    // Taken before the move, after which next holds Undefined.
    second = next.Get();
    // This has to be a move. The record contains '3, so a copy would be a clone, and second would
    // point to an object outside the chain.
    AsRecord(first).Rest() = std::move(next);
  }
};

// Fields are printed sorted by name, whatever order they were given in, with a before ab. A chain
// prints as one record followed by the rest at its end.
TEST(RecordTypes, Texts) {
  struct Case {
    DataType type;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({ExactRecord({{"b", String()}, {"a", Int()}}), "Record[a:Int, b:String]"});
  cases.push_back({ExactRecord({{"ab", Int()}, {"a", Bool()}}), "Record[a:Bool, ab:Int]"});
  cases.push_back({ExactRecord({{"list", List(Var(1))}}), "Record[list:List['1]]"});
  cases.push_back({ExtendableRecord({{"name", String()}}, Var(2)), "RecordX[name:String]['2]"});
  cases.push_back({ExtendableRecord({}), "RecordX[]['1]"});
  cases.push_back({DataType(new DataTypeEmptyRecord()), "Record[]"});
  cases.push_back({DataType(new DataTypeRecord(tcExactRecord)), "Record[]"});
  cases.push_back({Chain().first, "RecordX[a:Int, b:String]['3]"});
  for (const Case& c : cases) EXPECT_EQ(Text(c.type), c.text);
}

// The number comes from the highest variable in the fields, not from how many there are: '7, '2
// and '4 lead to '8. With no variables at all the rest is '1.
TEST(RecordTypes, ExtendableRecordGetsTheRestAboveItsHighestVariable) {
  EXPECT_EQ(Text(ExtendableRecord({{"a", Var(1)}})), "RecordX[a:'1]['2]");
  EXPECT_EQ(Text(ExtendableRecord({{"a", Int()}})), "RecordX[a:Int]['1]");
  EXPECT_EQ(Text(ExtendableRecord({{"a", Function(Var(7), Var(2))}, {"b", Var(4)}})),
            "RecordX[a:('2 -> '7), b:'4]['8]");
  DataType exact = ExactRecord({{"a", Var(5)}});
  EXPECT_EQ(AsRecord(exact).Rest()->GetTypeCode(), tcUndefined);
}

TEST(RecordTypes, TheConstructorTakesTheFieldsOver) {
  RecordFieldMap fields = FieldMap({{"a", Int()}});
  DataType record(new DataTypeExactRecord(std::move(fields)));
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(Text(record), "Record[a:Int]");
}

TEST(RecordTypes, ChainQueries) {
  Chain chain;
  DataType& record = chain.first;
  // The pointer leads to the handle inside the second link, not to a copy, so writing through it
  // changes the chain.
  DataType* b = record->GetFieldType("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, chain.second->GetFieldType("b"));
  EXPECT_EQ(Text(*b), "String");
  EXPECT_EQ(Text(*record->GetFieldType("a")), "Int");
  EXPECT_EQ(record->GetFieldType("c"), nullptr);

  // The rest reported is the one at the end of the chain. The first link's own rest handle holds
  // the second record and is not what callers get.
  DataType* rest = record->GetRecordRest();
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest, chain.second->GetRecordRest());
  EXPECT_EQ(Text(*rest), "'3");

  EXPECT_EQ(SubTypeTexts(record), (std::vector<std::string>{"Int", "String", "'3"}));
  // The two answers go together: a variable that occurs only as the rest makes a record
  // polymorphic, but still essentially non-polymorphic.
  EXPECT_TRUE(record->IsPolymorphic());
  EXPECT_TRUE(record->IsEssentiallyNonPolymorphic());
  EXPECT_TRUE(record->IsFullyDefined());

  RecordFieldNameSet names;
  record->CollectFieldNames(names);
  EXPECT_EQ(names, (RecordFieldNameSet{"a", "b"}));

  RecordFieldMap fields;
  DataType collectedRest;
  record->CollectFields(fields, collectedRest);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(Text(fields.at("b")), "String");
  EXPECT_EQ(Text(collectedRest), "'3");
  EXPECT_NE(collectedRest.Get(), rest->Get());  // a copy of the variable
}

TEST(RecordTypes, FlatteningAChain) {
  Chain chain;
  DataType flat(chain.first->GetFlattenedRecord());
  ASSERT_NE(flat.Get(), nullptr);
  // Flattening creates the derived class, unlike Clone(), which creates a plain DataTypeRecord.
  EXPECT_EQ(typeid(*flat), typeid(DataTypeExtendableRecord));
  EXPECT_EQ(Text(flat), "RecordX[a:Int, b:String]['3]");
  EXPECT_NE(flat->GetRecordRest()->Get(), chain.first->GetRecordRest()->Get());
  EXPECT_EQ(flat->GetRecordRest()->Get()->GetRestriction(), 0);

  // A chain that ends in an exact record flattens into an exact record.
  DataType ending = ExtendableRecord({{"a", Int()}}, ExactRecord({{"b", Bool()}}));
  // Field b has already been printed with the others, so the exact record at the end shows up as
  // an empty Record[] in the place of the rest.
  EXPECT_EQ(Text(ending), "RecordX[a:Int, b:Bool][Record[]]");
  DataType exact(ending->GetFlattenedRecord());
  EXPECT_EQ(typeid(*exact), typeid(DataTypeExactRecord));
  EXPECT_EQ(Text(exact), "Record[a:Int, b:Bool]");

  // Null means there is nothing to flatten. An exact record and an extendable one whose rest is a
  // variable both count as flat, so the caller goes on using the record it has.
  EXPECT_EQ(ExactRecord({{"a", Int()}})->GetFlattenedRecord(), nullptr);
  EXPECT_EQ(ExtendableRecord({{"a", Int()}})->GetFlattenedRecord(), nullptr);
  EXPECT_EQ(chain.second->GetFlattenedRecord(), nullptr);
}

TEST(RecordTypes, TheFirstLinkOfANameWins) {
  // The second link's a:String is hidden by the first link's a:Int. Text, lookup, collecting and
  // flattening must all agree on Int.
  DataType record = ExtendableRecord({{"a", Int()}}, ExtendableRecord({{"a", String()}, {"b", Bool()}}, Var(4)));
  EXPECT_EQ(Text(record), "RecordX[a:Int, b:Bool]['4]");
  EXPECT_EQ(Text(*record->GetFieldType("a")), "Int");
  RecordFieldMap fields;
  DataType rest;
  record->CollectFields(fields, rest);
  EXPECT_EQ(Text(fields.at("a")), "Int");
  DataType flat(record->GetFlattenedRecord());
  EXPECT_EQ(Text(flat), "RecordX[a:Int, b:Bool]['4]");
  // The walk still meets every link's own fields.
  EXPECT_EQ(SubTypeTexts(record), (std::vector<std::string>{"Int", "String", "Bool", "'4"}));
}

TEST(RecordTypes, Compare) {
  struct Case {
    DataType a;
    DataType b;
    int sign;
  };
  std::vector<Case> cases;
  // The number of fields decides before their types do, so one field sorts before two. With equal
  // counts, the names and then the field types are compared.
  cases.push_back({ExactRecord({{"a", Int()}}), ExactRecord({{"a", Int()}, {"b", Int()}}), -1});
  cases.push_back({ExactRecord({{"a", Int()}, {"b", Int()}}), ExactRecord({{"a", Int()}}), 1});
  cases.push_back({ExactRecord({{"a", Int()}}), ExactRecord({{"a", Float()}}), -1});
  cases.push_back({ExactRecord({{"a", Int()}}), ExactRecord({{"a", Int()}}), 0});
  cases.push_back({ExactRecord({{"b", Int()}}), ExactRecord({{"a", Int()}}), -1});  // a only in the other
  cases.push_back({ExtendableRecord({{"a", Int()}}, Var(1)), ExtendableRecord({{"a", Int()}}, Var(2)), -1});
  cases.push_back({ExtendableRecord({{"a", Int()}}, Var(2)), ExtendableRecord({{"a", Int()}}, Var(2)), 0});
  // Equal texts do not mean equal types: both sides print as Record[], yet the empty record sorts
  // after the exact one.
  cases.push_back({DataType(new DataTypeEmptyRecord()), ExactRecord({}), 1});
  cases.push_back({ExactRecord({}), ExtendableRecord({}), -1});
  // The fields are compared across the links, so a chain equals the single record that has the
  // same fields and rest.
  cases.push_back({Chain().first, ExtendableRecord({{"a", Int()}, {"b", String()}}, Var(3)), 0});
  for (const Case& c : cases) {
    int result = c.a->Compare(*c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << Text(c.a) << " against " << Text(c.b);
  }
  EXPECT_EQ(ExactRecord({{"a", Int()}})->Compare(*ExactRecord({{"a", Int()}, {"b", Int()}})), -1);
  EXPECT_EQ(ExactRecord({{"a", Int()}})->Compare(*ExactRecord({{"a", Float()}})), -2);

  // Without a rest variable at the end of its chain an extendable record
  // sorts before one that has it, and also before an equal one.
  DataType closedChain = ExtendableRecord({{"a", Int()}}, ExactRecord({}));
  EXPECT_EQ(closedChain->Compare(*ExtendableRecord({{"a", Int()}}, Var(1))), -1);
  EXPECT_EQ(ExtendableRecord({{"a", Int()}}, Var(1))->Compare(*closedChain), 1);
  EXPECT_EQ(closedChain->Compare(*closedChain), -1);
}

// Since a clone loses the derived class, code that tells record kinds apart must ask GetTypeCode()
// and not the C++ type.
TEST(RecordTypes, CloneIsABaseRecordOfTheSameCode) {
  DataType exact = ExactRecord({{"a", Int()}, {"b", List(Var(1))}});
  DataType clone(exact->Clone());
  EXPECT_EQ(typeid(*clone), typeid(DataTypeRecord));
  EXPECT_EQ(clone->GetTypeCode(), tcExactRecord);
  EXPECT_EQ(Text(clone), "Record[a:Int, b:List['1]]");
  // Fields are copied by the rule for handles: the concrete Int is shared, while List['1] gets an
  // object of its own.
  EXPECT_EQ(clone->GetFieldType("a")->Get(), exact->GetFieldType("a")->Get());
  EXPECT_NE(clone->GetFieldType("b")->Get(), exact->GetFieldType("b")->Get());

  Chain chain;
  DataType copy(chain.first);
  EXPECT_EQ(typeid(*copy), typeid(DataTypeRecord));
  EXPECT_EQ(Text(copy), "RecordX[a:Int, b:String]['3]");
  // First the addresses of the rest handles are compared, then the objects in them. Both must
  // differ, or binding '3 in the copy would also bind it in the source.
  EXPECT_NE(copy->GetRecordRest(), chain.first->GetRecordRest());
  EXPECT_NE(copy->GetRecordRest()->Get(), chain.first->GetRecordRest()->Get());

  DataType empty(new DataTypeEmptyRecord());
  // Copying the handle shares the object, as the empty record has no variables. Only the explicit
  // Clone() below turns it into a plain DataTypeRecord.
  DataType shared(empty);
  EXPECT_EQ(shared.Get(), empty.Get());
  DataType emptyClone(empty->Clone());
  EXPECT_EQ(typeid(*emptyClone), typeid(DataTypeRecord));
  EXPECT_EQ(Text(emptyClone), "Record[]");
}

TEST(RecordTypes, TypeQuestions) {
  EXPECT_FALSE(ExactRecord({{"a", Int()}})->IsPolymorphic());
  EXPECT_TRUE(ExactRecord({{"a", Var(1)}})->IsPolymorphic());
  // A variable inside a field counts here, unlike one that is merely the rest, as two lines below.
  EXPECT_FALSE(ExactRecord({{"a", Var(1)}})->IsEssentiallyNonPolymorphic());
  EXPECT_TRUE(ExtendableRecord({{"a", Int()}})->IsPolymorphic());
  EXPECT_TRUE(ExtendableRecord({{"a", Int()}})->IsEssentiallyNonPolymorphic());
  EXPECT_FALSE(ExactRecord({{"a", DataType()}})->IsFullyDefined());
  // The Undefined rest of an exact record does not count.
  EXPECT_TRUE(ExactRecord({})->IsFullyDefined());
  DataType empty(new DataTypeEmptyRecord());
  EXPECT_TRUE(empty->IsEssentiallyNonPolymorphic());
  EXPECT_FALSE(empty->IsPolymorphic());
  EXPECT_EQ(empty->GetRecordRest(), nullptr);
}

TEST(RecordTypes, CollectingIntoTheRestHandleItselfLeavesItAlone) {
  DataType record = ExtendableRecord({{"a", Int()}}, Var(2));
  // This is the record's own rest handle, so the call reads the rest from the very handle it
  // writes to. Copying '2 would normally clone it; the check on the pointer shows that the
  // variable stays the same object.
  DataType& rest = AsRecord(record).Rest();
  DataTypeImp* variable = rest.Get();
  RecordFieldMap fields;
  record->CollectFields(fields, rest);
  EXPECT_EQ(rest.Get(), variable);

  // Now a separate handle that already holds the same variable; it must not be given a clone
  // either.
  DataType same(variable->Share());
  record->CollectFields(fields, same);
  EXPECT_EQ(same.Get(), variable);
}

TEST(RecordTypes, AFieldHoldingItsOwnRecordIsRefused) {
  DataType record = ExactRecord({{"a", Int()}});
  DataType* field = record->GetFieldType("a");
  // Record[a:Int] is concrete, so the assignment would share the record with its own field instead
  // of cloning it. It throws, and the field is left Undefined rather than set back to Int.
  EXPECT_THROW(*field = record, std::runtime_error);
  EXPECT_EQ(field->Get(), UndefinedDataType.Get());
  EXPECT_EQ(Text(record), "Record[a:Undefined]");
}

}  // namespace
}  // namespace FENU_DataTypes
