/*
 * Keeps an external library's object in a two-cell pool record and reaches it through the optional
 * callbacks of its type, for release and for text.
 */
#include "fenucore/evaluator/ExternalObjectCells.h"

#include <new>

#include "fenucore/evaluator/EvCellMemoryPool.h"

namespace FENU_Evaluator {

EvExternalObjectData* EvExternalObjectData::create(void* object, const FENU_ExternLib::ExternalObjectType* type) {
  return new (allocateCells<2>()) EvExternalObjectData(object, type);
}

EvExternalObjectData::~EvExternalObjectData() {
  if (type_ != nullptr && type_->release != nullptr) type_->release(object_);
}

// The memory came from allocateCells<2> by placement new, so the destructor is called by hand and
// the same cell count given back.
void EvExternalObjectData::releaseToPool() {
  this->~EvExternalObjectData();
  freeCells<2>(this);
}

// A missing type, callback or body gives an empty string.
kvu::kvuStdString EvExternalObjectData::text() const {
  kvu::kvuStdString result;
  if (type_ != nullptr && type_->text != nullptr) {
    // The body comes from the shared string allocator: the value takes it
    // over and deletes it.
    if (kvu::kvuStdString::tBaseString* body = type_->text(object_)) result.adoptBody(body);
  }
  return result;
}

void EvExternalObjectCell::toText(kvu::kvuStdString& out, bool) { out = data()->text(); }

void EvExternalObjectCell::toShortText(kvu::kvuStdString& out, bool) { out = data()->text(); }

// Fixed text: the library is not called.
void EvExternalObjectCell::toSourceText(kvu::kvuStdString& out, uint16_t) { out = "[Ext.Object]"; }

}  // namespace FENU_Evaluator
