// The three exports of isapiFenu.so, its only visible symbols. Each one
// starts the host first (once per process), so the server may call them in
// any order, and none lets an exception out.
#include "fenucore/libraries/HostStartup.h"
#include "fenucore/util/Export.h"
#include "hosts/isapi/IsapiExtension.h"
#include "hosts/isapi/IsapiInterface.h"

extern "C" {

FENU_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  if (version == nullptr) return FALSE;
  try {
    FENU_Libraries::initHost(FENU_Libraries::HostKind::Isapi);
    FENU_IsapiWebService::fillExtensionVersion(*version);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

FENU_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* block) {
  if (block == nullptr) return HSE_STATUS_SUCCESS;
  try {
    FENU_Libraries::initHost(FENU_Libraries::HostKind::Isapi);
  } catch (...) {
    // Without its libraries the web service still answers every request
    // with its error text.
  }
  FENU_IsapiWebService::handleIsapiRequest(*block);
  return HSE_STATUS_SUCCESS;
}

// Services live until the module is unloaded; nothing to release.
FENU_EXPORT BOOL TerminateExtension(DWORD) { return TRUE; }

}  // extern "C"
