#pragma once

#include <memory>

#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebService.h"
#include "hosts/isapi/IsapiInterface.h"
#include "hosts/isapi/IsapiWebRequest.h"

namespace FENU_IsapiWebService {

// What the exports do, apart from the host's start-up (IsapiExports.cpp).

// The version 8.0 and the module's name, NUL-terminated at index 255.
void fillExtensionVersion(HSE_VERSION_INFO& version);

// One request, answered before it returns: "/test.fenu/TEST" gives the
// diagnostic page, every other path goes to the web service. Whatever a
// step throws ends in a 500 "UNKNOWN FENU ISAPI DLL ERROR..." answer when
// no header went out yet; nothing leaves this function.
void handleIsapiRequest(EXTENSION_CONTROL_BLOCK& block);

// The request through the registry's service: 501 with "ERROR: Cannot find
// a service for the request." when there is none, 413 for a body over the
// service's limit (no program runs), else the web job's answer.
void processIsapiRequest(IsapiWebRequest& request);

// The plain-text diagnostic page; the service configuration section only
// when service is not null.
kvu::kvuStdString writeIsapiTestPage(IsapiWebRequest& request,
                                     const std::shared_ptr<FENU_WebService::WebService>& service);

// The raw request header with the values of Authorization and
// Proxy-Authorization (names in any case) shown as "********".
kvu::kvuStdString maskedRequestHeader(const kvu::kvuStdString& header);

// True for an address of the machine itself: 127.0.0.0/8, ::1 and
// ::ffff:127.0.0.0/104.
bool isLoopbackAddress(const kvu::kvuStdString& address);

}  // namespace FENU_IsapiWebService
