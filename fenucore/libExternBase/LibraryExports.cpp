// What every extension library exports, and the one registration object
// behind it. Compiled into each module as an object file: symbols taken from
// an archive would be hidden by the modules' --exclude-libs.
#include <map>
#include <memory>
#include <string>

#include "fenucore/libExternBase/LibraryImplementation.h"
#include "fenucore/util/Export.h"

namespace FENU_ExternLib {

namespace {

LibraryImplementation theRegistration;

// The field names of "_libData_", in the order of their indices.
const RecordNames& metaDataNames() {
  static const RecordNames names = [] {
    auto table = std::make_shared<std::map<kvu::kvuStdString, int16_t>>();
    int16_t index = 0;
    for (const char* name :
         {"name", "verStrFull", "verStrPublic", "verMajor", "verMinor", "verPatch", "verTweak", "build"})
      (*table)[kvu::kvuStdString(name)] = index++;
    return table;
  }();
  return names;
}

}  // namespace

LibraryImplementation& LibraryImplementation::registration() { return theRegistration; }

void libraryMetaData(EvCell* result, EvCell*) {
  const LibraryDataRecord& record = *theRegistration.getLibraryData();
  const VersionNumber& version = record.libraryVersion;
  const RecordNames& names = metaDataNames();
  const ParentContext& host = parentContext();
  host.makeRecord(result, names);
  auto field = [&](const char* name) { return recordField(result, names->at(kvu::kvuStdString(name))); };
  auto setText = [&](const char* name, const std::string& text) {
    host.makeString(field(name), text.c_str(), text.size());
  };
  setText("name", record.name != nullptr ? record.name : "");
  setText("verStrFull", version.fullText);
  setText("verStrPublic", version.publicText);
  host.makeInt(field("verMajor"), version.major);
  host.makeInt(field("verMinor"), version.minor);
  host.makeInt(field("verPatch"), version.patch);
  setText("verTweak", version.tweak);
  setText("build", std::string(record.buildConfiguration) + " " + std::to_string(8 * record.pointerSize) + "b");
}

}  // namespace FENU_ExternLib

using FENU_ExternLib::LibraryImplementation;

extern "C" {

FENU_EXPORT FENU_ExternLib::LibraryDataRecord* LibraryData() {
  return LibraryImplementation::registration().getLibraryData();
}

FENU_EXPORT void BindToParentContext(const FENU_ExternLib::ParentContext* table) {
  FENU_ExternLib::tParentContext = table;
}

FENU_EXPORT void ReleaseLibrary() { LibraryImplementation::registration().DeinitLibrary(); }

}  // extern "C"
