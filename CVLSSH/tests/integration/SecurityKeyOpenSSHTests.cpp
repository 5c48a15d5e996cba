/*
 * Checks that OpenSSH's own tools accept what the security-key code produces, with a software
 * authenticator in place of a device. Each test enrols a key through the fixture and then hands
 * the handle file, a signature or a whole login to ssh-keygen or sshd. The signers work through
 * the same fixture client that enrolled the key. The fixture's user object counts prompts and PIN
 * requests, so the login tests can also check how often the person would be disturbed.
 */
#include <gtest/gtest.h>

#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/SecurityKey/SecurityKeySigner.h"
#include "CVLSSH/tests/SSHSigTestSupport.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/unit/SecurityKeyTestSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using Algorithm = SecurityKeyHandle::Algorithm;

// Cuts a public key line at its second space: "type blob me@host" becomes "type blob". A line with
// fewer than two spaces comes back whole, since substr then runs to the end.
std::string withoutComment(const std::string& line) {
  const auto first = line.find(' ');
  const auto second = line.find(' ', first + 1);
  return line.substr(0, second);
}

class SecurityKeyOpenSSH : public ::testing::TestWithParam<Algorithm> {
 protected:
  SoftwareKeyFixture fixture;
  TemporaryDirectory folder;
};

// OpenSSH reads the handle file written after an enrolment and takes its public key.
TEST_P(SecurityKeyOpenSSH, HandleFileReadsBackInOpenSSH) {
  // GetParam is the algorithm, so each test below runs once with ECDSA P-256 and once with
  // Ed25519.
  const auto handle = fixture.enrol(GetParam());
  const auto file = folder.writeFile("id_sk", handle.keyFileText());
  const auto printed = runCommand({"ssh-keygen", "-y", "-f", file.string()});
  ASSERT_EQ(printed.exitCode, 0) << printed.standardError;
  // Takes the first printed line and leaves comments out on both sides; the key type and blob are
  // what must agree.
  EXPECT_EQ(withoutComment(printed.standardOutput.substr(0, printed.standardOutput.find('\n'))),
            withoutComment(handle.publicKeyLine()));
  // The same file must also survive our own parser: the handle read back equals the one written,
  // with no passphrase involved.
  EXPECT_EQ(SecurityKeyHandle::parseKeyFile(readTextFile(file), std::nullopt), handle);
}

// A signature of the signer, wrapped as SSHSIG, verifies with ssh-keygen; a changed
// message does not.
TEST_P(SecurityKeyOpenSSH, SignatureChecksWithSshKeygen) {
  const auto handle = fixture.enrol(GetParam());
  SecurityKeySigner signer("test key", handle, fixture.client);
  const std::string message = "a message to sign\n";
  const Bytes signature = signer.sign(sshsigSignedData(bytesFromString(message)), {});
  EXPECT_TRUE(openSSHAccepts(folder, signer.publicKeyBlob(), signature, message));
  // The counter-check: without it, a helper that accepted everything would pass the line above.
  EXPECT_FALSE(openSSHAccepts(folder, signer.publicKeyBlob(), signature, "another message\n"));
}

// sshd accepts the key read back from its handle file, through public-key authentication
// with the signer.
TEST_P(SecurityKeyOpenSSH, LogsInToSshd) {
  CVL_REQUIRE_SSHD();
  const auto file = folder.writeFile("id_sk", fixture.enrol(GetParam()).keyFileText());
  // The login uses the parsed handle, not the enrolled one, so anything lost in the file would
  // make it fail.
  const auto handle = SecurityKeyHandle::parseKeyFile(readTextFile(file), std::nullopt);
  SshdServer server;
  server.addAuthorizedKey(handle.publicKeyLine());
  auto signer = std::make_shared<SecurityKeySigner>("test key", handle, fixture.client);
  const auto session =
      LibSSH2Transport().connect(endpointOf(server), {SSHAuthMethod::externalKey(signer)}, acceptAll);
  const auto result = session->execute("echo signed in");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(stringFromBytes(result.output), "signed in\n");
  // The key is used for the enrolment and for the login, and the count of two covers both; a third
  // dismissal would point to an extra prompt.
  EXPECT_EQ(fixture.user->dismissals(), 2) << server.log();
}

// A key that needs its PIN for each use asks for it during the login.
TEST_P(SecurityKeyOpenSSH, VerifiedKeyAsksForThePINDuringLogin) {
  CVL_REQUIRE_SSHD();
  SoftwareAuthenticator::Options options;
  options.pin = "2468";
  SoftwareKeyFixture withPIN(options);
  // Two answers, one for the enrolment and one for the login's signature; the request count at the
  // end must match.
  withPIN.user->pinAnswers = {"2468", "2468"};
  const auto handle = withPIN.enrol(GetParam(), true);
  SshdServer server;
  // Makes sshd insist on user verification, so a signature made without the PIN would not log in.
  server.addAuthorizedKey("verify-required " + handle.publicKeyLine());
  auto signer = std::make_shared<SecurityKeySigner>("test key", handle, withPIN.client);
  const auto session =
      LibSSH2Transport().connect(endpointOf(server), {SSHAuthMethod::externalKey(signer)}, acceptAll);
  EXPECT_EQ(session->execute("true").exitStatus, 0) << server.log();
  EXPECT_EQ(withPIN.user->pinRequests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, SecurityKeyOpenSSH,
                         ::testing::Values(Algorithm::ecdsaP256, Algorithm::ed25519), [](const auto& info) {
                           return info.param == Algorithm::ecdsaP256 ? "ECDSA" : "Ed25519";
                         });

}  // namespace
}  // namespace cvl
