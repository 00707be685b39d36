/*
 * Turns the text form of a data type into a type object by recursive descent over a single cursor.
 * ReadType steps off the character before a type, looks at the first one that is not a space and
 * hands over to the reader for variables, functions or names; those call ReadType again for nested
 * types. It must therefore be called with the cursor on the delimiter in front of the type, such
 * as '[', ',', ':' or '*', and the readers step past their own closing bracket. Failure is a null
 * result, with the message usually left in errorText, and handles release whatever was already
 * built.
 */
#include "fenucore/types/TypeTextParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/CombinedTypes.h"
#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/FunctionTypes.h"
#include "fenucore/types/RecordTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TupleTypes.h"

namespace FENU_DataTypes {

namespace {

constexpr char kUnknownType[] = "Unknown type!";
constexpr char kBadVariable[] = "Invald polymorphic type!";
constexpr char kNoOpenBracket[] = "Invalid type! No open '['!";
constexpr char kNoClosingBracket[] = "Invalid type! No closing ']'!";
constexpr char kTooDeep[] = "Invalid type! Nested more than 256 levels deep!";
constexpr char kTupleRest[] = "Invalid tuple type! The rest is not a type variable!";
constexpr char kRecordNoOpen[] = "Invalid record type! No open '['!";
constexpr char kRecordNoClose[] = "Invalid record type! No closed ']'!";
constexpr char kRecordNoRest[] = "Invalid record type!";
constexpr char kAttributeName[] = "Invalid record attribute name!";
constexpr char kAttributeType[] = "Invalid record attribute type!";
constexpr char kAttributeList[] = "Invalid record attribute list!";
constexpr char kNoArrow[] = "Invalid functional type! Missing '->'!";
constexpr char kNoStar[] = "Invalid functional type! Missing '*'!";
constexpr char kNoClosingParenthesis[] = "Invalid functional type! No closing ')'!";
constexpr char kBadArgument[] = "Invalid functional type argument!";
constexpr char kBadResult[] = "Invalid functional type result!";

static_assert(DataTypeParser::kMaxDepth == 256, "kTooDeep names the limit");

// Control characters count as space too, but byte 0 does not, so skipSpace stops at a terminator.
bool IsSpace(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What a built-in name stands for, and so which groups follow it.
enum class Form : uint8_t {
  kPrime,
  kVariableSet,
  kCombinedPrime,
  kRecursive,
  kList,
  kArray,
  kSequence,
  kSequenceStr,
  kMap,
  kIndexable,
  kTuple,
  kOpenTuple,
  kRecord,
  kExtendableRecord,
};

struct BuiltInName {
  std::string_view name;
  Form form;
  cTypeCode code;  // of the prime or combined prime
};

// Sorted by name.
constexpr std::array<BuiltInName, 31> kBuiltInNames{{
    {"Array", Form::kArray, tcArray},
    {"Bitmap", Form::kPrime, tcBitmap},
    {"Bool", Form::kPrime, tcBool},
    {"DateTime", Form::kPrime, tcDateTime},
    {"Drawing", Form::kPrime, tcDrawing},
    {"Duration", Form::kPrime, tcDuration},
    {"Float", Form::kPrime, tcFloat},
    {"Indexable", Form::kIndexable, tcIndexable},
    {"Int", Form::kPrime, tcInt},
    {"Integer", Form::kPrime, tcInt},
    {"Library", Form::kPrime, tcLibrary},
    {"List", Form::kList, tcList},
    {"Map", Form::kMap, tcMap},
    {"MetaType", Form::kPrime, tcMetaType},
    {"MimeResource", Form::kPrime, tcMimeResource},
    {"Numeric", Form::kCombinedPrime, tcNumeric},
    {"Prime", Form::kCombinedPrime, tcPrime},
    {"PrimeNotFloat", Form::kCombinedPrime, tcPrimeNotFloat},
    {"PrimeNotInt", Form::kCombinedPrime, tcPrimeNotInt},
    {"PrimeNotString", Form::kCombinedPrime, tcPrimeNotString},
    {"Record", Form::kRecord, tcExactRecord},
    {"RecordX", Form::kExtendableRecord, tcExtendableRecord},
    {"Recursive", Form::kRecursive, tcRecursiveReference},
    {"Sequence", Form::kSequence, tcSequence},
    {"SequenceStr", Form::kSequenceStr, tcSequenceStr},
    {"String", Form::kPrime, tcString},
    {"Tuple", Form::kTuple, tcTuple},
    {"TupleX", Form::kOpenTuple, tcOpenTuple},
    {"Value", Form::kCombinedPrime, tcValue},
    {"VariableSet", Form::kVariableSet, tcMap},
    {"XmlTag", Form::kPrime, tcXmlTag},
}};

// The lookup is a binary search, so order matters. A name comes before its own extensions, as Int
// before Integer and Record before RecordX.
static_assert(std::is_sorted(kBuiltInNames.begin(), kBuiltInNames.end(),
                             [](const BuiltInName& a, const BuiltInName& b) { return a.name < b.name; }));

const BuiltInName* FindBuiltInName(std::string_view name) {
  auto it = std::lower_bound(kBuiltInNames.begin(), kBuiltInNames.end(), name,
                             [](const BuiltInName& entry, std::string_view n) { return entry.name < n; });
  // The search may end on a neighbour of an unknown name, hence the test for equality.
  return it != kBuiltInNames.end() && it->name == name ? &*it : nullptr;
}

// Map[String][String], built once and kept for the whole process.
DataTypeImp* VariableSetType() {
  static DataTypeImp* const shared =
      MakeMapType(DataType(DataTypeString::instance()), DataType(DataTypeString::instance()));
  // The static pointer keeps its own reference, so the map outlives every caller's Release; each
  // caller gets a further one.
  return shared->Share();
}

// The number of the instance variable of an abstract collection; 0 when
// the text gave another type.
uint32_t InstanceNumber(const DataType& instance) {
  // Variable '5 has the code -5 and gives 5.
  return instance->IsTypeVariable() ? TypeVariableNumber(instance->GetTypeCode()) : 0;
}

// Counts one level of nesting while a ReadType call is open.
class DepthLevel {
 public:
  // Holds the parser's counter by reference, so the destructor takes the level back on every way
  // out of ReadType, failures included.
  explicit DepthLevel(unsigned& depth) : depth_(++depth) {}
  ~DepthLevel() { --depth_; }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  unsigned& depth_;
};

}  // namespace

// Only the first complete type is read; text after it is not looked at. The caller owns the
// reference returned.
DataTypeImp* ParseDataType(const char* text) {
  DataTypeParser parser(text);
  return parser.ReadType();
}

DataTypeImp* ParseDataType(const char* text, kvu::kvuStdString& errorText) {
  DataTypeParser parser(text);
  DataTypeImp* type = parser.ReadType();
  // Success clears the text, so a message from an earlier call cannot be mistaken for a new one.
  errorText = type != nullptr ? kvu::kvuStdString() : parser.errorText;
  return type;
}

// A null text is treated as one of length 0.
DataTypeParser::DataTypeParser(const char* text) { setText(text, text != nullptr ? std::strlen(text) : 0); }

// The latest message replaces any earlier one, so a reader that calls this after a nested failure
// hides the inner cause, while one that just returns null passes it on. "List[Foo]" reports the
// unknown type, "(Foo -> Int)" the bad argument.
DataTypeImp* DataTypeParser::fail(const char* message) {
  errorText = message;
  return nullptr;
}

void DataTypeParser::step() {
  // On the last character the cursor cannot move on. The flag records that this character has been
  // consumed, which tells standing on it from being past it.
  if (atEnd())
    ended_ = true;
  else
    next();
}

char DataTypeParser::skipSpace() {
  while (IsSpace(currentChar())) step();
  return currentChar();
}

DataTypeImp* DataTypeParser::ReadType() {
  // Tested before the level is counted: 256 nested calls may be open and the next one fails, which
  // bounds the use of the stack.
  if (depth_ == kMaxDepth) return fail(kTooDeep);
  DepthLevel level(depth_);

  // A text that stops right after a delimiter, such as "List[", ends here instead of having the
  // delimiter read again.
  if (atEnd()) return fail(kUnknownType);
  step();
  const char c = skipSpace();
  if (c == '\'') return ReadTypeVariable();
  if (c == '(') return ReadFunctionType();
  if (IsLetter(c)) return ReadNamedType(readIdentifier());
  return fail(kUnknownType);
}

DataTypeImp* DataTypeParser::ReadTypeVariable() {
  if (atEnd()) return fail(kBadVariable);
  // Leaves the quote; at least one digit must follow directly, without a space.
  step();
  if (!IsDigit(currentChar())) return fail(kBadVariable);
  uint32_t k = 0;
  for (char c = currentChar(); IsDigit(c); c = currentChar()) {
    const auto digit = static_cast<uint32_t>(c - '0');
    // A larger number would wrap onto a positive code, which is no variable.
    if (k > (INT32_MAX - digit) / 10) return fail(kBadVariable);
    k = k * 10 + digit;
    step();
  }
  return new DataTypePurePolymorphic(TypeVariableCode(k), 0);
}

DataTypeImp* DataTypeParser::ReadNamedType(const kvu::kvuStdString& name) {
  // Built-in names are tried first, so an external type of the same name is never reached from
  // text.
  const BuiltInName* builtIn = FindBuiltInName(name.view());
  if (builtIn == nullptr) {
    const int code = FindExternalTypeName(name.c_str());
    return code != 0 ? MakeExternalType(code) : fail(kUnknownType);
  }

  // The form decides how many bracket groups follow the name: none for a prime, one for a list,
  // two for a map, three for an indexable. Most groups are read into handles before the type is
  // made, so a failed group leaves no half-built object.
  switch (builtIn->form) {
    case Form::kPrime: return PrimeDataTypeInstance(builtIn->code);
    case Form::kVariableSet:
      // It prints as Map[String][String], one level deeper than its name.
      if (depth_ == kMaxDepth) return fail(kTooDeep);
      return VariableSetType();
    case Form::kCombinedPrime: return ReadCombinedPrimeType(builtIn->code);
    case Form::kRecursive: {
      DataType referenced;
      if (!ReadBracketed(referenced)) return nullptr;
      return new DataTypeRecursiveReference(std::move(referenced));
    }
    case Form::kList: {
      DataType element;
      if (!ReadBracketed(element)) return nullptr;
      return MakeListType(std::move(element));
    }
    case Form::kArray: {
      DataType element;
      if (!ReadBracketed(element)) return nullptr;
      return MakeArrayType(std::move(element));
    }
    case Form::kSequence: return ReadSequenceType();
    case Form::kSequenceStr: return ReadSequenceStrType();
    case Form::kMap: return ReadMapType();
    case Form::kIndexable: return ReadIndexableType();
    case Form::kTuple: return ReadTupleType(false);
    case Form::kOpenTuple: return ReadTupleType(true);
    case Form::kRecord: return ReadRecordType(false);
    case Form::kExtendableRecord: return ReadRecordType(true);
  }
  // Each form above returns; this serves only a value outside the enumeration.
  return fail(kUnknownType);
}

DataTypeImp* DataTypeParser::ReadFunctionType() {
  // Starts with no arguments and grows by one for each type read. The handle releases the partial
  // function on every failure until Detach gives it to the caller.
  DataType function(MakePolymorphicFunctionType(0));
  auto& arguments = static_cast<DataTypeFunction&>(*function);
  step();
  // Each round begins at a separator. "(Int * String -> Bool)" appends Int in round 0 and String
  // in round 1, then takes the arrow in round 2. "(-> Bool)" meets the arrow in round 0 and has no
  // arguments.
  for (unsigned i = 0;; ++i) {
    const char c = skipSpace();
    if (c == '-') {
      // The call to next moves onto '>', which is the delimiter that ReadType then steps over.
      if (atEnd() || next() != '>') return fail(kNoArrow);
      DataTypeImp* result = ReadType();
      if (result == nullptr) return fail(kBadResult);
      // Slot 0 of a function is its result; the arguments come after it.
      arguments.GetArgumentType(0).assign(result);
      if (skipSpace() != ')') return fail(kNoClosingParenthesis);
      step();
      return function.Detach();
    }
    if (i > 0) {
      if (c != '*') return fail(kNoStar);
    } else if (!ended_) {
      // ReadType always steps once before it looks. Later arguments have '*' to step over, but
      // nothing stands between the parenthesis and the first one except perhaps spaces, so the
      // cursor goes back by one.
      stepBack();  // the first argument starts with this character
    }
    DataTypeImp* argument = ReadType();
    if (argument == nullptr) return fail(kBadArgument);
    arguments.AppendArgument(DataType(argument));
  }
}

DataTypeImp* DataTypeParser::ReadBracketedType() {
  if (skipSpace() != '[') return fail(kNoOpenBracket);
  DataTypeImp* type = ReadType();
  // No message of its own here: the nested one says more.
  if (type == nullptr) return nullptr;
  if (skipSpace() != ']') {
    // The type is still a bare pointer, so no handle would release it.
    type->Release();
    return fail(kNoClosingBracket);
  }
  step();
  return type;
}

// Puts the type into a handle, so that a caller reading several groups loses nothing when a later
// one fails. On failure type is left as it was.
bool DataTypeParser::ReadBracketed(DataType& type) {
  DataTypeImp* read = ReadBracketedType();
  if (read == nullptr) return false;
  type.assign(read);
  return true;
}

// Reads one or more types between brackets. An empty list fails, because ReadType meets ']' where
// a type must start. After a failure the types already read stay in the vector, whose owner
// releases them.
bool DataTypeParser::ReadTypeList(std::vector<DataType>& types) {
  if (skipSpace() != '[') {
    fail(kNoOpenBracket);
    return false;
  }
  for (;;) {
    // The cursor stands on '[' in the first round and on ',' in later ones; ReadType steps over
    // either.
    DataTypeImp* read = ReadType();
    if (read == nullptr) return false;
    types.emplace_back(read);
    const char c = skipSpace();
    if (c == ']') break;
    if (c != ',') {
      fail(kNoClosingBracket);
      return false;
    }
  }
  step();
  return true;
}

DataTypeImp* DataTypeParser::ReadTupleType(bool open) {
  std::vector<DataType> elements;
  if (!ReadTypeList(elements)) return nullptr;
  DataType rest;
  if (open) {
    if (!ReadBracketed(rest)) return nullptr;
    // A tuple takes any other rest for a further link of its chain.
    if (!rest->IsTypeVariable()) return fail(kTupleRest);
  }
  const auto n = static_cast<unsigned>(elements.size());
  // The element slots, and an open tuple's rest, are replaced just below, so what the maker puts
  // there does not survive.
  DataType tuple(open ? MakePolymorphicOpenTupleType(n, 1) : MakePolymorphicTupleType(n, 1));
  if (open) tuple->GetTupleRest() = std::move(rest);
  for (unsigned i = 0; i < n; ++i) tuple->GetTupleElementType(i) = std::move(elements[i]);
  return tuple.Detach();
}

DataTypeImp* DataTypeParser::ReadRecordType(bool extendable) {
  if (skipSpace() != '[') return fail(kRecordNoOpen);
  step();
  RecordFieldMap fields;
  // Empty brackets skip the loop. Inside it a comma must be followed by another attribute:
  // "Record[a:Int,]" fails on the name.
  if (skipSpace() != ']') {
    for (;;) {
      const char first = skipSpace();
      if (!IsLetter(first) && first != '_') return fail(kAttributeName);
      kvu::kvuStdString name = readIdentifier();
      if (skipSpace() != ':') return fail(kAttributeType);
      // The cursor is on ':', which ReadType steps over.
      DataTypeImp* read = ReadType();
      if (read == nullptr) return nullptr;
      DataType type(read);
      // The first attribute of a name wins; a later one is released here.
      fields.try_emplace(std::move(name), std::move(type));
      const char c = skipSpace();
      if (c == ']') break;
      if (c != ',') return fail(kAttributeList);
      step();
    }
  }
  step();
  if (!extendable) {
    // "Record[]" becomes the empty record type, not an exact record without fields. An extendable
    // record without fields keeps its own type, since its rest may still supply some.
    if (fields.empty()) return new DataTypeEmptyRecord();
    return new DataTypeExactRecord(std::move(fields));
  }

  if (skipSpace() != '[') return fail(kRecordNoOpen);
  DataType record(new DataTypeExtendableRecord(std::move(fields)));
  DataType* rest = record->GetRecordRest();
  if (rest == nullptr) return fail(kRecordNoRest);
  // The cursor is on the second '['. Any type is accepted as the rest here, unlike the rest of a
  // tuple.
  DataTypeImp* read = ReadType();
  if (read == nullptr) return nullptr;
  rest->assign(read);
  if (skipSpace() != ']') return fail(kRecordNoClose);
  step();
  return record.Detach();
}

DataTypeImp* DataTypeParser::ReadMapType() {
  DataType key;
  DataType value;
  // The groups are read from left to right, and a failed key stops the value from being read, so
  // the key's message is kept.
  if (!ReadBracketed(key) || !ReadBracketed(value)) return nullptr;
  return MakeMapType(std::move(key), std::move(value));
}

DataTypeImp* DataTypeParser::ReadSequenceType() {
  DataType instance;
  DataType element;
  if (!ReadBracketed(instance) || !ReadBracketed(element)) return nullptr;
  // The instance group must be present and well formed, but only a variable's number is used:
  // "Sequence['5][Int]" passes 5, while any other instance type passes 0 and is dropped.
  return MakeSequenceTypeWithVariable(InstanceNumber(instance), std::move(element));
}

DataTypeImp* DataTypeParser::ReadSequenceStrType() {
  DataType instance;
  DataType element;
  if (!ReadBracketed(instance) || !ReadBracketed(element)) return nullptr;
  return MakeSequenceStrTypeWithVariable(InstanceNumber(instance), std::move(element));
}

DataTypeImp* DataTypeParser::ReadIndexableType() {
  DataType instance;
  DataType index;
  DataType element;
  // The order is instance, index, element; swapping two reads would swap their meaning without an
  // error.
  if (!ReadBracketed(instance) || !ReadBracketed(index) || !ReadBracketed(element)) return nullptr;
  return MakeIndexableTypeWithVariable(InstanceNumber(instance), std::move(index), std::move(element));
}

DataTypeImp* DataTypeParser::ReadCombinedPrimeType(cTypeCode code) {
  DataType instance;
  if (!ReadBracketed(instance)) return nullptr;
  // Over anything but a type variable the parse fails; the message stays
  // as it was.
  if (!instance->IsTypeVariable()) return nullptr;
  // "Numeric['3]" arrives with the code of Numeric and passes the number 3. The parsed variable
  // itself is released with its handle, as only its number is needed.
  return MakeCombinedPrimeType(code, TypeVariableNumber(instance->GetTypeCode()));
}

}  // namespace FENU_DataTypes
