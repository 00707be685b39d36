#include "extlibs/edlib/EditDistance.h"

#include <edlib.h>

#include <climits>
#include <optional>
#include <stdexcept>

namespace FENU_ExternLib::Edlib {

namespace {

// An Edlib result, freed with its holder.
class AlignResult {
 public:
  explicit AlignResult(const EdlibAlignResult& result) noexcept : result_(result) {}
  ~AlignResult() { edlibFreeAlignResult(result_); }
  AlignResult(const AlignResult&) = delete;
  AlignResult& operator=(const AlignResult&) = delete;

  const EdlibAlignResult* operator->() const noexcept { return &result_; }

 private:
  EdlibAlignResult result_;
};

int lengthOf(std::string_view s) {
  if (s.size() > size_t(INT_MAX)) throw std::length_error("Edlib cannot align a string of 2 GiB or more!");
  return int(s.size());
}

AlignResult align(std::string_view first, std::string_view second, EdlibAlignTask task) {
  const int firstLength = lengthOf(first), secondLength = lengthOf(second);
  return AlignResult(edlibAlign(first.data(), firstLength, second.data(), secondLength,
                                edlibNewAlignConfig(-1, EDLIB_MODE_NW, task, nullptr, 0)));
}

// The operations of an optimal alignment (EDLIB_EDOP_*), none when Edlib
// fails. Edlib gives no path when a string is empty: the alignment is then
// all deletions (the first empty) or all insertions (the second empty).
std::optional<std::string> operations(std::string_view first, std::string_view second) {
  if (first.empty()) return std::string(second.size(), char(EDLIB_EDOP_DELETE));
  if (second.empty()) return std::string(first.size(), char(EDLIB_EDOP_INSERT));
  const AlignResult result = align(first, second, EDLIB_TASK_PATH);
  if (result->status != EDLIB_STATUS_OK) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(result->alignment), size_t(result->alignmentLength));
}

}  // namespace

int64_t distance(std::string_view first, std::string_view second) {
  const AlignResult result = align(first, second, EDLIB_TASK_DISTANCE);
  return result->status == EDLIB_STATUS_OK ? result->editDistance : -1;
}

std::string alignment(std::string_view first, std::string_view second) {
  std::optional<std::string> ops = operations(first, second);
  if (!ops) return std::string();
  for (char& op : *ops) op = "|+-*"[uint8_t(op) & 3];
  return std::move(*ops);
}

std::string modifications(std::string_view first, std::string_view second) {
  std::string text(second.size() + 1, '.');
  const std::optional<std::string> ops = operations(first, second);
  if (!ops) return text;
  // Every operation but an insertion consumes a byte of the second string,
  // so the write position stays below the number of operations.
  text.resize(ops->size(), '\0');
  size_t at = 0;
  for (const char op : *ops) {
    switch (op) {
      case EDLIB_EDOP_MATCH:
        ++at;
        break;
      case EDLIB_EDOP_INSERT:
        text[at] = 'I';
        break;
      case EDLIB_EDOP_DELETE:
        text[at++] = 'D';
        break;
      default:
        text[at++] = '*';
        break;
    }
  }
  text.resize(at);
  return text;
}

std::string modificationsLst(std::string_view first, std::string_view second) {
  const std::optional<std::string> ops = operations(first, second);
  std::string list;
  if (!ops) return list;
  int64_t at = 0, listed = -1;
  for (const char op : *ops) {
    if (op != EDLIB_EDOP_MATCH && at != listed) {
      if (listed >= 0) list += ',';
      list += std::to_string(at);
      listed = at;
    }
    if (op != EDLIB_EDOP_INSERT) ++at;
  }
  return list;
}

}  // namespace FENU_ExternLib::Edlib
