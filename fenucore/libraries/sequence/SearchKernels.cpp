// Membership, the quantifiers, counts and index searches, and countRep.
#include <emmintrin.h>

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/IntArgumentFrame.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PlainCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;

namespace {

// pred(x), x pushed as a copy.
bool holdsFor(FENU_Evaluator::EvaluationState& state, EvCell& pred, EvCell& x) {
  state.pushCopy(x);
  state.pushFrame(1);
  const bool answer = pred.applyAsBool();
  state.popFrame();
  return answer;
}

// Whether a cell equals the value (compare gives 0), asked of the value
// (ValueAsks) or of the cell. Between two Ints or two Bools compare is the
// payloads' order, so those are read without a call.
template <bool ValueAsks>
class EqualTo {
 public:
  explicit EqualTo(EvCell& value)
      : value_(value), kind_(value.classIdentity()), payload_(value.payload()),
        byPayload_(FENU_Evaluator::PlainCells().comparesPayloads(kind_)) {}

  bool operator()(EvCell& x) const {
    if (byPayload_ && x.classIdentity() == kind_) return x.payload() == payload_;
    return (ValueAsks ? value_.compare(x) : x.compare(value_)) == 0;
  }

  // The first cell from p on that may be equal: the cells skipped are of
  // the value's class with another payload. Eight at a time: each cell's
  // 16 bytes compared with the value's class word and payload in 32-bit
  // halves, four cells' answers packed into 16 bits of a mask (four a
  // cell: class low and high half, payload low and high half).
  EvCell* skipUnequal(EvCell* p, EvCell* last) const noexcept {
    if (!byPayload_) return p;
    const __m128i value = _mm_set_epi64x(static_cast<long long>(payload_), static_cast<long long>(kind_));
    const auto same = [&value](const EvCell* cell) {
      return _mm_cmpeq_epi32(_mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(cell))), value);
    };
    const auto halves = [&same](const EvCell* four) {
      return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(same(four), same(four + 1)),
                                                                     _mm_packs_epi32(same(four + 2), same(four + 3)))));
    };
    while (last - p >= 8) {
      const uint32_t mask = halves(p) | halves(p + 4) << 16;
      if ((mask & 0x33333333u) != 0x33333333u || (mask & (mask >> 1) & 0x44444444u) != 0) break;
      p += 8;
    }
    return p;
  }

 private:
  EvCell& value_;
  uintptr_t kind_;
  uint64_t payload_;
  bool byPayload_;
};

// The first position of the range whose value meets test, else -1.
template <SequenceRange R, class Test>
int64_t firstPosition(const R& range, Test test) {
  int64_t i = 0;
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p), ++i)
    if (test(R::valueAt(p))) return i;
  return -1;
}

// The first position of a value equal to the probe, else -1; a run of
// cells skips the cells that cannot be equal in blocks.
template <SequenceRange R, bool ValueAsks>
int64_t firstEqualPosition(const R& range, const EqualTo<ValueAsks>& equal) {
  if constexpr (std::is_same_v<R, CellRun>) {
    for (EvCell* p = range.first; p != range.last; ++p) {
      p = equal.skipUnequal(p, range.last);
      if (p == range.last) break;
      if (equal(*p)) return p - range.first;
    }
    return -1;
  } else {
    return firstPosition(range, equal);
  }
}

// The positions whose value meets test, up to the limit-th (0 or less: no
// bound), appended.
template <SequenceRange R, class Test>
void positionsInto(const R& range, Test test, std::vector<int64_t>& indexes, int64_t limit) {
  int64_t i = 0, found = 0;
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p), ++i) {
    if (!test(R::valueAt(p))) continue;
    indexes.push_back(i);
    if (++found == limit) return;
  }
}

// New data of Int cells of the positions, null for none.
EvArrayCellData_Cell* intData(const std::vector<int64_t>& values) {
  if (values.empty()) return nullptr;
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(static_cast<int64_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) new (&data->element(i)) EvIntegerCell(values[i]);
  data->setElementsPlain(true);
  return data;
}

