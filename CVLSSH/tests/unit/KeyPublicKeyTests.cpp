#include <gtest/gtest.h>

#include <unordered_set>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Keys/SSHKeyFamily.h"
#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

Bytes ed25519Blob() {
  Bytes blob;
  appendSSHString(blob, "ssh-ed25519");
  appendSSHString(blob, ByteView(Bytes(32, 0x42)));
  return blob;
}

std::string encodedBlob() { return base64Encode(ed25519Blob()); }

TEST(SSHPublicKey, ParsesLinesWithTheirComments) {
  const struct {
    std::string line;
    std::string comment;
  } cases[] = {
      {"  ssh-ed25519 " + encodedBlob() + " laptop \n", "laptop"},
      {"ssh-ed25519 " + encodedBlob(), ""},
      {"ssh-ed25519   " + encodedBlob() + "  my  laptop", " my  laptop"},
      {"ssh-ed25519 " + encodedBlob() + " a\tb c", "a\tb c"},
  };
  for (const auto& c : cases) {
    const auto key = SSHPublicKey::parseLine(c.line);
    EXPECT_EQ(key.algorithm, "ssh-ed25519");
    EXPECT_EQ(key.blob, ed25519Blob());
    EXPECT_EQ(key.comment, c.comment) << c.line;
  }
}

TEST(SSHPublicKey, RefusesWhatIsNotAPublicKeyLine) {
  Bytes rsaNamed;
  appendSSHString(rsaNamed, "ssh-rsa");
  const std::string refused[] = {
      "",
      "ssh-ed25519",
      "ssh-ed25519\t" + encodedBlob(),
      "ssh-rsa " + encodedBlob(),
      "ssh-ed25519 " + encodedBlob().substr(1),
      "ssh-ed25519 " + encodedBlob() + "\n" + encodedBlob(),
      "SSH-ED25519 " + encodedBlob(),
      "ssh-ed25519 " + base64Encode(Bytes{0, 0, 0, 0}),
  };
  for (const auto& line : refused) {
    EXPECT_EQ(keyError([&] { SSHPublicKey::parseLine(line); }),
              SSHKeyError::invalidFormat("not a public key line"))
        << line;
  }
}

TEST(SSHPublicKey, WritesLinesWithCleanedComments) {
  SSHPublicKey key{"ssh-ed25519", ed25519Blob(), "a\r\nb"};
  EXPECT_EQ(key.line(), "ssh-ed25519 " + encodedBlob() + " a  b");
  key.comment = "";
  EXPECT_EQ(key.line(), "ssh-ed25519 " + encodedBlob());
  key.comment = "  ";
  EXPECT_EQ(key.line(), "ssh-ed25519 " + encodedBlob() + "   ");
  EXPECT_EQ(SSHPublicKey::authorizedKeysLine(ed25519Blob(), "me\n"), "ssh-ed25519 " + encodedBlob() + " me ");
  EXPECT_EQ(SSHPublicKey::authorizedKeysLine(hex("0000"), ""), "unknown AAA=");
  EXPECT_EQ(SSHPublicKey::parseLine(SSHPublicKey{"ssh-ed25519", ed25519Blob(), "x y"}.line()),
            (SSHPublicKey{"ssh-ed25519", ed25519Blob(), "x y"}));
}

TEST(SSHPublicKey, FingerprintsTheBlobAlone) {
  const SSHPublicKey a{"ssh-ed25519", ed25519Blob(), "one"};
  const SSHPublicKey b{"ssh-ed25519", ed25519Blob(), "two"};
  EXPECT_EQ(a.fingerprint(), b.fingerprint());
  EXPECT_TRUE(a.fingerprint().starts_with("SHA256:"));
  EXPECT_EQ(a.fingerprint().size(), 7u + 43u);
  EXPECT_EQ(a.fingerprint().find('='), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(std::unordered_set<SSHPublicKey>({a, b, a}).size(), 2u);
}

TEST(SSHKeyFamily, MapsAlgorithmsAndRawValues) {
  const struct {
    const char* algorithm;
    std::optional<SSHKeyFamily> family;
  } cases[] = {
      {"ssh-ed25519", SSHKeyFamily::ed25519}, {"ssh-rsa", SSHKeyFamily::rsa},
      {"ssh-dss", SSHKeyFamily::dsa},         {"ecdsa-sha2-nistp521", SSHKeyFamily::ecdsa},
      {"ecdsa-sha2-", SSHKeyFamily::ecdsa},   {"sk-ssh-ed25519@openssh.com", std::nullopt},
      {"rsa-sha2-256", std::nullopt},         {"SSH-RSA", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SSHKeyFamilies::fromAlgorithm(c.algorithm), c.family) << c.algorithm;
  EXPECT_EQ(allCases<SSHKeyFamily>(),
            (std::vector{SSHKeyFamily::ed25519, SSHKeyFamily::ecdsa, SSHKeyFamily::rsa, SSHKeyFamily::dsa}));
  for (SSHKeyFamily family : allCases<SSHKeyFamily>())
    EXPECT_EQ(fromRawValue<SSHKeyFamily>(rawValue(family)), family);
  EXPECT_EQ(rawValue(SSHKeyFamily::ed25519), "ed25519");
  EXPECT_EQ(fromRawValue<SSHKeyFamily>("ecdsa-sha2-nistp256"), std::nullopt);
  EXPECT_EQ((SSHPublicKey{"ecdsa-sha2-nistp256", {}, ""}.family()), SSHKeyFamily::ecdsa);
}

}  // namespace
}  // namespace cvl
