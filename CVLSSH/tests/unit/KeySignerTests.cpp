#include <gtest/gtest.h>

#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHKeyGenerator.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/Keys/SSHSignatureVerifier.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/Keys/SecureEnclaveSigner.h"
#include "CVLSSH/Keys/SoftwareP256Signer.h"
#include "CVLSSH/tests/KeyTestSupport.h"
#include "CVLTestSupport/Peers/SwtpmServer.h"

namespace cvl {
namespace {

// An "ecdsa-sha2-nistp256" file whose private scalar is written exactly as given.
std::string p256FileWithScalar(const Bytes& scalarField) {
  const auto key = ECPrivateKey::generate(EllipticCurve::p256);
  const Bytes point = key.publicKey().x963Representation();
  Bytes fields;
  appendSSHString(fields, "nistp256");
  appendSSHString(fields, ByteView(point));
  appendSSHString(fields, ByteView(scalarField));
  return std::string(OpenSSHKeyFormat::write("ecdsa-sha2-nistp256",
                                             SSHSignatureFormat::ecdsaP256PublicKeyBlob(point), fields, "",
                                             std::nullopt, 16)
                         .text());
}

TEST(SoftwareP256Signer, SignsWhatTheVerifierAccepts) {
  const auto generated = SSHKeyGenerator::generate(SSHKeyGenerationType::ecdsaP256(), "c", "pw", 2);
  auto signer = SoftwareP256Signer::fromOpenSSHKeyText("laptop key", generated.privateKey.text(), "pw");
  EXPECT_EQ(signer.name(), "laptop key");
  EXPECT_EQ(signer.publicKeyBlob(), generated.publicKey.blob);
  const Bytes data = bytesFromString("authenticate me");
  for (int i = 0; i < 8; ++i) {
    const Bytes blob = signer.sign(data, {});
    EXPECT_TRUE(SSHSignatureVerifier::verify(blob, data, signer.publicKeyBlob(), false));
    SSHWireReader reader(blob);
    EXPECT_EQ(reader.readText(), "ecdsa-sha2-nistp256");
    EXPECT_LE(reader.readString().size(), 74u);
    EXPECT_TRUE(reader.isAtEnd());
  }
}

TEST(SoftwareP256Signer, ReadsOnlyP256ScalarsThatFit) {
  const auto ed = SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "", std::nullopt, 16);
  EXPECT_EQ(
      keyError([&] { SoftwareP256Signer::fromOpenSSHKeyText("k", ed.privateKey.text(), std::nullopt); }),
      SSHKeyError::unsupported("ssh-ed25519"));

  Bytes padded(1, 0);
  appendBytes(padded, plain(ECPrivateKey::generate(EllipticCurve::p256).scalar()));
  EXPECT_NO_THROW(SoftwareP256Signer::fromOpenSSHKeyText("k", p256FileWithScalar(padded), std::nullopt));
  const Bytes shortScalar = hex("07");
  EXPECT_NO_THROW(SoftwareP256Signer::fromOpenSSHKeyText("k", p256FileWithScalar(shortScalar), std::nullopt));

  for (const Bytes& bad : {Bytes(33, 0x01), Bytes(), Bytes(32, 0xff)}) {
    EXPECT_EQ(
        keyError([&] { SoftwareP256Signer::fromOpenSSHKeyText("k", p256FileWithScalar(bad), std::nullopt); }),
        SSHKeyError::invalidFormat("bad P-256 key"));
  }
}

TEST(SoftwareP256Signer, TakesTheBlobFromTheKeyItself) {
  const auto key = ECPrivateKey::generate(EllipticCurve::p256);
  const SoftwareP256Signer signer("n", key);
  EXPECT_EQ(signer.publicKeyBlob(),
            SSHSignatureFormat::ecdsaP256PublicKeyBlob(key.publicKey().x963Representation()));
  EXPECT_EQ(keyError([] { SoftwareP256Signer("n", ECPrivateKey::generate(EllipticCurve::p384)); }),
            SSHKeyError::invalidFormat("bad P-256 key"));
}

TEST(SecureEnclaveSigner, IsUnavailableWithoutATPM) {
  SwtpmServer::Selected missing("device:/nonexistent/tpmrm0");
  EXPECT_FALSE(SecureEnclaveSigner::isAvailable());
  const auto unavailable = HardwareKeyError::unavailable("TPM");
  for (bool presence : {false, true}) {
    EXPECT_EQ(hardwareError([&] { SecureEnclaveSigner::generateKey(presence); }), unavailable);
  }
  // Key data that is not a TPM key is refused as it is read, before any TPM is asked.
  EXPECT_EQ(hardwareError([] { SecureEnclaveSigner("key", Bytes(64, 0x5c), "Sign in"); }).errorCase(),
            HardwareKeyError::Case::invalidData);
}

}  // namespace
}  // namespace cvl
