// A module built as JIT-built modules are, against the SDK alone: functions
// in every form the generators write, the operators one by one, and one
// entry per jitlib overload for the comparison with the built-ins.
#include <fenucore/jit/JitMapping.h>

using namespace FENU_ExternLib;
using namespace FENU_Jit;

// ---- the forms of functions compiled from the syntax tree ----

// Type: ( Int -> Int )
fInteger _fenufn_fib( fInteger n )
{ 
    // The conditional evaluates one branch only, which is what ends the recursion: fib(2) is
    // fib(1) + fib(0) = 1 + 0, and fib(20) is 6765.
    return ((n)<(fInteger(2))) ? (n) : ((_fenufn_fib((n)-(fInteger(1))))+(_fenufn_fib((n)-(fInteger(2)))));
}

// Type: ( Float * Float -> Float )
fFloat _fenufn_hyp( fFloat a, fFloat b )
{ 
    return sqrt(((a)*(a))+((b)*(b)));
}

// Type: ( String * Int -> String )
fString _fenufn_tag( fString s, fInteger n )
{ 
    // The escapes use three octal digits, the longest form C++ reads, so a digit following one
    // could not be taken into it. The literal holds a NUL, so its length has to come from the
    // array and not from a search for the terminator. For "abcd" and 2 the result is ten bytes:
    // the six of the literal, then "ab", then "-2".
    return ((fString{"<\"\\\012\000>"})+(strLeft(s, n)))+(asString(-(n)));
}

// Type: (  -> Bool )
fBool _fenufn_always()
{ 
    // The left operand is already true, so the division by zero on the right, which would raise an
    // error, is not reached. This relies on || being the language's own operator on these
    // operands, as an overloaded one would evaluate both sides first.
    return (!(fBool(false)))||((fInteger(1))==((fInteger(1))/(fInteger(0))));
}

// ---- the forms of functions compiled from the graph ----

fInteger depth( fInteger n )
{
    // The prologue receives the call with the current n, so a recursion too deep for the present
    // stack can continue on a new one with the same argument. The addition happens after the inner
    // call returns, so each level keeps its frame until then, and depth(1000000) needs a million
    // nested calls.
    JIT_AEG_RECURSIVE_PROLOGUE(  depth( n ),  depth, n  )
    return (n == (fInteger)0) ? (fInteger)0 : (fInteger)1 + depth(n - (fInteger)1);
    JIT_AEG_RECURSIVE_EPILOGUE()
}

// The result is the sum of five terms, one for each way of using a constant. For i = 0 they are 10
// + 1 + 100 - 1 + 20 = 130, and for i = 1 they are 20 + 3 + 0 + 4 + 20 = 47.
fInteger constants( fInteger i )
{
    // The constants are static, so they are built on the first call and shared by later ones;
    // nothing here may modify them.
    static std::array<fInteger, 3> c0 = { (fInteger)10, (fInteger)20, (fInteger)30 };
    static std::array<fFloat, 2> c1 = { (fFloat)1., (fFloat)2.5 };
    static std::array<fBool, 2> c2 = { (fBool)true, (fBool)false };
    static fString c3{"one"};
    static std::array<fString, 2> c4 = { fString{"a"}, fString{"bc"} };
    // Indices wrap by the length of each array separately: i = 4 picks element 1 of the three in
    // c0 but element 0 of the two in the others, giving 20 + 1 + 100 - 1 + 20 = 140. The Float 2.5
    // becomes 3, and strPos gives -1 where "c" is missing, as in "onea". The slice from 1 to 3
    // starts at 20, whatever i is.
    return jitlib::get_element(c0, i) + jitlib::asInt(jitlib::get_element(c1, i)) +
           (jitlib::get_element(c2, i) ? (fInteger)100 : (fInteger)0) +
           jitlib::strPos(c3 + jitlib::get_element(c4, i), fString{"c"}) +
           jitlib::get_element(jitlib::sliceSegment(c0, (fInteger)1, (fInteger)3), (fInteger)0);
}

