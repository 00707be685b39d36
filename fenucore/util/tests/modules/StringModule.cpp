// A test module that carries the kvu string and its allocator exports, and
// an entry point under its plain name.
#include <memory>
#include <string>

#include "fenucore/memory/HeapMemoryPool.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/Export.h"
#include "fenucore/util/MessageLibrary.h"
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

// The module's own message library.
FENU_EXPORT void registerModuleMessage(int code, const char* text) {
  static kvu::MessageEntry row;
  row = {0, 0, 0, text};
  kvu::MessageLibrary::instance().registerMessages(code, &row, 1);
}
FENU_EXPORT bool moduleKnowsMessage(int code) {
  return kvu::MessageLibrary::instance().getMessage(code).str().rfind("Unknown error!", 0) != 0;
}

FENU_EXPORT bool moduleRegistryHas(const char* name) {
  bool found = false;
  ogm::MemoryPoolRegistry::instance().forEachPool(
      [&](const std::string& registered, const ogm::MemoryPool&) { found = found || registered == name; });
  return found;
}
}
