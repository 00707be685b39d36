#include "fenucore/types/ExternalTypeNames.h"

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace FENU_DataTypes {

namespace {

constexpr std::size_t kMaxExternalTypes = 0x10000;

// Looks names up by std::string_view without making a std::string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

struct ExternalTypeList {
  std::mutex mutex;
  std::vector<kvu::kvuStdString> names;  // by code - tcExternal
  // The code of the first entry of each name: the name's code, since a
  // later entry of the same name is only ever appended for a null name.
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> codes;

  // Under the mutex: the code of the name, 0 when it is not there.
  int find(const char* name) const {
    if (name == nullptr) return 0;
    auto it = codes.find(std::string_view(name));
    return it != codes.end() ? it->second : 0;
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
  const int code = tcExternal + static_cast<int>(list.names.size());
  list.names.emplace_back(name);
  list.codes.emplace(list.names.back().str(), code);
  return code;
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
