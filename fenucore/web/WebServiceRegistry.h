#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebRequest.h"
#include "fenucore/web/WebService.h"

namespace FENU_WebService {

// The process's web services by host name, shared by the hosts. A request
// for a host that no service serves yet makes the service of the www.fsvc
// in the request's application root. Services are never removed. One
// mutex guards the whole find-or-create, so first requests that arrive
// together make one service.
class WebServiceRegistry {
 public:
  // The hosts' registry: made on first use, never destroyed, so services
  // outlive every request thread. Tests make registries of their own.
  static WebServiceRegistry& instance();
  WebServiceRegistry() = default;
  WebServiceRegistry(const WebServiceRegistry&) = delete;
  WebServiceRegistry& operator=(const WebServiceRegistry&) = delete;

  // Registers a service the host made itself; each of its host names goes
  // to it unless another service has the name already.
  void addService(const std::shared_ptr<WebService>& service);
  // The service that takes the request, or null. A host name that is known
  // gives its service, a host name that is not known the registered service
  // of the request's root; either must accept the request. Only when no
  // service has that root is its www.fsvc read, and the service made from
  // it is kept only when it accepts the request: a request with a host the
  // file does not list makes nothing. A failed read is not remembered.
  std::shared_ptr<WebService> findService(WebRequest& request);
  // "Services: \n", one indented line per service name, then
  // "\nHosts: \n" and one indented "host ==> service" line per host.
  kvu::kvuStdString print() const;

 private:
  // Under mutex_.
  void add(const std::shared_ptr<WebService>& service);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<WebService>> services_;  // in the order they came
  std::map<kvu::kvuStdString, std::shared_ptr<WebService>> hosts_;
};

}  // namespace FENU_WebService
