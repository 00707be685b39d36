/*
 * Hands out one entry per program source and remembers the definitions that loaded modules
 * registered. The registry's own mutex covers just these lookups; a caller locks the entry's mutex
 * itself before using its modules.
 */
#include "fenucore/jit/JitModuleRegistry.h"

namespace FENU_Jit {

JitModuleRegistry& JitModuleRegistry::instance() {
  static JitModuleRegistry* const registry = new JitModuleRegistry();
  return *registry;
}

JitModuleRegistry::Program& JitModuleRegistry::program(const std::string& sourceName) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<Program>& entry = programs_[sourceName];
  if (entry == nullptr) entry = std::make_unique<Program>();
  // Stays valid after the unlock: the map holds pointers and entries are not removed.
  return *entry;
}

void JitModuleRegistry::noteBound(const JitFenuExternModule& module) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [name, function] : module.functions())
    if (function.bound != nullptr) bound_.insert(function.bound);
}

bool JitModuleRegistry::isBound(const void* definition) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return bound_.count(definition) != 0;
}

}  // namespace FENU_Jit
