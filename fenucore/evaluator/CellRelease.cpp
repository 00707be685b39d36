// The release of the cells a holder owns, in bounded native stack.

#include <cstdlib>
#include <new>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/PlainCells.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/util/StringBodies.h"

namespace FENU_Evaluator {

namespace {

// Nested releases run directly up to this depth: a few frames per level,
// well inside any thread's stack, sanitizers included.
constexpr uint32_t kDirectReleaseDepth = 128;

struct CellImage {
  alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
};

// The calling thread's releases in progress: how deep they nest now, and
// the cells moved aside to be released by the outermost one. Plain data
// without a destructor, so that releases during the thread's exit still
// find it; the list's memory lives only while cells wait in it.
struct ReleaseWork {
  uint32_t depth;
  uint32_t count;
  uint32_t capacity;
  CellImage* items;
};

constinit thread_local ReleaseWork tlsReleaseWork{};

// Moves the cells into the work list, last first, so that they come out
// first to last. False (nothing moved) when the list cannot grow.
bool deferCells(ReleaseWork& work, EvCell* cells, std::size_t count) noexcept {
  if (count > UINT32_MAX - work.count) return false;
  if (work.count + count > work.capacity) {
    std::size_t capacity = work.capacity < 64 ? 64 : 2 * std::size_t{work.capacity};
    while (capacity < work.count + count) capacity *= 2;
    if (capacity > UINT32_MAX) return false;
    void* grown = std::realloc(work.items, capacity * sizeof(CellImage));
    if (grown == nullptr) return false;
    work.items = static_cast<CellImage*>(grown);
    work.capacity = static_cast<uint32_t>(capacity);
  }
  for (std::size_t i = count; i-- > 0;) EvCell::rawCopy(&work.items[work.count++], cells[i]);
  return true;
}

// Releases what waits in the list, one cell at a time at depth 1, so that
// each cell's own sub-cells nest again up to the direct depth before they
// are moved aside in turn.
[[gnu::noinline]] void workOffReleases(ReleaseWork& work) noexcept {
  while (work.count > 0) {
    CellImage image = work.items[--work.count];
    work.depth = 1;
    std::launder(reinterpret_cast<EvCell*>(image.bytes))->release();
  }
  work.depth = 0;
  std::free(work.items);
  work.items = nullptr;
  work.capacity = 0;
}

// Releases the String cells from cells on, up to the first cell of another
// kind, and returns how many there were (cells[0] and cells[1] are two). Their bodies go
// back to the string allocator a batch at a time. Out of line, so that the
// batch is not kept in the frames of nested releases.
[[gnu::noinline]] std::size_t releaseTexts(EvCell* cells, std::size_t count, uintptr_t text) noexcept {
  constexpr std::size_t kBatch = 32;
  void* bodies[kBatch];
  std::size_t held = 0;
  std::size_t i = 0;
  for (; i < count && cells[i].classIdentity() == text; ++i) {
    auto* body = cells[i].payloadPointer<EvStringCell::Body>();
    if (body == nullptr) continue;
    if (!kvu::isPlainStringBody(*body)) {
      static_cast<EvStringCell&>(cells[i]).EvStringCell::release();
      continue;
    }
    body->EvStringCell::Body::~Body();
    bodies[held++] = body;
    if (held == kBatch) {
      kvu::freeStringBodies(bodies, held);
      held = 0;
    }
  }
  kvu::freeStringBodies(bodies, held);
  return i;
}

}  // namespace

void releaseSubCells(EvCell* cells, std::size_t count) noexcept {
  ReleaseWork& work = tlsReleaseWork;
  // Deep, or low on stack: a move of the 16 bytes hands each cell over to
  // the work list, and the holder may give its memory back at once.
  if ((work.depth >= kDirectReleaseDepth || ogm::stackLowMarkPassed()) && deferCells(work, cells, count))
      [[unlikely]] {
    if (work.depth == 0) workOffReleases(work);
    return;
  }
  ++work.depth;
  const PlainCells plain;
  // Texts, the commonest cells that own something (a list of characters or
  // words holds nothing else), are released by a direct call, and a run of
  // them (cells of an array) a run at a time.
  const uintptr_t text = primitiveCellKinds().string;
  for (std::size_t i = 0; i < count;) {
    if (cells[i].classIdentity() != text) {
      if (!plain.holds(cells[i])) cells[i].release();
      ++i;
    } else if (i + 1 < count && cells[i + 1].classIdentity() == text) {
      i += releaseTexts(cells + i, count - i, text);
    } else {
      static_cast<EvStringCell&>(cells[i]).EvStringCell::release();
      ++i;
    }
  }
  if (--work.depth == 0 && work.count != 0) [[unlikely]]
    workOffReleases(work);
}

}  // namespace FENU_Evaluator
