#include "fenucore/libExternBase/LibraryImplementation.h"

#include <cstddef>
#include <cstring>

#include "fenucore/memory/HeapMemoryPool.h"

namespace FENU_ExternLib {

const ParentContext* tParentContext = nullptr;

namespace {

struct CellBlock {
  std::byte bytes[16];
};

// This module's own pool of 16-byte blocks for the calling thread, where
// the cells that host operations handed over go back.
ogm::HeapMemoryPool<CellBlock, 16, 0, 2048>& threadCellPool() {
  thread_local ogm::HeapMemoryPool<CellBlock, 16, 0, 2048> pool("Seq./Op. Pool 1");
  return pool;
}

}  // namespace

void moveToResult(EvCell* result, EvCell* cell) noexcept {
  std::memcpy(static_cast<void*>(result), cell, 16);
  threadCellPool().free(cell);
}

LibraryImplementation::LibraryImplementation()
    : record_{400,
              nullptr,
              0,
              nullptr,
              0,
              nullptr,
              8,
              "RELEASE",
              VersionNumber(0, 6, 12, "26071"),
              VersionNumber(0, 6, 12, "26071"),
              VersionNumber(0, 6, 12, "26000")} {}

LibraryImplementation& LibraryImplementation::operator<<(const char* name) {
  record_.name = name;
  return *this;
}

LibraryImplementation& LibraryImplementation::operator<<(VersionNumber version) {
  record_.libraryVersion = std::move(version);
  return *this;
}

LibraryImplementation& LibraryImplementation::operator<<(const FunctionRegistration& function) {
  functions_.push_back(ExternFunctionEntry{function.name, function.entry, function.signature, function.help});
  return *this;
}

LibraryDataRecord* LibraryImplementation::getLibraryData() {
  std::call_once(once_, [this] {
    InitLibrary();
    functions_.push_back(ExternFunctionEntry{
        "_libData_", &libraryMetaData,
        "(  -> Record[ build: String, name:String, verStrFull : String, verMajor : Int, verMinor : Int, verPatch : "
        "Int, verStrPublic : String, verTweak : String ] )",
        "Get the library meta-data."});
    // No library here declares external types: typeCount stays 0.
    record_.functionCount = int64_t(functions_.size());
    record_.functions = functions_.data();
  });
  return &record_;
}

}  // namespace FENU_ExternLib
