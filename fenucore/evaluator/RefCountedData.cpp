#include "fenucore/evaluator/RefCountedData.h"

#include "fenucore/evaluator/DeferredReleaseList.h"

namespace FENU_Evaluator {

EvRefCountedDataBase::~EvRefCountedDataBase() = default;

void deferReleaseOf(EvRefCountedDataBase* data) {
  // Always a reference of its own: a count other than 1 is no promise that
  // the other holder keeps the data alive, since it may be on another
  // thread and release at once.
  data->addReference();
  DeferredReleaseList::forThread().add(data);
}

}  // namespace FENU_Evaluator
