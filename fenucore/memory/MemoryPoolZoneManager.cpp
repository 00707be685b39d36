#include "fenucore/memory/MemoryPoolZoneManager.h"

namespace ogm {

// Runs last: the derived manager has already released its zones under its
// lock; whatever is still listed goes here.
MemoryPoolZoneManager::~MemoryPoolZoneManager() {
  for (MemoryPoolZone* zone : zones_) {
    if (zone == nullptr) continue;
    delete[] zone->memory;
    delete zone;
  }
  std::vector<MemoryPoolZone*>().swap(zones_);
  std::vector<void*>().swap(freeChains_);
}

}  // namespace ogm
