/*
 * Maps Fenu type texts, operator names and built-in function names to the C++ text that generated
 * sources use. All kinds of name share one table, and a lookup falls back to the given name when
 * there is no row. A caller that must tell a mapped name from an unmapped one needs the overload
 * with the flag.
 */
#include "fenucore/jit/AegCppNames.h"

namespace FENU_Jit {

const std::map<kvu::kvuStdString, kvu::kvuStdString>& aegCppNames() {
  // A function-local static is initialized once even when several threads arrive together; later
  // calls only read it, so no lock is needed.
  static const std::map<kvu::kvuStdString, kvu::kvuStdString> table = [] {
    // Value types map to plain names and array types to const pointers. Arrays are listed up to
    // three levels deep; a fourth level, as in "Array[Array[Array[Array[Int]]]]", has no row and
    // comes back unchanged.
    std::map<kvu::kvuStdString, kvu::kvuStdString> rows = {
        {"Int", "fInteger"},
        {"Bool", "fBool"},
        {"Float", "fFloat"},
        {"String", "fString"},
        {"Array[Int]", "const fArrayInt*"},
        {"Array[Array[Int]]", "const fArrayInt2*"},
        {"Array[Array[Array[Int]]]", "const fArrayInt3*"},
        {"Array[Float]", "const fArrayFloat*"},
        {"Array[Array[Float]]", "const fArrayFloat2*"},
        {"Array[Array[Array[Float]]]", "const fArrayFloat3*"},
        {"Array[Bool]", "const fArrayBool*"},
        {"Array[Array[Bool]]", "const fArrayBool2*"},
        {"Array[Array[Array[Bool]]]", "const fArrayBool3*"},
        {"Array[String]", "const fArrayString*"},
        {"Array[Array[String]]", "const fArrayString2*"},
        {"Array[Array[Array[String]]]", "const fArrayString3*"},
        {"__operator_un_post_$", "jitlib::asString"},
        {"__operator_bin_%%", "jitlib::modx"},
        {"__operator_bin_**", "jitlib::pow"},
        {"__get_element__", "jitlib::get_element"},
        {"__slice_segment__", "jitlib::sliceSegment"},
        {"__slice_prefix__", "jitlib::slicePrefix"},
        {"__slice_suffix__", "jitlib::sliceSuffix"},
    };
    // The built-ins whose jitlib function has their own name.
    for (const char* name :
         {"asInt",          "asFloat",        "asBool",         "asString",        "sqrt",          "exp",
          "ln",             "log",            "log2",           "sin",             "cos",           "tan",
          "asin",           "acos",           "atan",           "atan2",           "abs",           "sgn",
          "pow",            "random",         "roundTo",        "between",         "subStr",        "ifNull",
          "isNull",         "strBeg",         "strCat",         "strCountSub",     "strCountSubDis", "strCountSubDisI",
          "strCountSubI",   "strEncodeHtml",  "strEncodeSql",   "strEncodeUri",    "strEncodeFenu", "strEnd",
          "strHasSub",      "strHasSubI",     "strLTrim",       "strLastPos",      "strLastPosI",   "strLeft",
          "strLowerCase",   "strNextLastPos", "strNextLastPosI", "strNextPos",     "strNextPosI",   "strPos",
          "strPosI",        "strRTrim",       "strReplace",     "strReplaceAll",   "strReplaceAllI", "strReplaceI",
          "strReverse",     "strRight",       "strTrim",        "strUpperCase"})
      rows.emplace(name, kvu::kvuStdString("jitlib::") + name);
    // The loop above uses emplace, which keeps an existing row: a name listed in both places would
    // keep its explicit mapping.
    return rows;
  }();
  return table;
}

// "sqrt" gives "jitlib::sqrt" with found set; "foo" gives "foo" with found false. The flag is
// written in both cases, so its value before the call does not matter.
kvu::kvuStdString aegCppName(const kvu::kvuStdString& name, bool& found) {
  const auto& table = aegCppNames();
  const auto row = table.find(name);
  found = row != table.end();
  return found ? row->second : name;
}

kvu::kvuStdString aegCppName(const kvu::kvuStdString& name) {
  bool found = false;
  // The flag is dropped here, so an unmapped name looks the same as one that maps to itself.
  return aegCppName(name, found);
}

}  // namespace FENU_Jit