template <SequenceRange R, class Test>
EvArrayCellData_Cell* positionData(const R& range, Test test, int64_t limit) {
  std::vector<int64_t> indexes;
  indexes.reserve(20);
  positionsInto(range, test, indexes, limit);
  return intData(indexes);
}

struct CompareLess {
  bool operator()(EvCell* a, EvCell* b) const { return a->compare(*b) < 0; }
};

}  // namespace

template <SequenceRange R>
bool SequenceAlgorithms::containsRange(const R& range, EvCell& value) {
  return firstEqualPosition(range, EqualTo<true>(value)) >= 0;
}

template <SequenceRange R>
bool SequenceAlgorithms::existsRange(const R& range, EvCell& pred) {
  return findFirstWhere(range, pred, false) != range.end();
}

template <SequenceRange R>
bool SequenceAlgorithms::forallRange(const R& range, EvCell& pred) {
  return findFirstWhere(range, pred, true) == range.end();
}

template <SequenceRange R>
int64_t SequenceAlgorithms::countRange(const R& range, EvCell& pred) {
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  int64_t n = 0;
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p))
    if (holdsFor(state, pred, R::valueAt(p))) ++n;
  return n;
}

template <SequenceRange R>
int64_t SequenceAlgorithms::findFirstRange(const R& range, EvCell& pred) {
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  return firstPosition(range, [&](EvCell& x) { return holdsFor(state, pred, x); });
}

template <SequenceRange R>
int64_t SequenceAlgorithms::findFirstEqualRange(const R& range, EvCell& value) {
  return firstEqualPosition(range, EqualTo<false>(value));
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::findRange(const R& range, EvCell& pred, int64_t limit) {
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  return positionData(range, [&](EvCell& x) { return holdsFor(state, pred, x); }, limit);
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::findEqualRange(const R& range, EvCell& value, int64_t limit) {
  return positionData(range, EqualTo<false>(value), limit);
}

namespace {

// The map of countRep: the distinct values in order (each written by
// writeKey into a cell holding nothing), and their counts.
template <class Counts, class WriteKey>
EvCell* countMap(const Counts& counts, WriteKey writeKey) {
  const auto d = static_cast<int64_t>(counts.size());
  FENU_Evaluator::EvArrayFilling keys(EvArrayCellData_Cell::create(d));
  EvArrayCellData_Cell* values = EvArrayCellData_Cell::create(d);
  uint64_t j = 0;
  try {
    for (const auto& [key, count] : counts) {
      writeKey(keys.nextCell(), key);
      keys.filledOne();
      new (&values->element(j++)) EvIntegerCell(count);
    }
  } catch (...) {
    values->abandon(0);  // Int cells hold nothing to release
    throw;
  }
  return SequenceAlgorithms::mapOverBodies(keys.done(), values);
}

}  // namespace

template <SequenceRange R>
EvCell* SequenceAlgorithms::countRepRange(const R& range) {
  // Counts in 64 bits: no count wraps.
  const uintptr_t intKind = FENU_Evaluator::primitiveCellKinds().integer;
  bool allInts = true;
  for (typename R::Position p = range.begin(); allInts && p != range.end(); R::next(p))
    allInts = R::valueAt(p).classIdentity() == intKind;
  if (allInts) {
    // Int order is the order of the signed payloads, and equal Ints are
    // alike: the numbers themselves are counted.
    std::map<int64_t, int64_t> counts;
    for (typename R::Position p = range.begin(); p != range.end(); R::next(p)) ++counts[R::valueAt(p).payloadInt()];
    return countMap(counts, [](EvCell& out, int64_t key) { new (&out) EvIntegerCell(key); });
  }
  // The address of each distinct value's first occurrence, with its count.
  std::map<EvCell*, int64_t, CompareLess> counts;
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p)) {
    EvCell* x = &R::valueAt(p);
    auto at = counts.lower_bound(x);
    if (at != counts.end() && x->compare(*at->first) >= 0)
      ++at->second;
    else
      counts.emplace_hint(at, x, 1);
  }
  return countMap(counts, [](EvCell& out, EvCell* key) { EvCell::rawCopy(&out, *key)->afterCopy(); });
}