// Sums of a matrix row by row, through a slice and nested access.
fFloat rowSums( const fArrayFloat2* m, fInteger from )
{
    // For the rows [1, 2], [] and [0.5, 0.25, 4] with from = 1, the last two remain and the sum is
    // 4.75. An empty row adds nothing, because the inner loop never asks it for an element, which
    // would be an error.
    const fArrayFloat2* rows = jitlib::sliceSuffix(m, from);
    fFloat sum = (fFloat)0.;
    for (int64_t i = 0; i < rows->count(); ++i)
      for (int64_t j = 0; j < rows->element(i)->count(); ++j) sum = sum + jitlib::get_element(rows->element(i), fInteger(j));
    return sum;
}

const fArrayString* suffixes( const fArrayString* a, fInteger n )
{
    // The result is the first n elements, despite the function's name: "a", "b", "c" with n = 2
    // gives "a", "b".
    return jitlib::slicePrefix(a, n);
}

fInteger at( const fArrayInt* a, fInteger i )
{
    // A negative index counts from the end, so -1 on 5, 6, 7 gives 7. An empty array has no
    // element to wrap to and raises an error.
    return jitlib::get_element(a, i);
}

// The year of a DateTime constant.
fInteger constantYear() { return fInteger(fDateTime("2024-02-29 12:30:00").value().year()); }

// ---- the operators ----

fInteger intDiv(fInteger a, fInteger b) { return a / b; }
// The remainder takes the sign of the dividend: -7 and 2 give -1. The smallest Int with -1 gives
// 0, where the plain machine division could trap, and a zero divisor raises an error.
fInteger intRem(fInteger a, fInteger b) { return a % b; }
// A negative count shifts the other way, and a count of 64 leaves the value as it is: -8 by -1
// gives -4, and 1 by 64 gives 1. Plain C++ leaves both counts undefined.
fInteger shiftLeft(fInteger a, fInteger b) { return a << b; }
// The sign is kept, so -1 by 70 stays -1, while 1 by -3 shifts left and gives 8.
fInteger shiftRight(fInteger a, fInteger b) { return a >> b; }
// A zero divisor raises an error here instead of giving the infinity of IEEE arithmetic.
fFloat floatDiv(fFloat a, fFloat b) { return a / b; }
// The second operand is not evaluated when the first decides.
fBool guardedRatio(fInteger a, fInteger b) { return ((b)!=(fInteger(0)))&&(((a)/(b))>(fInteger(1))); }
// With b = 0 the first test decides and the result is true, where guardedRatio gives false;
// neither one divides.
fBool orElse(fInteger a, fInteger b) { return ((b)==(fInteger(0)))||(((a)/(b))>(fInteger(1))); }

// ---- one entry per jitlib overload ----

namespace {
using I = fInteger;
using F = fFloat;
using B = fBool;
using S = fString;
using S_ = const fString&;
using I_I = I (*)(I);
using F_F = F (*)(F);
using F_I = I (*)(F);
using B_I = I (*)(B);
using S_I = I (*)(S_);
using I_F = F (*)(I);
using B_F = F (*)(B);
using S_F = F (*)(S_);
using I_B = B (*)(I);
using F_B = B (*)(F);
using S_B = B (*)(S_);
using I_S = S (*)(I);
using F_S = S (*)(F);
using B_S = S (*)(B);
using S_S = S (*)(S_);
using FF_F = F (*)(F, F);
using II_I = I (*)(I, I);
using FFF_B = B (*)(F, F, F);
using III_B = B (*)(I, I, I);
using SS_S = S (*)(S_, S_);
using SS_B = B (*)(S_, S_);
using SS_I = I (*)(S_, S_);
using SSI_I = I (*)(S_, S_, I);
using SI_S = S (*)(S_, I);
using SII_S = S (*)(S_, I, I);
using SSSI_S = S (*)(S_, S_, S_, I);
using SSS_S = S (*)(S_, S_, S_);
}  // namespace

