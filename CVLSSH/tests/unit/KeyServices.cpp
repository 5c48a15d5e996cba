#include "CVLSSH/Connection/KeyServices.h"

#include <gtest/gtest.h>

#include "CVLSSH/tests/SSHErrorPrinting.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

SecretBytes keygen(const TemporaryDirectory& directory, const std::string& name,
                   std::vector<std::string> arguments, const std::string& passphrase) {
  const auto path = directory / name;
  std::vector<std::string> argv{"ssh-keygen", "-q", "-N", passphrase, "-f", path.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(runCommand(argv).exitCode, 0);
  return SecretBytes(std::string_view(runCommand({"cat", path.string()}).standardOutput));
}

std::optional<SecretBytes> text(const char* value) {
  if (value == nullptr) return std::nullopt;
  return SecretBytes(std::string_view(value));
}

TEST(KeyServices, CheckPrivateKeyMapsTheKeyErrors) {
  TemporaryDirectory keys;
  const auto open = keygen(keys, "open", {"-t", "ed25519"}, "");
  const auto locked = keygen(keys, "locked", {"-t", "ed25519"}, "secret");
  const auto lockedPEM = keygen(keys, "locked-pem", {"-t", "ecdsa", "-m", "PEM"}, "secret");
  struct Case {
    const SecretBytes* key;
    const char* passphrase;
    std::optional<SSHError> expected;
  };
  const Case cases[] = {
      {&open, nullptr, std::nullopt},
      {&locked, "secret", std::nullopt},
      {&locked, nullptr, SSHError::keyPassphraseRequired()},
      {&locked, "wrong", SSHError::keyPassphraseIncorrect()},
      {&lockedPEM, nullptr, SSHError::keyPassphraseRequired()},
      {&lockedPEM, "", SSHError::keyPassphraseRequired()},
      // Encrypted PEM keys are left to libssh2 to decrypt.
      {&lockedPEM, "anything", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyServices::checkPrivateKey(*c.key, text(c.passphrase)), c.expected)
        << (c.passphrase ? c.passphrase : "-");
  }
  const auto garbage = KeyServices::checkPrivateKey(SecretBytes(std::string_view("not a key")), std::nullopt);
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->errorCase(), SSHError::Case::keyUnreadable);
}

TEST(KeyServices, KeyLibSSH2CouldNotUse) {
  TemporaryDirectory keys;
  EXPECT_EQ(
      KeyServices::privateKeyUseFailure(keygen(keys, "locked", {"-t", "ed25519"}, "secret"), "libssh2 text"),
      SSHError::keyPassphraseIncorrect());
  EXPECT_EQ(KeyServices::privateKeyUseFailure(keygen(keys, "open", {"-t", "ed25519"}, ""), "libssh2 text"),
            SSHError::keyUnreadable("libssh2 text"));
  EXPECT_EQ(KeyServices::privateKeyUseFailure(SecretBytes(std::string_view("junk")), "libssh2 text"),
            SSHError::keyUnreadable("libssh2 text"));
}

}  // namespace
}  // namespace cvl