#define FENU_SEARCH_KERNELS(R)                                                                                  \
  template bool SequenceAlgorithms::containsRange<R>(const R&, EvCell&);                                        \
  template bool SequenceAlgorithms::existsRange<R>(const R&, EvCell&);                                          \
  template bool SequenceAlgorithms::forallRange<R>(const R&, EvCell&);                                          \
  template int64_t SequenceAlgorithms::countRange<R>(const R&, EvCell&);                                        \
  template int64_t SequenceAlgorithms::findFirstRange<R>(const R&, EvCell&);                                    \
  template int64_t SequenceAlgorithms::findFirstEqualRange<R>(const R&, EvCell&);                               \
  template EvArrayCellData_Cell* SequenceAlgorithms::findRange<R>(const R&, EvCell&, int64_t);                  \
  template EvArrayCellData_Cell* SequenceAlgorithms::findEqualRange<R>(const R&, EvCell&, int64_t);             \
  template EvCell* SequenceAlgorithms::countRepRange<R>(const R&);
FENU_SEARCH_KERNELS(CellRun)
FENU_SEARCH_KERNELS(CursorRange)
#undef FENU_SEARCH_KERNELS

namespace {

// The first position of the Int value among an Int array's numbers (-1
// when it is not there), or none when the array holds cells or the value is
// no Int. Between Ints either direction of compare is the numbers' order.
std::optional<int64_t> firstEqualInt(FENU_Evaluator::IEvArrayCellData& data, EvCell& value) {
  auto* ints = dynamic_cast<FENU_Evaluator::EvArrayCellData_Optimized<long long>*>(&data);
  if (ints == nullptr || value.classIdentity() != FENU_Evaluator::classIdentityOf<EvIntegerCell>(int64_t{0}))
    return std::nullopt;
  const long long* const first = ints->elements();
  const long long* const last = first + ints->count();
  const long long* const found = std::find(first, last, static_cast<long long>(value.payloadInt()));
  return found == last ? -1 : found - first;
}

}  // namespace

bool SequenceAlgorithms::arrayContains(EvCell& array, EvCell& value) {
  FENU_Evaluator::IEvArrayCellData& data = arrayDataOfValue(*array.stagedValue());
  if (const std::optional<int64_t> at = firstEqualInt(data, value)) return *at >= 0;
  ArrayCellRun cells(data);
  return containsRange(cells.run(), value);
}

int64_t SequenceAlgorithms::arrayFindFirstEqual(EvCell& array, EvCell& value) {
  FENU_Evaluator::IEvArrayCellData& data = arrayDataOfValue(*array.stagedValue());
  if (const std::optional<int64_t> at = firstEqualInt(data, value)) return *at;
  ArrayCellRun cells(data);
  return findFirstEqualRange(cells.run(), value);
}

bool SequenceAlgorithms::listContains(EvCell& list, EvCell& value) {
  return withElements(listOfValue(list), [&](const auto& range) { return containsRange(range, value); });
}

EvCell* SequenceAlgorithms::arrayFind(EvCell& array, EvCell& pred, int64_t limit) {
  ArrayCellRun cells(array);
  return arrayOverBody(findRange(cells.run(), pred, limit));
}

EvCell* SequenceAlgorithms::listFind(EvCell& list, EvCell& pred, int64_t limit) {
  return listOverArrayBody(
      withElements(listOfValue(list), [&](const auto& range) { return findRange(range, pred, limit); }));
}

EvCell* SequenceAlgorithms::arrayFindEqual(EvCell& array, EvCell& value, int64_t limit) {
  ArrayCellRun cells(array);
  return arrayOverBody(findEqualRange(cells.run(), value, limit));
}

EvCell* SequenceAlgorithms::listFindEqual(EvCell& list, EvCell& value, int64_t limit) {
  return listOverArrayBody(
      withElements(listOfValue(list), [&](const auto& range) { return findEqualRange(range, value, limit); }));
}

}  // namespace FENU_Libraries
