// The registry of web services by host name and the acceptance of a request
// by a service: which requests find a service, which make one, and which
// make nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fenucore/util/tests/ScratchDirectory.h"
#include "fenucore/web/WebService.h"
#include "fenucore/web/WebServiceConfiguration.h"
#include "fenucore/web/WebServiceRegistry.h"
#include "fenucore/web/tests/support/TestWebRequest.h"
#include "fenucore/web/tests/support/TestWebSite.h"

namespace {

using fenu_test::TestWebRequest;
using fenu_test::TestWebSite;
using FENU_WebService::WebService;
using FENU_WebService::WebServiceConfiguration;
using FENU_WebService::WebServiceRegistry;
using kvu::kvuStdString;

// A service made by a host itself, of the name, hosts and root.
std::shared_ptr<WebService> makeService(const char* name, std::initializer_list<const char*> hosts,
                                        const std::string& root) {
  auto* configuration = new WebServiceConfiguration();
  configuration->name = name;
  for (const char* host : hosts) configuration->hosts.insert(host);
  configuration->rootPath = root;
  return WebService::create(configuration);
}

// Tests the acceptance rule on a bare configuration, without a service or a registry. The host
// must equal a listed name exactly, letter case and port included, and the roots may differ by one
// final slash.
TEST(WebServiceAcceptance, TheHostAndTheApplicationRoot) {
  WebServiceConfiguration configuration;
  configuration.hosts = {"localhost:4619", "example.test"};
  configuration.rootPath = "/srv/site";
  struct Case {
    const char* host;
    kvuStdString root;
    bool accepted;
  };
  // The near misses matter most here. "/srv/site2" and "/srv/site/x" begin with the configured
  // root and still must not match, so comparing prefixes is not enough. Two final slashes are one
  // too many.
  const Case cases[] = {
      {"example.test", "/srv/site", true},
      {"example.test", "/srv/site/", true},
      {"example.test", "/srv/site2", false},  // a sibling directory is another application
      {"example.test", "/srv/sit", false},
      {"example.test", "/srv/site/x", false},
      {"example.test", "/srv/site//", false},
      {"example.test", "", false},
      {"example.test", kvuStdString::nullString(), false},
      {"Example.test", "/srv/site", false},
      {"example.test:80", "/srv/site", false},
      {"localhost:4619", "/srv/site/", true},  // a port matches only a name with that port
      {"localhost", "/srv/site/", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WebService::accepts(configuration, c.host, c.root), c.accepted) << c.host << " " << c.root;
  // The final slash may also stand on the configuration's side.
  configuration.rootPath = "/srv/site/";
  EXPECT_TRUE(WebService::accepts(configuration, "example.test", "/srv/site"));
}

TEST(WebServiceRegistry, TheFirstRequestMakesTheServiceOfItsRootAndLaterOnesFindIt) {
  // A registry of the test's own, so the services of other tests do not show in its printed form.
  WebServiceRegistry registry;
  TestWebSite site("    <host name=\"alias.test\"/>\n");
  const auto request = site.request("index.fenu");
  const std::shared_ptr<WebService> service = registry.findService(*request);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(registry.findService(*request), service);
  // The root stays the same, so the alias must lead to the service that the first request made.
  request->fields.host = "alias.test";
  EXPECT_EQ(registry.findService(*request), service);
  // After three lookups there is still one service, and both of its hosts point to it, including
  // the alias that the first request did not use.
  EXPECT_EQ(registry.print().str(), "Services: \n    " + site.serviceName() + "\n\nHosts: \n    alias.test ==> " +
                                        site.serviceName() + "\n    " + site.host() + " ==> " + site.serviceName() +
                                        "\n");
  // Its own root without the final '/' is the same application.
  request->fields.applicationRootPath = kvuStdString(std::string_view(site.root()));
  EXPECT_EQ(registry.findService(*request), service);
}

TEST(WebServiceRegistry, AFailedReadIsNotRemembered) {
  WebServiceRegistry registry;
  TestWebSite site;
  std::filesystem::rename(site.root() + "/www.fsvc", site.root() + "/kept.fsvc");
  const auto request = site.request("index.fenu");
  EXPECT_EQ(registry.findService(*request), nullptr);
  site.write("www.fsvc", "<fenuservice name=\"broken\">");
  EXPECT_EQ(registry.findService(*request), nullptr);
  std::filesystem::rename(site.root() + "/kept.fsvc", site.root() + "/www.fsvc");
  EXPECT_NE(registry.findService(*request), nullptr);
}

// A request whose Host the www.fsvc does not list, or that comes from
// another root, finds nothing and makes nothing.
TEST(WebServiceRegistry, RequestsTheServicesDoNotTakeChangeNothing) {
  WebServiceRegistry registry;
  TestWebSite site;
  TestWebSite other;
  const auto bogus = site.request("index.fenu");
  bogus->fields.host = "bogus.test";
  EXPECT_EQ(registry.findService(*bogus), nullptr);
  const kvuStdString empty = registry.print();
  EXPECT_EQ(empty.str(), "Services: \n\nHosts: \n");

  // From here on the site's service exists, so the next requests meet a filled registry instead of
  // an empty one.
  ASSERT_NE(registry.findService(*site.request("index.fenu")), nullptr);
  const kvuStdString one = registry.print();
  EXPECT_EQ(registry.findService(*bogus), nullptr);  // the root's service says no
  const auto elsewhere = other.request("index.fenu");
  elsewhere->fields.host = kvuStdString(std::string_view(site.host()));
  EXPECT_EQ(registry.findService(*elsewhere), nullptr);  // a known host from another root
  EXPECT_EQ(registry.print(), one);
}

TEST(WebServiceRegistry, TheFirstServiceNamingAHostKeepsIt) {
  WebServiceRegistry registry;
  fenu_test::TestWebSite scratch;
  // The scratch site just provides a root path here. The service is added directly and not found
  // through a request.
  registry.addService(makeService("DefaultSvc", {"localhost"}, scratch.root()));
  EXPECT_EQ(registry.print().str(), "Services: \n    DefaultSvc\n\nHosts: \n    localhost ==> DefaultSvc\n");
  // Names localhost as well, which the first service already holds, under a root of its own.
  const auto second = makeService("Second", {"localhost", "second.test"}, scratch.root() + "/second");
  registry.addService(second);
  // The second service is added in spite of the clash, but gets just the host that was still free.
  EXPECT_EQ(registry.print().str(),
            "Services: \n    DefaultSvc\n    Second\n\nHosts: \n    localhost ==> DefaultSvc\n"
            "    second.test ==> Second\n");
  TestWebRequest request("second.test", scratch.root() + "/second", "/x.fenu");
  EXPECT_EQ(registry.findService(request), second);
  request.fields.host = "localhost";
  // localhost leads to DefaultSvc, whose root is not "/second", so the request is refused. The
  // registry does not go on to Second, although that service lists the host and has the right
  // root.
  EXPECT_EQ(registry.findService(request), nullptr);
}

}  // namespace
