#pragma once

#include <cstdint>

namespace FENU_DataTypes {

// The code of a type object. Negative codes are type variables and nothing
// else: variable k has the code -k.
using cTypeCode = int32_t;

inline constexpr cTypeCode tcUndefined = 0;

// The basic primes; their bits also form the masks of the combined primes.
inline constexpr cTypeCode tcBool = 1;
inline constexpr cTypeCode tcInt = 2;
inline constexpr cTypeCode tcFloat = 4;
inline constexpr cTypeCode tcString = 8;
inline constexpr cTypeCode tcPrimeBits = 0xF;

// A combined prime is tcCombinedPrime OR a set of the prime bits; these
// are the sets that have a name.
inline constexpr cTypeCode tcCombinedPrime = 0x10000;
inline constexpr cTypeCode tcNumeric = 0x10006;
inline constexpr cTypeCode tcValue = 0x1000E;
inline constexpr cTypeCode tcPrime = 0x1000F;
inline constexpr cTypeCode tcPrimeNotInt = 0x1000D;
inline constexpr cTypeCode tcPrimeNotFloat = 0x1000B;
inline constexpr cTypeCode tcPrimeNotString = 0x10007;

// The primes that the libraries define.
inline constexpr cTypeCode tcLibrary = 0x20000;
inline constexpr cTypeCode tcDateTime = 0x20001;
inline constexpr cTypeCode tcDuration = 0x20002;
inline constexpr cTypeCode tcMimeResource = 0x20003;
inline constexpr cTypeCode tcMetaType = 0x20004;
inline constexpr cTypeCode tcXmlTag = 0x20005;
inline constexpr cTypeCode tcDrawing = 0x20006;
inline constexpr cTypeCode tcBitmap = 0x20007;

// Concrete collections.
inline constexpr cTypeCode tcMap = 0x80001;
inline constexpr cTypeCode tcList = 0x80002;
inline constexpr cTypeCode tcArray = 0x80004;

// Abstract collections: tcAbstractCollection OR the set of kinds they stand
// for (Map 1, List 2, Array 4, String 8).
inline constexpr cTypeCode tcAbstractCollection = 0x81000;
inline constexpr cTypeCode tcSequence = 0x81006;
inline constexpr cTypeCode tcSequenceStr = 0x8100E;
inline constexpr cTypeCode tcIndexable = 0x8100F;

inline constexpr cTypeCode tcFunction = 0x100001;
inline constexpr cTypeCode tcTuple = 0x100010;
inline constexpr cTypeCode tcOpenTuple = 0x100011;
inline constexpr cTypeCode tcExactRecord = 0x100020;
inline constexpr cTypeCode tcExtendableRecord = 0x100021;
inline constexpr cTypeCode tcEmptyRecord = 0x100022;
inline constexpr cTypeCode tcRecursiveReference = 0x100040;

// External type number i (below 0x10000) has the code tcExternal + i.
inline constexpr cTypeCode tcExternal = 0x400000;

constexpr cTypeCode TypeVariableCode(uint32_t k) { return static_cast<cTypeCode>(0u - k); }
constexpr uint32_t TypeVariableNumber(cTypeCode code) { return 0u - static_cast<uint32_t>(code); }

// Both tuple codes carry all the bits of tcTuple; all record codes those
// of tcExactRecord.
constexpr bool IsTupleCode(cTypeCode code) { return code >= 0 && (code & tcTuple) == tcTuple; }
constexpr bool IsRecordCode(cTypeCode code) { return code >= 0 && (code & tcExactRecord) == tcExactRecord; }
constexpr bool IsCombinedPrimeCode(cTypeCode code) { return (code & ~tcPrimeBits) == tcCombinedPrime; }

// The name of a code: the primes, Undefined and the named combined primes;
// an empty text for every other code.
const char* GetTypeName(cTypeCode code);

}  // namespace FENU_DataTypes
