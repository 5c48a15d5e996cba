/*
 * Sets a PIN through a vault kept in the Secret Service and reads the items back with secret-tool,
 * so the stored form is checked from outside the vault's own code. The same vault is then locked
 * by wrong tries and finally emptied.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"
#include "CVLUIModel/Lock/PINVault.h"

namespace cvl {
namespace {

TEST(PINVaultSecretService, ItemsAreDeviceOnlyJSONAndGoTogether) {
  if (auto reason = SecretServiceSession::skipReason()) GTEST_SKIP() << *reason;
  SecretServiceSession keyring;
  const std::string service = "com.corvelssh.test.pin";
  // The 1000 is the iteration count that the stored hash must report below.
  PINVault vault(std::make_shared<KeychainSecretStore>(service), 1000);
  vault.setPIN("13572468");
  const auto lookup = [&](const char* account) {
    return keyring.run({"secret-tool", "lookup", "service", service, "account", account}).standardOutput;
  };
  const auto hash = nlohmann::json::parse(lookup("cvl-app-pin"));
  EXPECT_EQ(hash["algorithm"], "pbkdf2-sha256");
  EXPECT_EQ(hash["iterations"], 1000);
  EXPECT_EQ(nlohmann::json::parse(lookup("cvl-app-pin-attempts")), nlohmann::json({{"failures", 0}}));
  const auto search = keyring.run({"secret-tool", "search", "--all", "service", service});
  EXPECT_EQ(search.standardOutput.find("13572468"), std::string::npos) << "the PIN itself is never stored";

  const auto now = std::chrono::system_clock::now();
  // All tries share one moment, so no waiting time can pass: after four failures even the right
  // PIN is answered with lockedOut.
  for (int i = 0; i < 4; ++i) vault.verify("00000000", now);
  EXPECT_EQ(nlohmann::json::parse(lookup("cvl-app-pin-attempts"))["failures"], 4);
  EXPECT_EQ(vault.verify("13572468", now).kind, PINVerification::Case::lockedOut);

  vault.removePIN();
  EXPECT_EQ(lookup("cvl-app-pin"), "");
  EXPECT_EQ(lookup("cvl-app-pin-attempts"), "");
  EXPECT_FALSE(vault.hasPIN());
}

}  // namespace
}  // namespace cvl
