/*
 * Takes a real FIDO2 key through enrolment, signing and an SSH login, once for each algorithm,
 * with a person answering at the terminal. The client made by the fixture enrols a credential, and
 * the resulting handle then feeds two signers: one whose signature OpenSSH checks offline and one
 * that logs in to a local sshd. Prompts and PIN questions come back through TerminalInteraction.
 * Nothing runs unless an environment variable asks for it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CVLSSH/SecurityKey/HIDSecurityKeyConnector.h"
#include "CVLSSH/SecurityKey/SecurityKeySigner.h"
#include "CVLSSH/tests/SSHSigTestSupport.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using Algorithm = SecurityKeyHandle::Algorithm;

// The person at the machine: prompts go to the terminal, the PIN is read from it unechoed.
class TerminalInteraction final : public SecurityKeyInteraction {
 public:
  void showPrompt(SecurityKeyPrompt prompt, const std::string& keyName) override {
    // Indexed by the prompt's numeric value, so the order and number of texts must match the
    // SecurityKeyPrompt enumerators.
    static const char* const texts[] = {"insert the key", "touch the key", "hold the key near the reader",
                                        "talking to the key"};
    std::fprintf(stderr, "[%s] %s\n", keyName.c_str(), texts[static_cast<int>(prompt)]);
  }
  std::optional<SecretBytes> requestPIN(const std::string& keyName, std::optional<int> retriesLeft) override {
    // With three tries left the question reads "[hardware key] PIN (3 tries left): "; without a
    // count the bracketed part is left out.
    const std::string question = "[" + keyName + "] PIN" +
                                 (retriesLeft ? " (" + std::to_string(*retriesLeft) + " tries left)" : "") +
                                 ": ";
    char* answer = getpass(question.c_str());
    // getpass returns null when it cannot read an answer; that is reported as no PIN, which
    // differs from an empty one.
    if (answer == nullptr) return std::nullopt;
    SecretBytes pin{std::string_view(answer)};
    // getpass leaves the PIN in a static buffer of its own, so it is wiped as soon as the
    // SecretBytes has been built from it. Wiping first would lose the PIN.
    secureZero(answer, std::strlen(answer));
    return pin;
  }
  void dismissPrompt() override {}
  bool isCancelled() const override { return false; }
};

// Runs only on request, with a real key plugged in: CVL_HARDWARE_SECURITY_KEY=1.
class SecurityKeyHardware : public ::testing::TestWithParam<Algorithm> {
 protected:
  void SetUp() override {
    // Tests presence alone: any value turns the test on, even "0".
    if (std::getenv("CVL_HARDWARE_SECURITY_KEY") == nullptr) {
      GTEST_SKIP() << "set CVL_HARDWARE_SECURITY_KEY=1 with a FIDO2 key plugged in";
    }
  }

  SecurityKeyClient client{HIDSecurityKeyConnector::usb(), std::make_shared<TerminalInteraction>()};
};

TEST_P(SecurityKeyHardware, EnrolsSignsAndLogsIn) {
  // Also a test for presence; it decides both how the credential is enrolled and which option its
  // authorized key carries below.
  const bool verify = std::getenv("CVL_HARDWARE_SECURITY_KEY_VERIFY") != nullptr;
  const auto handle = client.makeCredential(GetParam(), "ssh:", verify, false, "hardware key");
  TemporaryDirectory folder;
  const auto file = folder.writeFile("id_sk", handle.keyFileText());
  std::fprintf(stderr, "handle file: %s\npublic key: %s\n", file.c_str(), handle.publicKeyLine().c_str());

  SecurityKeySigner signer("hardware key", handle, client);
  const std::string message = "signed by a hardware key\n";
  const Bytes signature = signer.sign(sshsigSignedData(bytesFromString(message)), {});
  EXPECT_TRUE(openSSHAccepts(folder, signer.publicKeyBlob(), signature, message));

  // Required only from here on, because the enrolment and the signature check above need no
  // server.
  CVL_REQUIRE_SSHD();
  SshdServer server;
  // The verify-required option makes sshd refuse signatures made without user verification, so the
  // login also proves that the PIN was used.
  server.addAuthorizedKey((verify ? "verify-required " : "") + handle.publicKeyLine());
  auto login = std::make_shared<SecurityKeySigner>("hardware key", handle, client);
  const auto session =
      LibSSH2Transport().connect(endpointOf(server), {SSHAuthMethod::externalKey(login)}, acceptAll);
  EXPECT_EQ(session->execute("true").exitStatus, 0) << server.log();
}

INSTANTIATE_TEST_SUITE_P(Algorithms, SecurityKeyHardware,
                         ::testing::Values(Algorithm::ecdsaP256, Algorithm::ed25519), [](const auto& info) {
                           return info.param == Algorithm::ecdsaP256 ? "ECDSA" : "Ed25519";
                         });

}  // namespace
}  // namespace cvl
