#pragma once

// The process-wide registry of JIT modules: per program source, the modules
// built or loaded for it (one per text and command; older versions stay
// loaded, since cells and definitions made from them may still be in use),
// and a mutex held from the generation of a module's text to the end of its
// linking, so two jobs of one program start one build, not two. Made on
// first use and never destroyed, as the loaded modules' code must outlive
// every cell that calls it.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "fenucore/jit/JitFenuExternModule.h"

namespace FENU_Jit {

class JitModuleRegistry {
 public:
  struct Program {
    std::mutex mutex;
    // By base name; under mutex.
    std::map<std::string, std::unique_ptr<JitFenuExternModule>> modules;
  };

  static JitModuleRegistry& instance();

  // The entry of the source name, made on first use.
  Program& program(const std::string& sourceName);

  // Definitions that loaded modules made (they live as long as the process).
  void noteBound(const JitFenuExternModule& module);
  bool isBound(const void* definition);

 private:
  JitModuleRegistry() = default;

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Program>> programs_;
  std::set<const void*> bound_;
};

}  // namespace FENU_Jit
