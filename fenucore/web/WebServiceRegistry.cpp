/*
 * Finds the web service for a request, or makes it from the service file in the request's
 * application root. A lookup goes by host name first, then by root directory, and reads the file
 * only when both find nothing. The list holds the services in order of registration and the map
 * leads from host names to them; both change together under one mutex.
 */
#include "fenucore/web/WebServiceRegistry.h"

#include <string>
#include <utility>

#include "fenucore/util/Log.h"
#include "fenucore/web/WebServiceConfiguration.h"

namespace FENU_WebService {

namespace {

using kvu::kvuStdString;

// The www.fsvc in the application root, whether or not the root ends in
// '/'.
kvuStdString serviceFilePath(const kvuStdString& applicationRoot) {
  kvuStdString path = applicationRoot;
  if (path.empty() || path.view().back() != '/') path.appendChar('/');
  path += "www.fsvc";
  return path;
}

}  // namespace

WebServiceRegistry& WebServiceRegistry::instance() {
  static WebServiceRegistry* const registry = new WebServiceRegistry();
  return *registry;
}

void WebServiceRegistry::addService(const std::shared_ptr<WebService>& service) {
  // The lock is taken here and not in add, because findService calls add while it already holds
  // this non-recursive mutex.
  const std::lock_guard<std::mutex> lock(mutex_);
  add(service);
}

void WebServiceRegistry::add(const std::shared_ptr<WebService>& service) {
  services_.push_back(service);
  // try_emplace leaves an existing entry alone, so the first service with a host name keeps it.
  // The later one is still in the list and can be found by its root.
  for (const kvuStdString& host : service->webConfiguration().hosts) hosts_.try_emplace(host, service);
}

std::shared_ptr<WebService> WebServiceRegistry::findService(WebRequest& request) {
  const kvuStdString host = request.host();
  const kvuStdString root = request.applicationRootPath();
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto decide = [&](const std::shared_ptr<WebService>& service) {
    return WebService::accepts(service->webConfiguration(), host, root) ? service : nullptr;
  };
  // A known host settles the matter: if its service refuses the request, the result is null and no
  // root is compared.
  if (const auto known = hosts_.find(host); known != hosts_.end()) return decide(known->second);
  for (const std::shared_ptr<WebService>& service : services_)
    if (sameDirectory(service->configuration().rootPath, root)) return decide(service);
  if (root.isNull()) return nullptr;

  auto configuration = std::make_unique<WebServiceConfiguration>();
  if (!configuration->readServiceFile(serviceFilePath(root))) return nullptr;
  // This test comes before the service is created and added, so a refused request leaves the
  // registry unchanged.
  if (!WebService::accepts(*configuration, host, root)) return nullptr;
  if (!configuration->logPath.empty()) kvu::Logger::instance().setBaseDirectory(configuration->logPath);
  std::shared_ptr<WebService> service = WebService::create(configuration.release());
  add(service);
  return service;
}

// A NULL text shows as "Null" (kvuStdString's +=).
kvuStdString WebServiceRegistry::print() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  kvuStdString text("Services: \n");
  for (const std::shared_ptr<WebService>& service : services_) {
    text += "    ";
    text += service->configuration().name;
    text += "\n";
  }
  text += "\nHosts: \n";
  for (const auto& [host, service] : hosts_) {
    text += "    ";
    text += host;
    text += " ==> ";
    text += service->configuration().name;
    text += "\n";
  }
  return text;
}

}  // namespace FENU_WebService
