/*
 * Logs in to a real sshd with a P-256 key reached only through the external signer interface. The
 * tests check that the key authenticates, how each kind of signer failure affects the methods
 * listed after it, and that a forwarded agent offers and uses the same key. The server authorizes
 * only this key, so a login that succeeds without a password must have been signed by it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Keys/SoftwareP256Signer.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// A signer that fails with a fixed error before it would sign.
class FailingSigner final : public SSHExternalSigner {
 public:
  // Name and public key come from the wrapped signer, so the server is offered a key it authorizes
  // and the failure can only come from signing.
  FailingSigner(std::shared_ptr<SSHExternalSigner> key, HardwareKeyError error)
      : key_(std::move(key)), error_(std::move(error)) {}
  std::string name() const override { return key_->name(); }
  Bytes publicKeyBlob() const override { return key_->publicKeyBlob(); }
  Bytes sign(ByteView, std::stop_token) override { throw error_; }

 private:
  std::shared_ptr<SSHExternalSigner> key_;
  HardwareKeyError error_;
};

std::string authorizedLine(const SSHExternalSigner& signer) {
  return "ecdsa-sha2-nistp256 " + base64Encode(signer.publicKeyBlob());
}

// Turns a login into text, "ok" or the error's message, so that success and different error types
// compare alike. Exceptions not derived from Error pass through and fail the test.
std::string outcome(const SshdServer& server, const std::vector<SSHAuthMethod>& methods) {
  try {
    auto session = LibSSH2Transport().connect(endpointOf(server), methods, acceptAll);
    session->close();
    return "ok";
  } catch (const Error& error) {
    return error.what();
  }
}

class ExternalSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    server_ = std::make_unique<SshdServer>();
    server_->addAuthorizedKey(authorizedLine(*signer_));
  }

  std::unique_ptr<SshdServer> server_;
  // Created with the fixture object, before SetUp authorizes its public key.
  std::shared_ptr<SSHExternalSigner> signer_ =
      std::make_shared<SoftwareP256Signer>("p256 key", ECPrivateKey::generate(EllipticCurve::p256));
};

TEST_F(ExternalSignerTest, SoftwareP256KeyAuthenticates) {
  EXPECT_EQ(outcome(*server_, {SSHAuthMethod::externalKey(signer_)}), "ok");
}

TEST_F(ExternalSignerTest, NoDeviceFallsThroughAndCancelledStops) {
  const auto password = SSHAuthMethod::password(secret(server_->password()));
  auto failing = [this](HardwareKeyError error) {
    return SSHAuthMethod::externalKey(std::make_shared<FailingSigner>(signer_, std::move(error)));
  };
  // A missing device only skips its method, so the password or the working signer after it still
  // logs in.
  EXPECT_EQ(outcome(*server_, {failing(HardwareKeyError::noDevice()), password}), "ok");
  EXPECT_EQ(outcome(*server_, {failing(HardwareKeyError::noDevice()), SSHAuthMethod::externalKey(signer_)}),
            "ok");
  // The password would have worked, so getting the signer's own error back shows that the login
  // stopped there. A blocked PIN stops it in the same way.
  EXPECT_EQ(outcome(*server_, {failing(HardwareKeyError::cancelled()), password}),
            std::string(HardwareKeyError::cancelled().what()));
  EXPECT_EQ(outcome(*server_, {failing(HardwareKeyError::pinBlocked()), password}),
            std::string(HardwareKeyError::pinBlocked().what()));
}

TEST_F(ExternalSignerTest, ForwardedAgentOffersAndSignsWithTheExternalKey) {
  TemporaryDirectory directory;
  const auto software = generateKey(directory, "software-key", {"-t", "ed25519"});
  auto session = LibSSH2Transport().connect(endpointOf(*server_), passwordOf(*server_), acceptAll);
  std::vector<std::string> asked;
  session->enableAgentForwarding(SSHForwardingAgent{{{"software", secret(software.privateKey), std::nullopt}},
                                                    [&asked](const std::string& name, const std::string&) {
                                                      asked.push_back(name);
                                                      return true;
                                                    },
                                                    {signer_}});
  const std::string listed = stringFromBytes(session->execute("ssh-add -L").output);
  // External keys are listed after the software ones, with the signer's name as the comment.
  const auto externalLine = authorizedLine(*signer_) + " p256 key\n";
  ASSERT_TRUE(listed.ends_with(externalLine)) << listed;
  // Cuts the key file's comment at the last space, as the agent shows its own name for the key.
  EXPECT_TRUE(listed.starts_with(software.publicLine.substr(0, software.publicLine.rfind(' ')))) << listed;

  const auto nested = session->execute(
      "ssh -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "
      "-p " +
      std::to_string(server_->port()) + " " + server_->username() + "@127.0.0.1 echo via-external");
  EXPECT_EQ(stringFromBytes(nested.output), "via-external\n");
  // The software key is in the agent but not authorized on the server, so the user is asked once,
  // for the external key.
  EXPECT_EQ(asked, (std::vector<std::string>{"p256 key"}));
  session->close();
}

}  // namespace
}  // namespace cvl
