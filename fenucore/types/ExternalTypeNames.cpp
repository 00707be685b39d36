#include "fenucore/types/ExternalTypeNames.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace FENU_DataTypes {

namespace {

constexpr std::size_t kMaxExternalTypes = 0x10000;

struct ExternalTypeList {
  std::mutex mutex;
  std::vector<kvu::kvuStdString> names;

  // Under the mutex: the code of the name, 0 when it is not there.
  int find(const char* name) const {
    if (name == nullptr) return 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (std::strcmp(names[i].c_str(), name) == 0) return tcExternal + static_cast<int>(i);
    }
    return 0;
  }
};

ExternalTypeList& externalTypes() {
  static ExternalTypeList list;
  return list;
}

}  // namespace

int RegisterExternalTypeName(const char* name) {
  ExternalTypeList& list = externalTypes();
  std::lock_guard lock(list.mutex);
  if (int code = list.find(name)) return code;
  if (list.names.size() >= kMaxExternalTypes) return 0;
  list.names.emplace_back(name);
  return tcExternal + static_cast<int>(list.names.size() - 1);
}

int FindExternalTypeName(const char* name) {
  ExternalTypeList& list = externalTypes();
  std::lock_guard lock(list.mutex);
  return list.find(name);
}

kvu::kvuStdString ExternalTypeName(cTypeCode code) {
  ExternalTypeList& list = externalTypes();
  std::lock_guard lock(list.mutex);
  if (code < tcExternal || static_cast<std::size_t>(code - tcExternal) >= list.names.size()) return {};
  return list.names[code - tcExternal];
}

}  // namespace FENU_DataTypes
