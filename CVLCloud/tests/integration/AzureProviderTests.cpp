#include <gtest/gtest.h>

#include <atomic>

#include "CVLCloud/Azure/AzureProvider.h"
#include "CVLCloud/tests/integration/FakeCloudServer.h"

namespace cvl {
namespace {

using cloudtest::FakeCloudServer;

class AzureProviderTest : public ::testing::Test {
 protected:
  AzureProvider provider(AzureCredentials creds = {"tenant-1", "client", "s+/=cret"}) {
    AzureProvider::Endpoints endpoints;
    endpoints.identity = {"https", "127.0.0.1", server.port()};
    endpoints.resourceManager = {"https", "127.0.0.1", server.port()};
    return AzureProvider(std::move(creds), server.http(), endpoints);
  }
  // Token, subscriptions and one machine per subscription; `next` pages the machine list.
  void serve(std::function<std::string(const FakeCloudServer::Request&)> next = nullptr) {
    server.setHandler([this, next](const FakeCloudServer::Request& req, httplib::Response& res) {
      if (req.path == "/tenant-1/oauth2/v2.0/token") {
        res.set_content(R"({"access_token":"tok","expires_in":3600})", "application/json");
      } else if (req.path == "/subscriptions") {
        res.set_content(
            R"({"value":[{"subscriptionId":"2","displayName":"beta"},{"subscriptionId":"3","displayName":"Alpha"},)"
            R"({"subscriptionId":"1","displayName":"alpha"},{"subscriptionId":"4","state":"Disabled"}]})",
            "application/json");
      } else if (req.path.find("virtualMachines") != std::string::npos) {
        const std::string link = next ? next(req) : "";
        res.set_content(R"({"value":[{"id":"/subscriptions/x/vm)" + std::to_string(++machines) +
                            R"(","name":"vm"}])" + (link.empty() ? "" : R"(,"nextLink":")" + link + "\"") +
                            "}",
                        "application/json");
      } else {
        res.set_content(R"({"value":[]})", "application/json");
      }
    });
  }
  std::size_t count(const std::string& pathPart) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.find(pathPart) != std::string::npos;
    return n;
  }
  FakeCloudServer server;
  std::atomic<int> machines{0};
};

TEST_F(AzureProviderTest, OneTokenServesTheWholeListing) {
  serve();
  auto azure = provider();
  EXPECT_EQ(azure.listScopes(), (std::vector<CloudScope>{{"1", "alpha"}, {"3", "Alpha"}, {"2", "beta"}}));
  auto listing = azure.listInstances({});
  EXPECT_EQ(listing.instances.size(), 3u);
  EXPECT_EQ(listing.listedScopes, (std::set<std::string>{"1", "2", "3"}));
  EXPECT_EQ(count("/token"), 1u);
  const auto requests = server.requests();
  EXPECT_EQ(requests.at(0).body,
            "grant_type=client_credentials&client_id=client&client_secret=s%2B%2F%3Dcret&scope=https%3A%2F%"
            "2F127.0.0.1%3A" +
                std::to_string(server.port()) + "%2F.default");
  EXPECT_EQ(requests.at(1).header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests.at(1).query, "api-version=2022-12-01");
}

TEST_F(AzureProviderTest, AListCutShortLeavesItsSubscriptionUnlisted) {
  const std::string foreign = "https://localhost:" + std::to_string(server.port()) + "/more";
  serve([&](const FakeCloudServer::Request& req) {
    return req.path.find("/subscriptions/1/") == 0 ? foreign : "";
  });
  auto listing = provider().listInstances({"1", "2"});
  EXPECT_EQ(listing.listedScopes, (std::set<std::string>{"2"}));
  EXPECT_EQ(listing.scopeErrors.at("1"), CloudProviderError::scopeUnavailable("1", "listing incomplete"));
  EXPECT_EQ(listing.instances.size(), 1u);

  machines = 0;
  serve([&](const FakeCloudServer::Request&) {
    return server.url("/subscriptions/1/providers/Microsoft.Compute/virtualMachines");
  });
  const auto before = count("virtualMachines");
  EXPECT_EQ(cloudtest::failureOf([&] { provider().listInstances({"1"}); }),
            CloudProviderError::scopeUnavailable("1", "listing incomplete"));
  EXPECT_EQ(count("virtualMachines") - before, 200u);
}

TEST_F(AzureProviderTest, RefusesBadIdentifiersBeforeAnyRequest) {
  serve();
  EXPECT_EQ(cloudtest::failureOf([&] {
              provider({"../x", "c", "s"}).listScopes();
            }),
            CloudProviderError::invalidCredentials("invalid tenant ID"));
  EXPECT_EQ(cloudtest::failureOf([&] {
              provider({"t", "", "s"}).listScopes();
            }),
            CloudProviderError::missingCredentials());
  EXPECT_TRUE(server.requests().empty());
  auto listing = provider().listInstances({"..", "2"});
  EXPECT_EQ(listing.scopeErrors.at(".."),
            CloudProviderError::scopeUnavailable("..", "invalid subscription id"));
  EXPECT_EQ(listing.listedScopes, (std::set<std::string>{"2"}));
}

TEST_F(AzureProviderTest, ErrorPayloadsAndThrottlingReachTheCaller) {
  std::atomic<int> calls{0};
  server.setHandler([&](const FakeCloudServer::Request& req, httplib::Response& res) {
    if (req.path.find("/token") != std::string::npos) {
      res.set_content(R"({"access_token":"tok"})", "application/json");
    } else if (calls++ == 0) {
      res.status = 429;
      res.set_header("Retry-After", "4");
    } else {
      res.status = 403;
      res.set_content(
          R"({"error":{"code":"AuthorizationFailed","message":"cannot perform action 'Microsoft.Resources/subscriptions/read'"}})",
          "application/json");
    }
  });
  auto waits = std::make_shared<std::vector<double>>();
  AzureProvider::Endpoints endpoints;
  endpoints.identity = endpoints.resourceManager = {"https", "127.0.0.1", server.port()};
  AzureProvider azure({"tenant-1", "c", "s"}, server.http(waits), endpoints);
  EXPECT_EQ(
      cloudtest::failureOf([&] { azure.listScopes(); }),
      CloudProviderError::missingPermission("Microsoft.Resources/subscriptions/read", "Azure role: Reader"));
  EXPECT_EQ(*waits, std::vector<double>{4});
}

}  // namespace
}  // namespace cvl
