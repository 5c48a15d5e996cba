/*
 * Shared fixture for the backup tests: SetUp() builds an app model over an in-memory database, a
 * secret store and an authenticator that gives a fixed answer. Tests fill the vault with
 * addHost(), then drive a widget and use waitFor() for work that ends after a click has returned.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/support/SharedSecretService.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl::testing {

// A vault on an in-memory database and the real Secret Service, with one host and its password.
class VaultWorld : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "Amber-Falcon-Ridge-2931";

  void SetUp() override {
    // GTEST_SKIP() returns from SetUp(), so secrets and model stay null and the test body does not
    // run.
    if (!SharedSecretService::session()) GTEST_SKIP() << *SecretServiceSession::skipReason();
    QtMainExecutor::install();
    secrets = SharedSecretService::store(std::string("vault.") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    model = makeModel(database, secrets);
  }

  // Hands over the owner set at the time of the call; a test that replaces owner has to build its
  // model again.
  std::unique_ptr<AppModel> makeModel(const AppDatabase& db, std::shared_ptr<SecretStore> store) {
    return std::make_unique<AppModel>(db, std::move(store), nullptr, owner);
  }

  SSHHost addHost(const std::string& label, const std::string& password) {
    SSHHost host;
    host.label = label;
    host.address = label + ".example.com";
    host.passwordSecretRef = SecretReference::newSecretReference();
    offMainThread([&] { secrets->write(Bytes(password.begin(), password.end()), *host.passwordSecretRef, SecretOptions{}); });
    return database.saveRecord(std::move(host), std::chrono::system_clock::now());
  }

  // A picture of the widget once its pending layout and show events have run.
  static void snapshot(QWidget& widget, const QString& name) {
    MainWindowFixture::settle();
    MainWindowFixture::saveScreenshot(widget, name);
  }
  static bool waitFor(const std::function<bool()>& condition) {
    // Gives up after 6000 rounds of event handling, then asks the condition once more for the
    // result.
    for (int i = 0; i < 6000 && !condition(); ++i) MainWindowFixture::settle(10);
    return condition();
  }

  std::shared_ptr<FixedAuthenticator> owner =
      std::make_shared<FixedAuthenticator>(true, DeviceAuthResult::success());
  AppDatabase database = AppDatabase::inMemoryDatabase();
  std::shared_ptr<KeychainSecretStore> secrets;
  // Declared last, so it is destroyed before the database, the store and the authenticator it was
  // built from.
  std::unique_ptr<AppModel> model;
};

}  // namespace cvl::testing
