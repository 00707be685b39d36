#pragma once

#include <cstddef>
#include <vector>

#include "fenucore/types/DataType.h"
#include "fenucore/util/BaseParser.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_DataTypes {

// The type of a type text, in the notation that GetText prints (except
// "Undefined" and combined primes without a name), with one reference for
// the caller; null when the text does not start with a type. Only the first
// complete type is read: "Int xyz" and "List[Int]]" are types.
[[nodiscard]] DataTypeImp* ParseDataType(const char* text);
// The same, with the reason of a failure in errorText (empty on success).
[[nodiscard]] DataTypeImp* ParseDataType(const char* text, kvu::kvuStdString& errorText);

// The reader of one type text, over the caller's bytes. Every reader
// returns a type with one reference for the caller, or null after storing
// its message in errorText. A reader that recognised its construct has read
// one byte beyond it; at the end of the text that byte is nothing.
class DataTypeParser : public kvu::BaseParser {
 public:
  // Types nested deeper are refused, so that reading, printing and
  // releasing a type stay within a small, fixed depth of the native stack.
  static constexpr unsigned kMaxDepth = 256;

  explicit DataTypeParser(const char* text);

  // One type, starting at the cursor.
  [[nodiscard]] DataTypeImp* ReadType();

 private:
  // After "'": the digits of the variable's number.
  DataTypeImp* ReadTypeVariable();
  // After a name: the type it names, with the groups that it requires.
  DataTypeImp* ReadNamedType(const kvu::kvuStdString& name);
  // The rest of a function type after its "(".
  DataTypeImp* ReadFunctionType();
  // "[" type "]", starting with the current character.
  DataTypeImp* ReadBracketedType();
  // "[" type { "," type } "]"; false when any part failed.
  bool ReadTypeList(std::vector<DataType>& types);
  // ReadBracketedType into a handle; false when it failed.
  bool ReadBracketed(DataType& type);
  // The groups after the names: "Tuple" [T1, ..., Tn], "TupleX" adding [R],
  // "Record" [attributes], "RecordX" adding [R], "Map" [K][V], "Sequence" and
  // "SequenceStr" [V][T], "Indexable" [V][I][E], and a combined prime [V].
  DataTypeImp* ReadTupleType(bool open);
  DataTypeImp* ReadRecordType(bool extendable);
  DataTypeImp* ReadMapType();
  DataTypeImp* ReadSequenceType();
  DataTypeImp* ReadSequenceStrType();
  DataTypeImp* ReadIndexableType();
  DataTypeImp* ReadCombinedPrimeType(cTypeCode code);

  // Whitespace from the current character on; the first other character,
  // 0 at the end of the text.
  char skipSpace();
  // The current character; 0 once a reader has read beyond the last byte.
  char currentChar() const { return ended_ ? '\0' : current(); }
  // Reads one byte; at the end of the text the current character becomes
  // nothing.
  void step();
  // Stores the message; returns null for the caller to pass on.
  DataTypeImp* fail(const char* message);

  bool ended_ = false;
  unsigned depth_ = 0;  // ReadType calls open around the current one
};

}  // namespace FENU_DataTypes
