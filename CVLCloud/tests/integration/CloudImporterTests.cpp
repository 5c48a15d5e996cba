#include <gtest/gtest.h>

#include "CVLCloud/DigitalOcean/DigitalOceanProvider.h"
#include "CVLCloud/Import/CloudImporter.h"
#include "CVLCloud/tests/integration/FakeCloudServer.h"
#include "CVLCore/Cloud/CloudAccountDatabase.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"

namespace cvl {
namespace {

using cloudtest::FakeCloudServer;

// The importer end to end against a fake DigitalOcean API: stored credentials, trimmed token,
// the account's scopes.
TEST(CloudImporter, ListsAStoredAccountThroughItsProvider) {
  FakeCloudServer server;
  server.setHandler([](const FakeCloudServer::Request&, httplib::Response& res) {
    res.set_content(R"({"droplets":[{"id":7,"name":"web","status":"active","region":{"slug":"ams3"}},)"
                    R"({"id":8,"name":"db","status":"off","region":{"slug":"nyc1"}}]})",
                    "application/json");
  });
  auto database = AppDatabase::inMemoryDatabase();
  auto secrets = std::make_shared<InMemorySecretStore>();
  CloudImporter importer(database, secrets, server.http(),
                         [&](const CloudCredentials& c, const CloudHTTP& http) {
                           const auto token = std::get<DigitalOceanCredentials>(c.trimmed().value).token;
                           return std::make_unique<DigitalOceanProvider>(
                               token, http, CloudEndpoint{"https", "127.0.0.1", server.port()});
                         });

  CloudAccount account;
  account.provider = "digitalocean";
  account.scopes = {"ams3"};
  account.updatedAt = std::chrono::system_clock::now();
  account = CloudCredentialStore::save(account, CloudCredentials{DigitalOceanCredentials{" tok \n"}},
                                       database, *secrets);

  auto listing = importer.listing(account);
  ASSERT_EQ(listing.instances.size(), 1u);
  EXPECT_EQ(listing.instances[0].id, "7");
  EXPECT_EQ(listing.listedScopes, std::set<std::string>{"ams3"});
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer tok");

  EXPECT_EQ(
      cloudtest::failureOf([&] { importer.testConnection(CloudCredentials{DigitalOceanCredentials{"  "}}); }),
      CloudProviderError::missingCredentials());
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace cvl
