// libfGseq ("Gseq"): findTandemRepeats, an array of one record per repeat.
#include <map>
#include <memory>

#include "extlibs/gseq/TandemRepeats.h"
#include "fenucore/libExternBase/LibraryImplementation.h"

namespace {

using namespace FENU_ExternLib;
using Gseq::TandemRepeat;

// The field names of a repeat's record, in the order of their indices.
enum Field : int { kCount, kPos, kSeq, kSingleLen };

// Builds the table on the first call and keeps it for the life of the process, so all records
// refer to the same names.
const RecordNames& repeatNames() {
  static const RecordNames names = [] {
    auto table = std::make_shared<std::map<kvu::kvuStdString, int16_t>>();
    (*table)["count"] = kCount;
    (*table)["pos"] = kPos;
    (*table)["seq"] = kSeq;
    (*table)["singleLen"] = kSingleLen;
    return table;
  }();
  return names;
}

// The search finishes before any host value is made, so an argument it rejects, such as a minCount
// of 0, throws with no array begun. For "xababab" with minCount 2, minLen 1 and no limits the
// result is one record: count 3, pos 1, seq "ab", singleLen 2.
ArrayOf<TandemRepeat> findTandemRepeats(std::string_view s, int64_t minCount, int64_t minLen, int64_t maxLen,
                                        int64_t minTotalLen) {
  // The qualifier is needed: the bare name would mean this function itself.
  const std::vector<TandemRepeat> repeats = Gseq::findTandemRepeats(s, minCount, minLen, maxLen, minTotalLen);
  const ParentContext& host = parentContext();
  EvCell* array = host.makeArray(repeats.size());
  auto* elements = static_cast<std::byte*>(host.arrayElements(array, nullptr, nullptr));
  for (size_t k = 0; k < repeats.size(); ++k) {
    const TandemRepeat& repeat = repeats[k];
    // Cells lie 16 bytes apart, so element 3 starts at byte 48. The record is built in place
    // there.
    auto* record = reinterpret_cast<EvCell*>(elements + 16 * k);
    // Comes before the recordField calls, which need a record to point into.
    host.makeRecord(record, repeatNames());
    host.makeInt(recordField(record, kCount), int64_t(repeat.count));
    host.makeInt(recordField(record, kPos), int64_t(repeat.pos));
    // The unit has at least minLen >= 1 bytes, so the length passed is never 0.
    host.makeString(recordField(record, kSeq), repeat.seq.c_str(), repeat.seq.size());
    host.makeInt(recordField(record, kSingleLen), int64_t(repeat.singleLen));
  }
  return {array};
}

}  // namespace

void LibraryImplementation::DeinitLibrary() {}

// The signature is written out by hand, so a change to the parameters or to Field must be repeated
// in it.
void LibraryImplementation::InitLibrary() {
  *this << "Gseq"
        << REG_LIB_FN_T(
               "findTandemRepeats", findTandemRepeats,
               "( String * Int * Int * Int * Int -> Array[Record[count:Int, pos:Int, seq: String, singleLen:Int]])",
               "Find tandem repeats in the given string `s`:\n"
               "  findTandemRepeats(s,minCount,minLen,maxLen,minTotalLen) \n"
               "with at least `minC` repeats of the base string,\n"
               "which is from `minL` to `maxL` characters long,\n"
               "and total length is at least `minTotalLen`,\n"
               "where maxL=0 or minTotalLen=0 mean no limit is used.");
}
