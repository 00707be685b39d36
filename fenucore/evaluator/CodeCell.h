#pragma once

#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// A cell that only carries a text and cannot be evaluated: a typed query
// row's column whose type is neither a prime type nor DateTime. Its block
// (one cell of the thread's 16-byte pool) holds the text, then a word left
// empty.
class EvCodeCell final : public EvClosureCell<0, 16> {
 public:
  explicit EvCodeCell(kvu::kvuStdString text);

  const kvu::kvuStdString& text() const noexcept;

  // kvu::Exception 9 / 23.
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // The text goes back, then the block.
  void destroy(bool freeObject) override;
  void release() override;
  // Graph-only: std::runtime_error "Not sure if we should ever be here...".
  void afterCopy() override;
  // The text; the source text is the text as a literal in single quotes.
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

 private:
  void freeBlock() noexcept;
};

static_assert(sizeof(EvCodeCell) == 16);

}  // namespace FENU_Evaluator
