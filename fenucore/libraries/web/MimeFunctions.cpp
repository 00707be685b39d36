#include "fenucore/libraries/web/MimeFunctions.h"

#include <new>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/MimeResourceCells.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvMimeResourceCellData;
using kvu::kvuStdString;

namespace {

// The argument's resource, held while the scope lives. A value that is no
// resource (which the type checker lets through only by a fault) is the
// evaluator's invalid-value error.
class ResourceArgument {
 public:
  explicit ResourceArgument(EvCell& argument)
      : cell_(ogm::withStackSpace([&] { return argument.evaluateToNew(); })),
        data_(FENU_Evaluator::mimeResourceOf(*cell_)) {
    if (data_ == nullptr) throw FENU_Evaluator::EvException(8, 15);
  }

  const EvMimeResourceCellData& operator*() const noexcept { return *data_; }
  const EvMimeResourceCellData* operator->() const noexcept { return data_; }

 private:
  TakenCell cell_;
  const EvMimeResourceCellData* data_;
};

// A new value over new data (no reference yet), which it then holds alone;
// the data ends when the value cannot be made.
EvCell* newResourceValue(EvMimeResourceCellData* data) {
  try {
    return FENU_Evaluator::newFilledValue([data](EvCell& out) { new (&out) FENU_Evaluator::EvMimeResourceCell(data); });
  } catch (...) {
    data->releaseToPool();
    throw;
  }
}

EvCell* withFileName(EvCell* a, bool isInline) {
  const ResourceArgument resource(a[0]);
  const kvuStdString name = argumentText(a[1]);
  return newResourceValue(EvMimeResourceCellData::create(resource->type, resource->content, name, isInline));
}

}  // namespace

EvCell* sopMimeResource::compute(EvCell* a) {
  const kvuStdString type = argumentText(a[0]);
  const kvuStdString content = argumentText(a[1]);
  return newResourceValue(EvMimeResourceCellData::create(type, content));
}

EvCell* sopMimeSetFilename::compute(EvCell* a) { return withFileName(a, true); }
EvCell* sopMimeSetAttachment::compute(EvCell* a) { return withFileName(a, false); }

void sopMimeType::compute(EvCell* a, kvuStdString& out) { out = ResourceArgument(a[0])->type; }
void sopMimeContent::compute(EvCell* a, kvuStdString& out) { out = ResourceArgument(a[0])->content; }
void sopMimeFilename::compute(EvCell* a, kvuStdString& out) { out = ResourceArgument(a[0])->fileName; }

}  // namespace FENU_Libraries
