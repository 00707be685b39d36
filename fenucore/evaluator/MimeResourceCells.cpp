/*
 * Builds and frees the shared data of MIME resource values and renders such values as text. The
 * shorter create overloads end in the four-argument one, whose three-cell block releaseToPool
 * later gives back. Display text and preview come from the content alone, so type, file name and
 * inline flag do not show in them.
 */
#include "fenucore/evaluator/MimeResourceCells.h"

#include <new>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"

namespace FENU_Evaluator {

using kvu::kvuStdString;

EvMimeResourceCellData* EvMimeResourceCellData::create(const kvuStdString& type, const kvuStdString& content) {
  return create(type, content, kvuStdString(), true);
}

EvMimeResourceCellData* EvMimeResourceCellData::create(const kvuStdString& type, const kvuStdString& content,
                                                       const kvuStdString& fileName) {
  return create(type, content, fileName, true);
}

EvMimeResourceCellData* EvMimeResourceCellData::create(const kvuStdString& type, const kvuStdString& content,
                                                       const kvuStdString& fileName, bool isInline) {
  void* block = allocateCells<3>();
  try {
    // Copying the texts can throw. The block holds no object then, so it goes back without a
    // destructor call.
    return new (block) EvMimeResourceCellData(type, content, fileName, isInline);
  } catch (...) {
    freeCells<3>(block);
    throw;
  }
}

void EvMimeResourceCellData::releaseToPool() {
  // The destructor has to run before the block is freed, because the pool may hand the memory out
  // again.
  this->~EvMimeResourceCellData();
  freeCells<3>(this);
}

void EvMimeResourceCell::toText(kvuStdString& out, bool quoted) {
  const kvuStdString& content = data()->content;
  out = quoted ? quotedLiteral(content, '\'') : content;
}

void EvMimeResourceCell::toShortText(kvuStdString& out, bool quoted) {
  out = EvStringCell::shortText(data()->content, quoted);
}

void EvMimeResourceCell::toSourceText(kvuStdString& out, uint16_t) { out = "[MimeResource]"; }

const EvMimeResourceCellData* mimeResourceOf(EvCell& value) {
  auto* cell = dynamic_cast<EvMimeResourceCell*>(value.stagedValue());
  return cell != nullptr ? cell->data() : nullptr;
}

}  // namespace FENU_Evaluator
