/*
 * Wrapper cells that note an evaluation and then pass it on to sub-cell 0. FrameNoteCell widens a
 * per-thread range of native frame addresses, while RecordingCell adds its id to an order list and
 * a count per id, both shared between threads and cleared by reset.
 */
#include "fenucore/evaluator/tests/support/RecordingCells.h"

#include <array>
#include <cstring>

namespace fenu_test {

using FENU_Evaluator::EvCell;

// FrameNoteCell

namespace {

constinit thread_local FrameSpread frameSpread;

[[gnu::always_inline]] inline void noteFrame(const void* frame) {
  const auto at = reinterpret_cast<uintptr_t>(frame);
  if (at < frameSpread.lowest) frameSpread.lowest = at;
  if (at > frameSpread.highest) frameSpread.highest = at;
}

}  // namespace

FrameSpread& threadFrameSpread() { return frameSpread; }

// Level 0 is the frame of this asInt call itself, noted before the sub-cell runs.
int64_t FrameNoteCell::asInt() {
  noteFrame(__builtin_frame_address(0));
  return subCell(0).asInt();
}

bool FrameNoteCell::asBool() {
  noteFrame(__builtin_frame_address(0));
  return subCell(0).asBool();
}

// RecordingCell

namespace {

std::vector<uint64_t> recordedOrder;
std::array<uint32_t, 64> evaluationCounts{};

}  // namespace

// Ids wrap at the size of the count array, 70 becoming 6, which keeps the index in note within
// range.
RecordingCell::RecordingCell(uint64_t id) {
  const uint64_t kept = id % 64;
  std::memcpy(extraData(), &kept, sizeof kept);
}

uint64_t RecordingCell::id() const {
  uint64_t value;
  std::memcpy(&value, extraData(), sizeof value);
  return value;
}

// Runs before the sub-cell is evaluated, so an outer cell's id precedes those nested in its value.
void RecordingCell::note() {
  recordedOrder.push_back(id());
  ++evaluationCounts[id()];
}

void RecordingCell::evaluate() {
  note();
  return subCell(0).evaluate();
}

void RecordingCell::evaluateTo(EvCell& out) {
  note();
  return subCell(0).evaluateTo(out);
}

EvCell* RecordingCell::evaluateToNew() {
  note();
  return subCell(0).evaluateToNew();
}

int64_t RecordingCell::asInt() {
  note();
  return subCell(0).asInt();
}

bool RecordingCell::asBool() {
  note();
  return subCell(0).asBool();
}

void RecordingCell::reset() {
  recordedOrder.clear();
  evaluationCounts.fill(0);
}

std::vector<uint64_t>& RecordingCell::order() { return recordedOrder; }

uint32_t RecordingCell::evaluationsOf(uint64_t id) { return evaluationCounts[id % 64]; }

}  // namespace fenu_test
