/*
 * Checks the parser that turns type notation into type objects, mostly by printing the parsed type
 * again and comparing the texts. Failures are checked through the message the parser leaves
 * behind, and a file of library signatures serves as a larger sample. External type names go into
 * a registry shared by the whole process, so the tests use distinctive names and fill the registry
 * up in a child process. The last test repeats parsing and registration from several threads at
 * once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/types/CombinedTypes.h"
#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

DataType Parse(const std::string& text) { return DataType(ParseDataType(text.c_str())); }

// The message of a text that must fail; "(parsed)" when it did not fail.
std::string ErrorOf(const std::string& text) {
  kvu::kvuStdString error;
  DataTypeImp* type = ParseDataType(text.c_str(), error);
  if (type == nullptr) return error.str();
  // The parser hands back a raw pointer with a reference of its own, which must be given up here
  // because no handle owns it.
  type->Release();
  // Success needs a text of its own, since a failed parse can leave an empty message, as
  // Numeric[Int] does.
  return "(parsed)";
}

// One signature per line, blank lines skipped. A file that cannot be opened gives an empty list,
// which EveryLibrarySignatureIsAType reports.
std::vector<std::string> LibrarySignatures() {
  std::ifstream file(FENU_LIBRARY_SIGNATURES);
  std::vector<std::string> texts;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) texts.push_back(line);
  }
  return texts;
}

// Wraps inner in the given number of single-bracket types: List, 2 and Int give List[List[Int]].
std::string Nested(const std::string& name, int levels, const std::string& inner) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += name + "[";
  text += inner;
  text += std::string(static_cast<std::size_t>(levels), ']');
  return text;
}

// These texts are already in printed form, with sorted fields and standard spacing, so parsing and
// printing must return them unchanged.
TEST(TypeTextParser, CanonicalTextsReadBackToThemselves) {
  std::vector<std::string> texts = {
      "Int", "Float", "Bool", "String", "DateTime", "Duration", "MimeResource", "MetaType", "Drawing", "Bitmap",
      "XmlTag", "Library",
      "List[Int]", "Array[String]", "Map[String][List[Float]]", "Recursive[List['1]]",
      "Sequence['2]['1]", "SequenceStr['1][Int]", "Indexable['3][Int][String]", "Sequence['0][String]",
      "Numeric['1]", "Value['2]", "Prime['3]", "PrimeNotInt['4]", "PrimeNotFloat['5]", "PrimeNotString['6]",
      "Tuple[Int]", "Tuple[Int, String]", "Tuple[Tuple[Bool, '1], List['2]]", "TupleX[Int]['5]",
      "TupleX[Int, Bool, '1]['4]",
      "Record[]", "Record[a:Int]", "Record[_x:Bool, errCode:Int, ok:Bool, result:List[Map[String][String]]]",
      "RecordX[]['1]", "RecordX[name:String]['2]", "RecordX[a:Int][List[Int]]", "RecordX[a:Int, b:Int][Record[]]",
      "'1", "'12", "'2147483647",
      "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])",
      "((Int -> Bool) -> (Float -> ( -> String)))",
  };
  // Functions of 0 to 16 arguments.
  std::string arguments;
  // Each round tests the arguments gathered so far and then appends one more: round 0 tests ( ->
  // Int), round 1 ('1 -> Int), round 2 ('1 * '2 -> Int).
  for (int n = 0; n <= 16; ++n) {
    const std::string function = "(" + arguments + " -> Int)";
    texts.push_back(function);
    EXPECT_EQ(Parse(function)->GetArgumentCount(), n) << function;
    if (n > 0) arguments += " * ";
    arguments += "'" + std::to_string(n + 1);
  }
  const int image = RegisterExternalTypeName("TypeTextParserTest_Image");
  // Registration answers 0 when it fails; the texts added below would then not parse.
  ASSERT_NE(image, 0);
  texts.push_back("TypeTextParserTest_Image");
  texts.push_back("(List[TypeTextParserTest_Image] -> TypeTextParserTest_Image)");

  for (const std::string& text : texts) EXPECT_EQ(Text(Parse(text)), text);
}

TEST(TypeTextParser, ReadsTheTypesWritten) {
  // Integer is a second spelling of Int. Simple concrete types are shared objects, so comparing
  // addresses is enough.
  DataType integer = Parse("Integer");
  EXPECT_EQ(integer.Get(), Parse("Int").Get());
  EXPECT_EQ(integer.Get(), Int().Get());
  EXPECT_EQ(Parse("Drawing").Get(), Prime(tcDrawing).Get());
  // Two parses give the same shared object, although it prints as an ordinary map.
  EXPECT_EQ(Parse("VariableSet").Get(), Parse("VariableSet").Get());
  EXPECT_EQ(Text(Parse("VariableSet")), "Map[String][String]");

  DataType variable = Parse("'12");
  // A type variable's code is its negated number, so '12 has code -12.
  EXPECT_EQ(variable->GetTypeCode(), -12);
  EXPECT_EQ(variable->GetRestriction(), 0);

  DataType switchType = Parse("( '1 * List[List['1]] * List['2] -> '2 )");
  EXPECT_EQ(switchType->GetTypeCode(), tcFunction);
  EXPECT_EQ(switchType->GetArgumentCount(), 3);
  // Index 0 is the result and the arguments start at 1. The argument count leaves the result out,
  // hence 3 above.
  EXPECT_EQ(switchType->GetArgumentType(0)->GetTypeCode(), -2);
  EXPECT_EQ(switchType->GetArgumentType(1)->GetTypeCode(), -1);
  EXPECT_EQ(Parse("( -> Int )")->GetArgumentCount(), 0);

  DataType numeric = Parse("Numeric['1]");
  EXPECT_EQ(numeric->GetTypeCode(), tcNumeric);
  EXPECT_EQ(numeric->GetInstanceType()->GetTypeCode(), -1);
  // The variable inside a combined prime carries the prime's code as its restriction; a variable
  // written alone has 0, as '12 shows.
  EXPECT_EQ(numeric->GetInstanceType()->GetRestriction(), tcNumeric);

  DataType sequence = Parse("Sequence['2]['1]");
  EXPECT_EQ(sequence->GetTypeCode(), tcSequence);
  EXPECT_EQ(sequence->GetInstanceType()->GetTypeCode(), -2);
  EXPECT_EQ(sequence->GetInstanceType()->GetRestriction(), tcSequence);
  EXPECT_EQ(sequence->GetElementType()->GetTypeCode(), -1);
  DataType overString = Parse("Sequence[Int][String]");
  // With Int where the instance variable belongs, the parse still succeeds and the instance
  // becomes variable 0. Numeric[Int], in contrast, is an error.
  EXPECT_EQ(overString->GetInstanceType()->GetTypeCode(), TypeVariableCode(0));
  EXPECT_EQ(Parse("Indexable['3][Int][String]")->GetIndexType().Get(), Int().Get());
  EXPECT_EQ(Parse("Map[String][Int]")->GetIndexType().Get(), String().Get());

  DataType duplicate = Parse("Record[a: Int, a: String]");
  EXPECT_EQ(duplicate->GetTypeCode(), tcExactRecord);
  // The first field of a name wins, and the later a: String is dropped without an error.
  EXPECT_EQ(Text(duplicate), "Record[a:Int]");
  EXPECT_EQ(Parse("Record[]")->GetTypeCode(), tcEmptyRecord);
  DataType extendable = Parse("RecordX[]['1]");
  EXPECT_EQ(extendable->GetTypeCode(), tcExtendableRecord);
  // GetRecordRest returns a pointer to a handle, so one dereference reaches the handle and the
  // arrow then reaches the type.
  EXPECT_EQ((*extendable->GetRecordRest())->GetTypeCode(), -1);

  DataType single = Parse("Tuple[Int]");
  EXPECT_EQ(single->GetTypeCode(), tcTuple);
  EXPECT_EQ(single->GetTupleSize(), 1);
  DataType open = Parse("TupleX[Int]['5]");
  EXPECT_EQ(open->GetTypeCode(), tcOpenTuple);
  // The size counts the listed elements and leaves out the rest variable '5.
  EXPECT_EQ(open->GetTupleSize(), 1);
  EXPECT_EQ(open->GetTupleRest()->GetTypeCode(), -5);
  // Tuple elements count from 0, unlike function arguments, so index 1 is the middle element.
  EXPECT_EQ(Parse("Tuple[Int, '3, Bool]")->GetTupleElementType(1)->GetTypeCode(), -3);

  EXPECT_EQ(Parse("Recursive[Int]")->GetReferencedType().Get(), Int().Get());
}

// Space may surround names, brackets and separators, and may be missing around the arrow. It may
// not split the arrow or follow the quote of a variable; ErrorMessages covers both. The Record
// case also shows that fields print sorted by name, whatever order they were written in.
TEST(TypeTextParser, WhitespaceWhereTheNotationAllowsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"List [ Int ]", "List[Int]"},
      {" \t\n Map [String]\r\n[ Int ] ", "Map[String][Int]"},
      {"(Int->Bool)", "(Int -> Bool)"},
      {"(\n Int\t*  '2 \n->\n'1 )", "(Int * '2 -> '1)"},
      {"Tuple[ Int ,\tString ]", "Tuple[Int, String]"},
      {"TupleX [ Int ] [ '4 ]", "TupleX[Int]['4]"},
      {"Record[ b : Int ,  a :String ]", "Record[a:String, b:Int]"},
      {"Record[ ]", "Record[]"},
      {"RecordX [ a: Int ] [ '3 ]", "RecordX[a:Int]['3]"},
      {"Numeric [ '7 ]", "Numeric['7]"},
  };
  for (const auto& [text, canonical] : cases) EXPECT_EQ(Text(Parse(text)), canonical) << text;
}

// The parser stops at the end of the first complete type and does not look at what follows. Int ->
// Bool therefore reads as Int, because an arrow counts only inside parentheses.
TEST(TypeTextParser, TextAfterACompleteTypeIsIgnored) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Int xyz", "Int"},         {"List[Int]]", "List[Int]"}, {"Int -> Bool", "Int"},
      {"Int]", "Int"},            {"'3abc", "'3"},             {"Record[]x", "Record[]"},
      {"(Int -> Int))", "(Int -> Int)"}, {"Int * Bool", "Int"},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(Text(Parse(text)), type) << text;
}

// Messages are compared letter for letter, so a changed wording in the parser has to be changed
// here too. Lists, tuples and records pass on the message of a failed inner type, as List[Foo]
// shows, while a function replaces it with its own about the argument or the result.
TEST(TypeTextParser, ErrorMessages) {
  // Variable numbers end at 2147483647, which the canonical texts accept. One more is refused, and
  // so is 4294967297, which would wrap around to 1 in 32 bits.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Unknown type!"},
      {" \t\n", "Unknown type!"},
      {"int", "Unknown type!"},
      {"Undefined", "Unknown type!"},
      {"List[Foo]", "Unknown type!"},
      {"1", "Unknown type!"},
      {"_x", "Unknown type!"},
      {"]", "Unknown type!"},
      {"Tuple[]", "Unknown type!"},
      {"Record[a: Foo]", "Unknown type!"},
      {"RecordX[a: Int][", "Unknown type!"},
      {"List", "Invalid type! No open '['!"},
      {"Map[Int]", "Invalid type! No open '['!"},
      {"TupleX[Int]", "Invalid type! No open '['!"},
      {"List(Int)", "Invalid type! No open '['!"},
      {"List[Int", "Invalid type! No closing ']'!"},
      {"List[Int String]", "Invalid type! No closing ']'!"},
      {"Tuple[Int; String]", "Invalid type! No closing ']'!"},
      {"'x", "Invald polymorphic type!"},
      {"'", "Invald polymorphic type!"},
      {"' 1", "Invald polymorphic type!"},
      {"'2147483648", "Invald polymorphic type!"},
      {"'4294967297", "Invald polymorphic type!"},
      {"(Int Int -> Bool)", "Invalid functional type! Missing '*'!"},
      {"(Int)", "Invalid functional type! Missing '*'!"},
      {"(Int - > Bool)", "Invalid functional type! Missing '->'!"},
      {"(Int -", "Invalid functional type! Missing '->'!"},
      {"()", "Invalid functional type argument!"},
      {"(", "Invalid functional type argument!"},
      {"(Int * -> Bool)", "Invalid functional type argument!"},
      {"(Int * Numeric[Int] -> Bool)", "Invalid functional type argument!"},
      {"(Int -> )", "Invalid functional type result!"},
      {"(Int -> Foo)", "Invalid functional type result!"},
      {"(Int -> Bool", "Invalid functional type! No closing ')'!"},
      {"(Int -> Bool]", "Invalid functional type! No closing ')'!"},
      {"Record", "Invalid record type! No open '['!"},
      {"Record[ 1a: Int ]", "Invalid record attribute name!"},
      {"Record[a: Int,]", "Invalid record attribute name!"},
      {"Record[", "Invalid record attribute name!"},
      {"Record[a Int]", "Invalid record attribute type!"},
      {"Record[a", "Invalid record attribute type!"},
      {"Record[a: Int; b: Int]", "Invalid record attribute list!"},
      {"Record[a: Int", "Invalid record attribute list!"},
      {"RecordX[a: Int]", "Invalid record type! No open '['!"},
      {"RecordX[a: Int] x", "Invalid record type! No open '['!"},
      {"RecordX[a: Int]['1", "Invalid record type! No closed ']'!"},
      {"TupleX[Int][Int]", "Invalid tuple type! The rest is not a type variable!"},
      {"TupleX[Int]['0]", "Invalid tuple type! The rest is not a type variable!"},
      // A combined prime over anything but a variable fails with the message
      // as it was: none.
      {"Numeric[Int]", ""},
      {"Tuple[Numeric[Int], Int]", ""},
      // A last closing byte closes one group only.
      {"List[List[Int]", "Invalid type! No closing ']'!"},
      {"Tuple[List[Int]", "Invalid type! No closing ']'!"},
      {"(Int -> (Int -> Int)", "Invalid functional type! No closing ')'!"},
      {"Record[a:List[Int]", "Invalid record attribute list!"},
      {"RecordX[a:Int][List[Int]", "Invalid record type! No closed ']'!"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(ErrorOf(text), message) << text;
}

TEST(TypeTextParser, NestingIsLimited) {
  const int limit = static_cast<int>(DataTypeParser::kMaxDepth);
  // The innermost type counts as a level too, so limit - 1 lists around Int use up the limit
  // exactly.
  const std::string deepest = Nested("List", limit - 1, "Int");
  EXPECT_EQ(Text(Parse(deepest)), deepest);
  EXPECT_EQ(ErrorOf(Nested("List", limit, "Int")), "Invalid type! Nested more than 256 levels deep!");
  // VariableSet prints as Map[String][String]: it needs one level more.
  EXPECT_EQ(Text(Parse(Nested("List", limit - 2, "VariableSet"))),
            Nested("List", limit - 2, "Map[String][String]"));
  // The limit applies to the expanded type: limit - 1 lists plus the map and its String make limit
  // + 1 levels.
  EXPECT_EQ(ErrorOf(Nested("List", limit - 1, "VariableSet")), "Invalid type! Nested more than 256 levels deep!");
}

TEST(TypeTextParser, ExternalNames) {
  const int sound = RegisterExternalTypeName("TypeTextParserTest_Sound");
  // Codes of external types start at tcExternal, above which each new name gets its own.
  ASSERT_GE(sound, tcExternal);
  DataType type = Parse("TypeTextParserTest_Sound");
  EXPECT_EQ(type->GetTypeCode(), sound);
  EXPECT_TRUE(type->IsExternal());
  // Registering a known name again returns the code it already has.
  EXPECT_EQ(RegisterExternalTypeName("TypeTextParserTest_Sound"), sound);
  EXPECT_EQ(ErrorOf("TypeTextParserTest_Unknown"), "Unknown type!");

  // Built-in names win over external names written the same.
  ASSERT_NE(RegisterExternalTypeName("Bool"), 0);
  ASSERT_NE(RegisterExternalTypeName("List"), 0);
  EXPECT_EQ(Parse("Bool").Get(), Bool().Get());
  // As an external name List would parse without brackets. The complaint about the missing bracket
  // shows that the built-in list was chosen.
  EXPECT_EQ(ErrorOf("List"), "Invalid type! No open '['!");
}

TEST(TypeTextParser, ExternalNamesEndAfter65536) {
  // In a child process: the full list would stay full for every later test.
  EXPECT_EXIT(
      {
        std::vector<int> codes;
        for (int i = 0;; ++i) {
          int code = RegisterExternalTypeName(("Filler" + std::to_string(i)).c_str());
          // 0 signals a full registry and is what ends this otherwise endless loop.
          if (code == 0) break;
          // Code i belongs to Filler i, which the comparison of Filler7 with codes[7] relies on.
          // The full registry must still find the names it holds, return their codes on a repeated
          // registration and refuse new ones.
          codes.push_back(code);
        }
        bool ok = codes.back() == tcExternal + 0xFFFF && FindExternalTypeName("Filler0") == codes.front() &&
                  RegisterExternalTypeName("Filler0") == codes.front() && FindExternalTypeName("Filler65536") == 0 &&
                  RegisterExternalTypeName(nullptr) == 0 && Parse("Filler7")->GetTypeCode() == codes[7];
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TypeTextParser, EveryLibrarySignatureIsAType) {
  const std::vector<std::string> signatures = LibrarySignatures();
  // Without this check an unreadable file would pass, because the loop below would have nothing to
  // test.
  ASSERT_FALSE(signatures.empty()) << FENU_LIBRARY_SIGNATURES;
  for (const std::string& signature : signatures) {
    kvu::kvuStdString error;
    DataType type(ParseDataType(signature.c_str(), error));
    EXPECT_EQ(type->GetTypeCode(), tcFunction) << signature << ": " << error.str();
    EXPECT_TRUE(type->IsFullyDefined()) << signature;
    // The printed form is canonical: it reads back to itself.
    const std::string canonical = Text(type);
    EXPECT_EQ(Text(Parse(canonical)), canonical) << signature;
  }
  // Pins the first line of the signature file, so a new signature must not be put in front of it.
  EXPECT_EQ(Text(Parse(signatures.front())), "(Bool -> Bool)");
}

TEST(TypeTextParserThreaded, SignaturesNamesAndSharedTypesFromManyThreads) {
  const std::vector<std::string> signatures = LibrarySignatures();
  std::vector<std::string> expected;
  // The expected texts come from one thread before the others start, so they do not depend on the
  // concurrent work being tested.
  for (const std::string& signature : signatures) expected.push_back(Text(Parse(signature)));
  // Int is one shared object. Its count is taken before the threads start and compared after they
  // end, so a reference lost or leaked by any of them shows up as a difference.
  const int32_t intReferences = Int()->GetRefCount();
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Eight threads share three names: threads 0, 3 and 6 all register the one ending in 0.
      // Several may thus register the same new name at the same moment and must agree on its code.
      const std::string name = "TypeTextParserThreaded_" + std::to_string(t % 3);
      const int code = RegisterExternalTypeName(name.c_str());
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < signatures.size(); ++i) {
          if (Text(Parse(signatures[i])) != expected[i]) ++mismatches;
        }
        // Mixes a shared map, a shared prime and the external name in one record. The expected
        // text lists the fields sorted: n, vars, x.
        DataType variables = Parse("Record[vars:VariableSet, n:Integer, x:" + name + "]");
        if (Text(variables) != "Record[n:Int, vars:Map[String][String], x:" + name + "]") ++mismatches;
        if ((*variables->GetFieldType("x"))->GetTypeCode() != code) ++mismatches;
      }
    });
  }
  // Opens the gate only once all threads exist, so that their work overlaps instead of running one
  // after another.
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Valid only after the joins, when the types the threads parsed have been destroyed and have
  // returned their references.
  EXPECT_EQ(Int()->GetRefCount(), intReferences);
}

}  // namespace
}  // namespace FENU_DataTypes
