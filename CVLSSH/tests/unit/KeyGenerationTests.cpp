#include <gtest/gtest.h>

#include <unordered_set>

#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHKeyGenerator.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

using OpenSSHKeyFormat::Container;

TEST(SSHKeyGenerator, MakesEd25519Keys) {
  const auto key = SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "me@laptop", std::nullopt, 16);
  EXPECT_EQ(key.publicKey.algorithm, "ssh-ed25519");
  EXPECT_EQ(key.publicKey.blob.size(), 51u);
  EXPECT_EQ(key.publicKey.comment, "me@laptop");
  const auto decrypted = Container::parse(key.privateKey.text()).decrypt(std::nullopt);
  EXPECT_EQ(decrypted.algorithm, "ssh-ed25519");
  EXPECT_EQ(decrypted.fields.size(), 4u + 32 + 4 + 64);
  EXPECT_EQ(decrypted.comment, "me@laptop");
  SSHWireReader fields(decrypted.fields.view());
  const ByteView publicKey = fields.readString();
  const ByteView both = fields.readString();
  EXPECT_TRUE(std::equal(publicKey.begin(), publicKey.end(), both.begin() + 32));
  EXPECT_TRUE(std::equal(publicKey.begin(), publicKey.end(), key.publicKey.blob.end() - 32));
}

TEST(SSHKeyGenerator, MakesECDSAKeysOfBothCurves) {
  const struct {
    SSHKeyGenerationType type;
    const char* curve;
    std::size_t pointLength;
    std::size_t scalarWidth;
  } cases[] = {{SSHKeyGenerationType::ecdsaP256(), "nistp256", 65, 32},
               {SSHKeyGenerationType::ecdsaP384(), "nistp384", 97, 48}};
  for (const auto& c : cases) {
    const auto key = SSHKeyGenerator::generate(c.type, "", std::nullopt, 16);
    EXPECT_EQ(key.publicKey.algorithm, std::string("ecdsa-sha2-") + c.curve);
    SSHWireReader blob(key.publicKey.blob);
    EXPECT_EQ(blob.readText(), key.publicKey.algorithm);
    EXPECT_EQ(blob.readText(), c.curve);
    const ByteView point = blob.readString();
    EXPECT_EQ(point.size(), c.pointLength);
    EXPECT_EQ(point[0], 0x04);
    EXPECT_TRUE(blob.isAtEnd());

    const auto decrypted = Container::parse(key.privateKey.text()).decrypt(std::nullopt);
    SSHWireReader fields(decrypted.fields.view());
    EXPECT_EQ(fields.readText(), c.curve);
    EXPECT_EQ(fields.readString().size(), c.pointLength);
    const ByteView scalar = fields.readString();
    // An mpint: a zero byte in front exactly when the top bit is set.
    if (scalar.size() == c.scalarWidth + 1) {
      EXPECT_EQ(scalar[0], 0);
      EXPECT_GE(scalar[1], 0x80);
    } else {
      EXPECT_LE(scalar.size(), c.scalarWidth);
      EXPECT_LT(scalar[0], 0x80);
    }
  }
}

TEST(SSHKeyGenerator, MakesRSAKeysOfTheAcceptedSizesOnly) {
  EXPECT_EQ(
      keyError([] { SSHKeyGenerator::generate(SSHKeyGenerationType::rsa(2048), "", std::nullopt, 16); }),
      SSHKeyError::unsupported("RSA size 2048"));
  for (int bits : {3072, 4096}) {
    SCOPED_TRACE(bits);
    const auto key = SSHKeyGenerator::generate(SSHKeyGenerationType::rsa(bits), "r", std::nullopt, 16);
    SSHWireReader blob(key.publicKey.blob);
    EXPECT_EQ(blob.readText(), "ssh-rsa");
    const ByteView e = blob.readString();
    EXPECT_EQ(Bytes(e.begin(), e.end()), hex("010001"));
    const ByteView n = blob.readString();
    EXPECT_EQ(n.size(), static_cast<std::size_t>(bits / 8 + 1));
    EXPECT_EQ(n[0], 0);
    EXPECT_TRUE(blob.isAtEnd());
    const auto decrypted = Container::parse(key.privateKey.text()).decrypt(std::nullopt);
    SSHWireReader fields(decrypted.fields.view());
    const ByteView fieldN = fields.readString();
    EXPECT_TRUE(std::equal(fieldN.begin(), fieldN.end(), n.begin(), n.end()));
    for (int i = 0; i < 5; ++i) fields.readString();
    EXPECT_TRUE(fields.isAtEnd());
  }
}

TEST(SSHKeyGenerator, EncryptsWithAPassphrase) {
  const auto key = SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "c", "pass", 16);
  const Container container = Container::parse(key.privateKey.text());
  EXPECT_EQ(container.cipher, "aes256-ctr");
  EXPECT_EQ(container.kdf, "bcrypt");
  SSHWireReader options(container.kdfOptions);
  options.readString();
  EXPECT_EQ(options.readUInt32(), 16u);
  EXPECT_EQ(keyError([&] { container.decrypt("other"); }), SSHKeyError::wrongPassphrase());
  EXPECT_EQ(container.decrypt("pass").comment, "c");
  EXPECT_EQ(keyError([] { SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "", "pass", 0); }),
            SSHKeyError::generationFailed("bcrypt rounds must be >= 1"));
  // The view passes no passphrase for an empty field; an empty one also writes an open file.
  EXPECT_EQ(Container::parse(
                SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "", "", 0).privateKey.text())
                .cipher,
            "none");
}

TEST(SSHKeyGenerationType, IsEqualAndHashableByCaseAndSize) {
  EXPECT_EQ(SSHKeyGenerationType::rsa(4096), SSHKeyGenerationType::rsa(4096));
  EXPECT_NE(SSHKeyGenerationType::rsa(4096), SSHKeyGenerationType::rsa(3072));
  EXPECT_NE(SSHKeyGenerationType::ecdsaP256(), SSHKeyGenerationType::ecdsaP384());
  const std::unordered_set<SSHKeyGenerationType> types = {
      SSHKeyGenerationType::ed25519(), SSHKeyGenerationType::rsa(3072), SSHKeyGenerationType::rsa(3072)};
  EXPECT_EQ(types.size(), 2u);
}

TEST(SSHKeyGenerator, FingerprintIgnoresTheComment) {
  auto key = SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "one", std::nullopt, 16).publicKey;
  const std::string before = key.fingerprint();
  key.comment = "two";
  EXPECT_EQ(key.fingerprint(), before);
}

}  // namespace
}  // namespace cvl
