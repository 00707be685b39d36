#include "fenucore/libExternBase/LibraryImplementation.h"

#include <cstddef>
#include <cstring>

namespace FENU_ExternLib {

const ParentContext* tParentContext = nullptr;

// The emptied cell is given a value that owns nothing, so that the host can
// take it back into the calling thread's pool, where host operations take
// their cells from.
void moveToResult(EvCell* result, EvCell* cell) noexcept {
  std::memcpy(static_cast<void*>(result), cell, 16);
  const ParentContext& host = parentContext();
  host.makeBool(cell, 0);
  host.releaseValue(cell);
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
