// The port rule of the configured host names, and which client addresses
// count as loopback.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/http/FenuHttpServerApp.h"
#include "hosts/http/LocalRequestHandler.h"

namespace {

TEST(ConfiguredPort, TheFirstLocalNameWithAPortInNameOrder) {
  const struct {
    std::vector<const char*> hosts;
    uint16_t port;
  } cases[] = {
      {{"127.0.0.1", "localhost:8080"}, 8080},  // a local name without ':' is passed over
      {{"localhost:abc"}, 4619},                // no number
      {{"my.localhost:80"}, 4619},              // its first nine bytes differ
      {{"localhost:70000"}, 4464},              // the low 16 bits
      {{"localhost:65536"}, 0},
      {{"localhost:81", "127.0.0.1:82"}, 82},   // "1" sorts before "l"
      {{"localhos:1", "example.org:5"}, 4619},
      {{}, 4619},
  };
  for (const auto& c : cases) {
    FENU_WebService::WebServiceConfiguration configuration;
    for (const char* host : c.hosts) configuration.hosts.insert(kvu::kvuStdString(host));
    EXPECT_EQ(FENU_LocalHttpServer::configuredPort(configuration), c.port) << (c.hosts.empty() ? "" : c.hosts[0]);
  }
}

TEST(LoopbackAddress, OnlyTheLoopbackNetwork) {
  for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(FENU_LocalHttpServer::isLoopbackAddress(address)) << address;
  for (const char* address : {"10.0.0.1", "128.0.0.1", "::2", "1127.0.0.1", "::ffff:10.0.0.1", ""})
    EXPECT_FALSE(FENU_LocalHttpServer::isLoopbackAddress(address)) << address;
}

}  // namespace
