/*
 * Provides the shared fixture for the cloud account tests: a fake HTTPS server, an in-memory
 * database, a secret store and an application model. Controllers built here send their provider
 * requests to the fake, and the tests steer its answers through the droplet list and the accepted
 * token. Both values are shared between the test and the request handler, so they are read and
 * written under one mutex. Helpers store accounts, import hosts and keep the event loop running
 * while asynchronous work finishes.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "CVLCloud/Azure/AzureProvider.h"
#include "CVLCloud/DigitalOcean/DigitalOceanProvider.h"
#include "CVLCloud/tests/integration/FakeCloudServer.h"
#include "CVLCore/Cloud/CloudAccountDatabase.h"
#include "CVLUI/Cloud/CloudAccountsView.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/support/PumpUntil.h"
#include "CVLUI/tests/support/SharedSecretService.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Cloud/CloudAccountsController.h"

namespace cvl::testing {

// DigitalOcean and Azure on one local HTTPS fake, a model over an in-memory database and the
// real Secret Service, and the screen's connection pointed at the fake.
class CloudWorld : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "good-token";

  void SetUp() override {
    // Without a Secret Service session the test is skipped, and secrets and model stay null.
    // Derived fixtures must check IsSkipped() before using them.
    if (!SharedSecretService::session()) GTEST_SKIP() << *SecretServiceSession::skipReason();
    QtMainExecutor::install();
    // The store is named after the running test, which keeps the entries of differently named
    // tests apart.
    secrets = SharedSecretService::store(::testing::UnitTest::GetInstance()->current_test_info()->name());
    model = std::make_unique<AppModel>(database, secrets, nullptr, nullptr);
    server.setHandler([this](const cloudtest::FakeCloudServer::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // The order of the branches matters. The sign-in and subscription paths are answered before
      // the token check, so Azure requests succeed whatever token is accepted. The regions and
      // droplets come after it and need the accepted token.
      if (req.path.find("/oauth2/") != std::string::npos) {
        res.set_content(R"({"access_token":"tok","expires_in":3600})", "application/json");
      } else if (req.path == "/subscriptions") {
        res.set_content(R"({"value":[{"subscriptionId":"sub-1","displayName":"Production"},)"
                        R"({"subscriptionId":"sub-2","displayName":"sub-2"}]})",
                        "application/json");
      } else if (req.header("Authorization") != "Bearer " + acceptedToken) {
        res.status = 401;
        res.set_content(R"({"id":"unauthorized","message":"Unable to authenticate you"})", "application/json");
      } else if (req.path == "/v2/regions") {
        res.set_content(R"({"regions":[{"slug":"ams3","name":"Amsterdam 3"},{"slug":"nyc1"}]})", "application/json");
      } else {
        // Every remaining path gets the droplet listing. The stored text goes between the
        // brackets, so an empty string makes an empty listing.
        res.set_content(R"({"droplets":[)" + droplets + "]}", "application/json");
      }
    });
  }

  // One droplet of the fake's listing.
  static std::string droplet(int id, const std::string& name, const std::string& region, const std::string& ip,
                             const std::string& status = "active") {
    // An empty address gives a droplet without any public IPv4 entry. The values go into the JSON
    // unescaped, so they must not contain quotes or backslashes.
    const std::string networks =
        ip.empty() ? "[]" : R"([{"ip_address":")" + ip + R"(","type":"public"}])";
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","status":")" + status +
           R"(","region":{"slug":")" + region + R"("},"networks":{"v4":)" + networks + R"(,"v6":[]}})";
  }
  // Replaces the whole listing. Several droplets are joined by the caller with commas, and a
  // droplet left out is no longer reported by the next listing.
  void serveDroplets(std::string list) {
    std::lock_guard lock(mutex);
    droplets = std::move(list);
  }
  void acceptToken(std::string token) {
    std::lock_guard lock(mutex);
    acceptedToken = std::move(token);
  }

  CloudConnection connection() {
    // The port is copied into the factory, which therefore does not refer back to the fixture.
    const int port = server.port();
    return CloudConnection{server.http(), [port](const CloudCredentials& credentials, const CloudHTTP& http)
                                              -> std::unique_ptr<CloudProvider> {
                             const CloudEndpoint local{"https", "127.0.0.1", port};
                             // Providers get trimmed credentials, so spaces typed around a token
                             // do not make the fake reject it.
                             const CloudCredentials trimmed = credentials.trimmed();
                             if (const auto* ocean = std::get_if<DigitalOceanCredentials>(&trimmed.value))
                               return std::make_unique<DigitalOceanProvider>(ocean->token, http, local);
                             if (const auto* azure = std::get_if<AzureCredentials>(&trimmed.value))
                               return std::make_unique<AzureProvider>(*azure, http, AzureProvider::Endpoints{local, local});
                             // Reached for credentials that are neither DigitalOcean nor Azure,
                             // since the fake has no endpoint for them.
                             throw CloudProviderError::unsupportedProvider("aws");
                           }};
  }

  std::unique_ptr<CloudAccountsController> makeController() {
    auto made = std::make_unique<CloudAccountsController>(database, secrets, server.http());
    // Must be replaced before the first listing, so that the importer builds its providers for the
    // local server.
    made->importer.makeProvider = connection().makeProvider;
    return made;
  }

  // A stored DigitalOcean account with its token in the Secret Service.
  CloudAccount storeAccount(const std::string& label, const std::string& token = kToken) {
    CloudAccount account;
    account.label = label;
    account.provider = "digitalocean";
    account.updatedAt = std::chrono::system_clock::now();
    // The save runs off the main thread, and its return value is the account to use afterwards: it
    // carries the reference to the stored secret, which the local record lacks.
    return offMainThread([&] {
      return CloudCredentialStore::save(account, CloudCredentials{DigitalOceanCredentials{token}}, database, *secrets);
    });
  }

  // Lists the account and imports every instance, as a chosen selection does.
  void importAll(CloudAccountsController& controller, const CloudAccount& account) {
    // The listing is fetched off the main thread, but the import is started here and reports back
    // through the callback. The wait below keeps the event loop running for it and keeps the
    // captured flag alive until it is set.
    const CloudListing listing = offMainThread([&] { return controller.importer.listing(account); });
    bool done = false;
    controller.importSelected(account, listing, {}, {}, [&](TaskResult<CloudImportPlan> result) {
      EXPECT_TRUE(result.hasValue());
      done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }

  // Runs main-thread work until the condition holds.
  // A picture of the widget once its pending layout and show events have run.
  static void snapshot(QWidget& widget, const QString& name) {
    MainWindowFixture::settle();
    MainWindowFixture::saveScreenshot(widget, name);
  }
  // Gives up after 3000 rounds and returns the condition's final value, so callers must check the
  // result. The condition is evaluated repeatedly and should have no side effects.
  static bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000 && !condition(); ++i) MainWindowFixture::settle(10);
    return condition();
  }

  cloudtest::FakeCloudServer server;
  std::mutex mutex;
  std::string droplets;
  std::string acceptedToken = kToken;
  // Declared before the model, as is the secret store, so both outlive it on destruction.
  AppDatabase database = AppDatabase::inMemoryDatabase();
  std::shared_ptr<KeychainSecretStore> secrets;
  std::unique_ptr<AppModel> model;
};

}  // namespace cvl::testing
