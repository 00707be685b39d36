// A test module that carries the kvu string and its allocator exports, and
// an entry point under its plain name.
#include <memory>
#include <string>

#include "fenucore/memory/HeapMemoryPool.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/Export.h"
#include "fenucore/util/kvuStdString.h"

using Body = kvu::kvuStdString::tBaseString;

extern "C" {

FENU_EXPORT void* GetDbDriver() { return nullptr; }

FENU_EXPORT kvu::kvuStdString* makeModuleString(const char* text) { return new kvu::kvuStdString(text); }

FENU_EXPORT void* moduleAllocFn() { return reinterpret_cast<void*>(Body::allocFn); }

// The module's own pool registry.
FENU_EXPORT void makeModulePool(const char* name) {
  static std::unique_ptr<ogm::HeapMemoryPool<long, 8, 0, 2048>> pool;
  pool = std::make_unique<ogm::HeapMemoryPool<long, 8, 0, 2048>>(name);
}

FENU_EXPORT bool moduleRegistryHas(const char* name) {
  bool found = false;
  ogm::MemoryPoolRegistry::instance().forEachPool(
      [&](const std::string& registered, const ogm::MemoryPool&) { found = found || registered == name; });
  return found;
}
}
