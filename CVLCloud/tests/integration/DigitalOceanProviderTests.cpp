/*
 * Runs the DigitalOcean provider against a local HTTPS server and checks paging, filtering, region
 * listing and error mapping. Each test installs a handler that answers by path or query, calls a
 * fresh provider, then looks at the result and at the requests the server recorded. The fixture
 * builds a new server for each test, but within one test the request log keeps growing, so counts
 * depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include "CVLCloud/DigitalOcean/DigitalOceanProvider.h"
#include "CVLCloud/tests/integration/FakeCloudServer.h"

namespace cvl {
namespace {

using cloudtest::FakeCloudServer;

// The v4 list holds one private, two public and one anchor address, so a test can tell which one
// the provider picks. Text in extra goes in before the closing brace and therefore has to start
// with a comma.
std::string droplet(int id, const std::string& region, const std::string& extra = "") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":"d)" + std::to_string(id) + R"(","status":"active",)" +
         R"("region":{"slug":")" + region + R"("},"size_slug":"s-1vcpu",)" +
         R"("image":{"distribution":"Ubuntu","name":"22.04 x64","slug":"ubuntu-22-04-x64"},)" +
         R"("networks":{"v4":[{"ip_address":"10.0.0.1","type":"private"},{"ip_address":"1.1.1.1","type":"public"},)" +
         R"({"ip_address":"2.2.2.2","type":"public"},{"ip_address":"3.3.3.3","type":"anchor"}],"v6":[]},"tags":["web"])" +
         extra + "}";
}

std::string page(const std::string& droplets, const std::string& next) {
  return R"({"droplets":[)" + droplets + "]" +
         (next.empty() ? "" : R"(,"links":{"pages":{"next":")" + next + R"("}})") + "}";
}

class DigitalOceanProviderTest : public ::testing::Test {
 protected:
  DigitalOceanProvider provider(std::string token = "tok") {
    return DigitalOceanProvider(std::move(token), server.http(),
                                CloudEndpoint{"https", "127.0.0.1", server.port()});
  }
  FakeCloudServer server;
};

TEST_F(DigitalOceanProviderTest, PagesThroughTrustedLinksAndMapsDroplets) {
  server.setHandler([this](const FakeCloudServer::Request& req, httplib::Response& res) {
    // The server rebuilds the query with its keys in order, so page comes before per_page; the
    // trailing & keeps page=20 from matching.
    if (req.query.rfind("page=2&", 0) == 0) {
      res.set_content(page(droplet(-2, "ams3"), ""), "application/json");
    } else {
      res.set_content(page(droplet(1, "nyc1"), server.url("/v2/droplets?page=2&per_page=200")),
                      "application/json");
    }
  });
  auto listing = provider().listInstances({});
  ASSERT_EQ(listing.instances.size(), 2u);
  const auto& first = listing.instances[0];
  EXPECT_EQ(first.id, "1");
  EXPECT_EQ(listing.instances[1].id, "-2");
  EXPECT_EQ(first.publicIPv4, "1.1.1.1");
  EXPECT_EQ(first.privateIPv4, "10.0.0.1");
  EXPECT_EQ(first.osHint, "ubuntu");
  EXPECT_TRUE(first.isRunning);
  EXPECT_EQ(first.details, (std::vector<std::string>{"Size: s-1vcpu", "Image: Ubuntu 22.04 x64"}));
  // Without a filter, a listing that reached its last page carries no scope set at all, which
  // differs from the empty set a cut listing gives.
  EXPECT_EQ(listing.listedScopes, std::nullopt);
  auto requests = server.requests();
  EXPECT_EQ(requests.at(0).header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests.at(0).query, "page=1&per_page=200");

  // sfo3 has no droplet, yet it counts as listed because paging ran to its end; the nyc1 droplet
  // is filtered out.
  auto filtered = provider().listInstances({"ams3", "sfo3"});
  ASSERT_EQ(filtered.instances.size(), 1u);
  EXPECT_EQ(filtered.listedScopes, (std::set<std::string>{"ams3", "sfo3"}));
}

TEST_F(DigitalOceanProviderTest, ACutListingMarksNoScopeListed) {
  struct Case {
    std::string next;
    std::size_t requests;
  };
  // The first three links differ from the endpoint in host, in scheme or by having no host, and
  // the provider stops after the page that carried them. The last link matches but comes back on
  // each page, so the walk ends only at 500 requests.
  const std::vector<Case> cases{
      {"https://localhost:" + std::to_string(server.port()) + "/v2/droplets?page=2", 1},
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/v2/droplets?page=2", 1},
      {"/v2/droplets?page=2", 1},
      {server.url("/v2/droplets?page=2"), 500},
  };
  for (const auto& c : cases) {
    FakeCloudServer::Request last;
    server.setHandler([&](const FakeCloudServer::Request&, httplib::Response& res) {
      res.set_content(page(droplet(1, "nyc1"), c.next), "application/json");
    });
    const auto before = server.requests().size();
    auto all = provider().listInstances({});
    EXPECT_EQ(server.requests().size() - before, c.requests) << c.next;
    EXPECT_EQ(all.listedScopes, std::set<std::string>{}) << c.next;
    // Each page repeats droplet 1 and repeats are kept, so the instance count equals the page
    // count.
    EXPECT_EQ(all.instances.size(), c.requests);
    if (c.requests == 1) {
      auto some = provider().listInstances({"nyc1"});
      EXPECT_EQ(some.listedScopes, std::set<std::string>{});
      // The droplet already found is still returned, but its scope gets an error because the
      // listing was cut.
      EXPECT_EQ(some.scopeErrors.at("nyc1"),
                CloudProviderError::scopeUnavailable("nyc1", "listing incomplete"));
      EXPECT_EQ(some.instances.size(), 1u);
    }
  }
}

TEST_F(DigitalOceanProviderTest, MapsRefusalsAndBadDocuments) {
  EXPECT_EQ(cloudtest::failureOf([&] { provider("").listScopes(); }),
            CloudProviderError::missingCredentials());
  EXPECT_TRUE(server.requests().empty());

  // listScopes asks for droplets before regions, so a 403 there ends the call with a single
  // request in the log.
  server.setHandler([](const FakeCloudServer::Request& req, httplib::Response& res) {
    res.status = req.path == "/v2/droplets" ? 403 : 200;
  });
  EXPECT_EQ(cloudtest::failureOf([&] { provider().listScopes(); }),
            CloudProviderError::missingPermission("droplet:read", "DigitalOcean token scope droplet:read"));
  EXPECT_EQ(server.requests().size(), 1u);

  server.setHandler([](const FakeCloudServer::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"id":"unauthorized","message":"Unable to authenticate you"})", "application/json");
  });
  EXPECT_EQ(cloudtest::failureOf([&] { provider().listInstances({}); }),
            CloudProviderError::invalidCredentials("unauthorized: Unable to authenticate you"));

  // 204 is a success status, yet without a document it is reported as an HTTP failure.
  server.setHandler([](const FakeCloudServer::Request&, httplib::Response& res) { res.status = 204; });
  EXPECT_EQ(cloudtest::failureOf([&] { provider().listInstances({}); }), CloudProviderError::http(204, ""));

  server.setHandler([](const FakeCloudServer::Request&, httplib::Response& res) {
    res.set_content(R"({"droplets":[{"id":1,"status":"active"}]})", "application/json");
  });
  auto malformed = cloudtest::failureOf([&] { provider().listInstances({}); });
  EXPECT_EQ(malformed.kind(), CloudProviderError::Case::malformedResponse);
  EXPECT_EQ(malformed.detail().rfind("droplets: ", 0), 0u);
}

TEST_F(DigitalOceanProviderTest, RegionsBecomeSortedScopes) {
  server.setHandler([](const FakeCloudServer::Request& req, httplib::Response& res) {
    if (req.path == "/v2/regions") {
      // An unavailable region is still offered, and one without a name takes its slug as the
      // label.
      res.set_content(R"({"regions":[{"slug":"b2","name":"Beta","available":false},{"slug":"a1"}]})",
                      "application/json");
    } else {
      res.set_content(R"({"droplets":[]})", "application/json");
    }
  });
  EXPECT_EQ(provider().listScopes(), (std::vector<CloudScope>{{"a1", "a1"}, {"b2", "Beta (b2)"}}));
}

}  // namespace
}  // namespace cvl
