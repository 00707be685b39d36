#pragma once

#include <memory>
#include <vector>

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Evaluator {

// The built-in libraries of one service and the catalog merged from them.
// Filled while the service is built, read by every thread of the service
// afterwards without a lock, emptied when the service ends.
class ServiceLibraries {
 public:
  ServiceLibraries();
  // clear, then the catalog and the vector.
  ~ServiceLibraries();
  ServiceLibraries(const ServiceLibraries&) = delete;
  ServiceLibraries& operator=(const ServiceLibraries&) = delete;

  // For each creator in order: runs it, keeps the library and merges it
  // into the catalog before the next one runs. An exception from a creator
  // passes on; the libraries made before it stay.
  void registerLibraries(const std::vector<LibraryCreator>& creators);

  // True and the result type of the built-in cell's registered function
  // type in out; false and out untouched when its class is not registered.
  bool getFunctionDataType(const EvCell& cell, FENU_DataTypes::DataType& out) const;

  // The listing of every library into out, which is returned: the title,
  // then each library's functions that the filter selects (all of a library
  // whose name contains it, case aside), compact or full (with the internal
  // names and every help text), with or without ANSI colours.
  kvu::kvuStdString& writeDocumentation(kvu::kvuStdString& out, const kvu::kvuStdString& filter, bool full,
                                        bool colour) const;

  // First the catalog (no prototype released), then each library in order
  // (each releasing its prototypes), then the vector.
  void clear();
  // Hands the record over to the process instead of destroying it: it stays
  // reachable, and unchanged, until the process exits. For a service that
  // ends with its process, whose memory the system takes back at once:
  // releasing every prototype and freeing the maps cost a third of what
  // building them did.
  static void keepUntilExit(std::unique_ptr<ServiceLibraries> libraries) noexcept;

  const std::vector<std::unique_ptr<LowLevelLibrary>>& libraries() const noexcept { return libraries_; }
  const UnifiedLibrary& catalog() const noexcept { return catalog_; }

 private:
  std::vector<std::unique_ptr<LowLevelLibrary>> libraries_;
  UnifiedLibrary catalog_;
  // The record kept before this one (keepUntilExit).
  ServiceLibraries* keptBefore_ = nullptr;
};

// The current thread's catalog: that of the service of the thread's current
// evaluation state. Null without a state or a service.
const ServiceLibraries* currentServiceLibraries() noexcept;
const UnifiedLibrary* currentFunctionCatalog() noexcept;

// The declared type of name in the current catalog; null when the name is
// not declared or there is no current catalog.
const FENU_DataTypes::DataType* lookupLibraryFunctionType(const kvu::kvuStdString& name);

}  // namespace FENU_Evaluator