// The cast selects one overload, since the bare name of an overloaded function has no single
// address. In a shape the letters before the underscore are the parameters and the one after it
// the result, so SSI_I takes two strings and an Int and returns an Int. A shape that no overload
// matches does not compile.
#define JIT_ROW(key, fn, shape) REG_LIB_FN(key, (static_cast<shape>(&jitlib::fn)), "")

void LibraryImplementation::DeinitLibrary() {}

// The host finds entries by these exact keys. The parity test takes the built-in's name from
// between "jitlib:" and "/", and the number after it keeps overloads of one name apart. That test
// also derives its sample arguments from each entry's signature and expects 75 rows besides
// random, so adding or removing a row means changing that count.
void LibraryImplementation::InitLibrary() {
  *this << "JitRuntimeTest"
        << REG_LIB_FN("fib", _fenufn_fib, "") << REG_LIB_FN("hyp", _fenufn_hyp, "")
        << REG_LIB_FN("tag", _fenufn_tag, "") << REG_LIB_FN("always", _fenufn_always, "")
        << REG_LIB_FN("depth", depth, "") << REG_LIB_FN("constants", constants, "")
        << REG_LIB_FN("rowSums", rowSums, "") << REG_LIB_FN("suffixes", suffixes, "")
        << REG_LIB_FN("at", at, "") << REG_LIB_FN("constantYear", constantYear, "")
        << REG_LIB_FN("intDiv", intDiv, "") << REG_LIB_FN("intRem", intRem, "")
        << REG_LIB_FN("shiftLeft", shiftLeft, "") << REG_LIB_FN("shiftRight", shiftRight, "")
        << REG_LIB_FN("floatDiv", floatDiv, "") << REG_LIB_FN("guardedRatio", guardedRatio, "")
        << REG_LIB_FN("orElse", orElse, "")
        // the built-ins, keyed "jitlib:" + name + "/" + overload
        << JIT_ROW("jitlib:asInt/1", asInt, F_I) << JIT_ROW("jitlib:asInt/2", asInt, B_I)
        << JIT_ROW("jitlib:asInt/3", asInt, S_I) << JIT_ROW("jitlib:asFloat/1", asFloat, I_F)
        << JIT_ROW("jitlib:asFloat/2", asFloat, B_F) << JIT_ROW("jitlib:asFloat/3", asFloat, S_F)
        << JIT_ROW("jitlib:asBool/1", asBool, I_B) << JIT_ROW("jitlib:asBool/2", asBool, F_B)
        << JIT_ROW("jitlib:asBool/3", asBool, S_B) << JIT_ROW("jitlib:asString/1", asString, I_S)
        << JIT_ROW("jitlib:asString/2", asString, F_S) << JIT_ROW("jitlib:asString/3", asString, B_S)
        << JIT_ROW("jitlib:asString/4", asString, S_S) << JIT_ROW("jitlib:sqrt/1", sqrt, F_F)
        << JIT_ROW("jitlib:exp/1", exp, F_F) << JIT_ROW("jitlib:ln/1", ln, F_F) << JIT_ROW("jitlib:log/1", log, F_F)
        << JIT_ROW("jitlib:log2/1", log2, F_F) << JIT_ROW("jitlib:sin/1", sin, F_F)
        << JIT_ROW("jitlib:cos/1", cos, F_F) << JIT_ROW("jitlib:tan/1", tan, F_F)
        << JIT_ROW("jitlib:asin/1", asin, F_F) << JIT_ROW("jitlib:acos/1", acos, F_F)
        << JIT_ROW("jitlib:atan/1", atan, F_F) << JIT_ROW("jitlib:atan2/1", atan2, FF_F)
        << JIT_ROW("jitlib:abs/1", abs, F_F) << JIT_ROW("jitlib:abs/2", abs, I_I)
        << JIT_ROW("jitlib:sgn/1", sgn, F_F) << JIT_ROW("jitlib:sgn/2", sgn, I_I)
        << JIT_ROW("jitlib:pow/1", pow, FF_F) << JIT_ROW("jitlib:pow/2", pow, II_I)
        << JIT_ROW("jitlib:modx/1", modx, II_I) << JIT_ROW("jitlib:random/1", random, I_I)
        << JIT_ROW("jitlib:roundTo/1", roundTo, FF_F) << JIT_ROW("jitlib:between/1", between, FFF_B)
        << JIT_ROW("jitlib:between/2", between, III_B) << JIT_ROW("jitlib:subStr/1", subStr, SII_S)
        << JIT_ROW("jitlib:ifNull/1", ifNull, SS_S) << JIT_ROW("jitlib:isNull/1", isNull, S_B)
        << JIT_ROW("jitlib:strBeg/1", strBeg, SS_B) << JIT_ROW("jitlib:strCat/1", strCat, SS_S)
        << JIT_ROW("jitlib:strCountSub/1", strCountSub, SS_I)
        << JIT_ROW("jitlib:strCountSubDis/1", strCountSubDis, SS_I)
        << JIT_ROW("jitlib:strCountSubDisI/1", strCountSubDisI, SS_I)
        << JIT_ROW("jitlib:strCountSubI/1", strCountSubI, SS_I)
        << JIT_ROW("jitlib:strEncodeHtml/1", strEncodeHtml, S_S)
        << JIT_ROW("jitlib:strEncodeSql/1", strEncodeSql, S_S)
        << JIT_ROW("jitlib:strEncodeUri/1", strEncodeUri, S_S)
        << JIT_ROW("jitlib:strEncodeFenu/1", strEncodeFenu, S_S) << JIT_ROW("jitlib:strEnd/1", strEnd, SS_B)
        << JIT_ROW("jitlib:strHasSub/1", strHasSub, SS_B) << JIT_ROW("jitlib:strHasSubI/1", strHasSubI, SS_B)
        << JIT_ROW("jitlib:strLTrim/1", strLTrim, S_S) << JIT_ROW("jitlib:strLastPos/1", strLastPos, SS_I)
        << JIT_ROW("jitlib:strLastPosI/1", strLastPosI, SS_I) << JIT_ROW("jitlib:strLeft/1", strLeft, SI_S)
        << JIT_ROW("jitlib:strLowerCase/1", strLowerCase, S_S)
        << JIT_ROW("jitlib:strNextLastPos/1", strNextLastPos, SSI_I)
        << JIT_ROW("jitlib:strNextLastPosI/1", strNextLastPosI, SSI_I)
        << JIT_ROW("jitlib:strNextPos/1", strNextPos, SSI_I) << JIT_ROW("jitlib:strNextPosI/1", strNextPosI, SSI_I)
        << JIT_ROW("jitlib:strPos/1", strPos, SS_I) << JIT_ROW("jitlib:strPosI/1", strPosI, SS_I)
        << JIT_ROW("jitlib:strRTrim/1", strRTrim, S_S) << JIT_ROW("jitlib:strReplace/1", strReplace, SSSI_S)
        << JIT_ROW("jitlib:strReplaceAll/1", strReplaceAll, SSS_S)
        << JIT_ROW("jitlib:strReplaceAllI/1", strReplaceAllI, SSS_S)
        << JIT_ROW("jitlib:strReplaceI/1", strReplaceI, SSSI_S) << JIT_ROW("jitlib:strReverse/1", strReverse, S_S)
        << JIT_ROW("jitlib:strRight/1", strRight, SI_S) << JIT_ROW("jitlib:strTrim/1", strTrim, S_S)
        << JIT_ROW("jitlib:strUpperCase/1", strUpperCase, S_S)
        << JIT_ROW("jitlib:get_element/1", get_element, SI_S)
        << JIT_ROW("jitlib:sliceSegment/1", sliceSegment, SII_S)
        << JIT_ROW("jitlib:slicePrefix/1", slicePrefix, SI_S) << JIT_ROW("jitlib:sliceSuffix/1", sliceSuffix, SI_S);
}
