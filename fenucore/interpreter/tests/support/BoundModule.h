#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fenucore/interpreter/ParentContext.h"
#include "fenucore/libExternBase/LibExternBase.h"
#include "fenucore/util/DynamicLibrary.h"

namespace fenu_test {

// An extension library module loaded as the host loads one (its string
// allocator handed over) from a directory; bind() hands it the host's
// table. Tests and benchmarks call its entries directly.
class BoundModule {
 public:
  BoundModule(const std::string& name, const std::string& directory) : library_(kvu::createDynamicLibrary()) {
    if (!library_->loadFromPaths(name, {directory})) {
      std::fprintf(stderr, "cannot load %s from %s\n", name.c_str(), directory.c_str());
      std::abort();
    }
  }

  // LibraryData's record (built on the first call).
  FENU_ExternLib::LibraryDataRecord* libraryData() const {
    return symbol<FENU_ExternLib::LibraryDataRecord* (*)()>("LibraryData")();
  }
  const BoundModule& bind() const {
    symbol<void (*)(const FENU_ExternLib::ParentContext*)>("BindToParentContext")(
        FENU_Interpreter::parentContextTable());
    return *this;
  }
  // The record's entry of name; null when there is none.
  const FENU_ExternLib::ExternFunctionEntry* function(const char* name) const {
    const FENU_ExternLib::LibraryDataRecord* record = libraryData();
    for (int64_t i = 0; i < record->functionCount; ++i)
      if (std::strcmp(record->functions[i].name, name) == 0) return &record->functions[i];
    return nullptr;
  }
  // An exported symbol; aborts when there is none.
  template <class T>
  T symbol(const char* name) const {
    void* found = library_->findSymbol(name);
    if (found == nullptr) {
      std::fprintf(stderr, "no symbol %s\n", name);
      std::abort();
    }
    return reinterpret_cast<T>(found);
  }

 private:
  std::shared_ptr<kvu::DynamicLibraryImp> library_;
};

}  // namespace fenu_test
