#include <gtest/gtest.h>

#include <atomic>

#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/ECPublicKey.h"
#include "CVLCrypto/Platform/Ed25519PublicKey.h"
#include "CVLCrypto/Platform/RSAPublicKey.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/SSHAgentIdentity.h"
#include "CVLSSH/Keys/SSHKeyGenerator.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

SSHAgentKey agentKey(std::string_view text, std::optional<std::string_view> passphrase = std::nullopt) {
  return {"key", SecretBytes(text), passphrase ? std::optional(SecretBytes(*passphrase)) : std::nullopt};
}

std::string pemOf(const std::string& label, ByteView der, const std::string& headers = "") {
  const std::string encoded = base64Encode(der);
  std::string text = "-----BEGIN " + label + "-----\n" + headers;
  for (std::size_t i = 0; i < encoded.size(); i += 64) text += encoded.substr(i, 64) + "\n";
  return text + "-----END " + label + "-----\n";
}

// The algorithm name and the signature bytes of a signature blob.
std::pair<std::string, Bytes> splitSignature(const Bytes& blob) {
  SSHWireReader reader(blob);
  std::string name = reader.readText();
  const ByteView signature = reader.readString();
  EXPECT_TRUE(reader.isAtEnd());
  return {name, Bytes(signature.begin(), signature.end())};
}

TEST(SSHAgentIdentity, SignsWithOpenSSHEd25519Keys) {
  const auto generated = SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "mine", "pw", 2);
  const auto identity = SSHAgentIdentity::fromAgentKey(agentKey(generated.privateKey.text(), "pw"));
  EXPECT_EQ(identity.name, "key");
  EXPECT_EQ(identity.publicBlob, generated.publicKey.blob);
  EXPECT_EQ(identity.comment, "mine");
  const Bytes data = bytesFromString("agent request");
  for (std::uint32_t flags : {0u, 6u}) {
    const auto [name, signature] = splitSignature(identity.sign(data, flags));
    EXPECT_EQ(name, "ssh-ed25519");
    const Bytes publicKey(generated.publicKey.blob.end() - 32, generated.publicKey.blob.end());
    EXPECT_TRUE(Ed25519PublicKey::fromRaw(publicKey).verify(signature, data));
  }
  EXPECT_EQ(keyError([&] { SSHAgentIdentity::fromAgentKey(agentKey(generated.privateKey.text())); }),
            SSHKeyError::passphraseRequired());
}

TEST(SSHAgentIdentity, PicksTheRSAHashFromTheFlags) {
  const auto generated = SSHKeyGenerator::generate(SSHKeyGenerationType::rsa(3072), "", std::nullopt, 16);
  const auto identity = SSHAgentIdentity::fromAgentKey(agentKey(generated.privateKey.text()));
  SSHWireReader blob(identity.publicBlob);
  blob.readText();
  const ByteView e = blob.readString();
  const ByteView n = blob.readString();
  const auto publicKey = RSAPublicKey::fromComponents(n, e);
  const struct {
    std::uint32_t flags;
    const char* name;
    DigestAlgorithm digest;
  } cases[] = {{0, "ssh-rsa", DigestAlgorithm::sha1},        {1, "ssh-rsa", DigestAlgorithm::sha1},
               {8, "ssh-rsa", DigestAlgorithm::sha1},        {2, "rsa-sha2-256", DigestAlgorithm::sha256},
               {4, "rsa-sha2-512", DigestAlgorithm::sha512}, {6, "rsa-sha2-512", DigestAlgorithm::sha512}};
  const Bytes data = bytesFromString("to sign");
  for (const auto& c : cases) {
    const auto [name, signature] = splitSignature(identity.sign(data, c.flags));
    EXPECT_EQ(name, c.name) << c.flags;
    EXPECT_TRUE(publicKey.verify(c.digest, signature, data)) << c.flags;
  }
}

TEST(SSHAgentIdentity, BringsECDSAScalarsToTheCurveWidth) {
  const struct {
    EllipticCurve curve;
    const char* name;
    const char* curveName;
    std::size_t storedLength;
  } cases[] = {{EllipticCurve::p256, "ecdsa-sha2-nistp256", "nistp256", 33},
               {EllipticCurve::p384, "ecdsa-sha2-nistp384", "nistp384", 48},
               {EllipticCurve::p521, "ecdsa-sha2-nistp521", "nistp521", 65}};
  const Bytes data = bytesFromString("data");
  for (const auto& c : cases) {
    // P-521 scalars with a zero top byte (65 significant bytes) are common; make one.
    ECPrivateKey key = ECPrivateKey::generate(c.curve);
    while (c.curve == EllipticCurve::p521 && key.scalar()[0] != 0) key = ECPrivateKey::generate(c.curve);
    const Bytes scalar = plain(key.scalar());
    Bytes stored = c.storedLength > scalar.size() ? Bytes(c.storedLength - scalar.size(), 0) : Bytes();
    appendBytes(stored, ByteView(scalar).last(std::min(scalar.size(), c.storedLength)));
    const Bytes point = key.publicKey().x963Representation();
    Bytes fields;
    appendSSHString(fields, c.curveName);
    appendSSHString(fields, ByteView(point));
    appendSSHString(fields, ByteView(stored));
    const auto signer = SSHAgentIdentity::Signer::fromOpenSSHFields(c.name, fields);
    const SSHAgentIdentity identity{"k", {}, "", signer};
    const Bytes signature = identity.sign(data, 0);
    SSHWireReader blob(signature);
    EXPECT_EQ(blob.readText(), c.name);
    SSHWireReader body(blob.readString());
    Bytes raw;
    for (int half = 0; half < 2; ++half) {
      ByteView value = body.readString();
      while (!value.empty() && value[0] == 0) value = value.subspan(1);
      Bytes padded(scalarWidth(c.curve) - value.size(), 0);
      appendBytes(padded, value);
      appendBytes(raw, padded);
    }
    EXPECT_TRUE(ECPublicKey::fromX963(c.curve, point).verify(raw, data)) << c.name;
  }
}

TEST(SSHAgentIdentity, ReadsUnencryptedPEMRSAKeys) {
  const auto key = RSAPrivateKey::generate(2048);
  const SecretBytes der = key.pkcs1DER();
  const auto identity = SSHAgentIdentity::fromAgentKey(agentKey(pemOf("RSA PRIVATE KEY", der.view())));
  EXPECT_EQ(identity.comment, "");
  SSHWireReader blob(identity.publicBlob);
  EXPECT_EQ(blob.readText(), "ssh-rsa");
  const ByteView e = blob.readString();
  EXPECT_EQ(Bytes(e.begin(), e.end()), hex("010001"));
  const auto [name, signature] = splitSignature(identity.sign(bytesFromString("x"), 2));
  EXPECT_EQ(name, "rsa-sha2-256");
  EXPECT_TRUE(key.publicKey().verify(DigestAlgorithm::sha256, signature, bytesFromString("x")));

  EXPECT_EQ(keyError([&] {
              SSHAgentIdentity::fromAgentKey(agentKey(pemOf(
                  "RSA PRIVATE KEY", der.view(), "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,AA\n\n")));
            }),
            SSHKeyError::unsupported("encrypted PEM keys; convert to the OpenSSH format"));
  EXPECT_EQ(keyError([] {
              SSHAgentIdentity::fromAgentKey(
                  agentKey("-----BEGIN RSA PRIVATE KEY-----\nnot*base64\n-----END RSA PRIVATE KEY-----\n"));
            }),
            SSHKeyError::invalidFormat("bad PEM"));
}

TEST(SSHAgentIdentity, RefusesOtherFormatsAndTypes) {
  EXPECT_EQ(keyError([] {
              SSHAgentIdentity::fromAgentKey(agentKey(pemOf("PRIVATE KEY", bytesFromString("pkcs8 body"))));
            }),
            SSHKeyError::unsupported("key format for agent forwarding"));

  Bytes dssBlob;
  appendSSHString(dssBlob, "ssh-dss");
  Bytes dssFields;
  for (int i = 0; i < 5; ++i) appendSSHString(dssFields, ByteView(hex("01")));
  const SecretBytes dss = OpenSSHKeyFormat::write("ssh-dss", dssBlob, dssFields, "", std::nullopt, 16);
  EXPECT_EQ(keyError([&] { SSHAgentIdentity::fromAgentKey(agentKey(dss.text())); }),
            SSHKeyError::unsupported("ssh-dss keys for agent forwarding"));

  const SecurityKeyHandle handle{
      SecurityKeyHandle::Algorithm::ed25519, Bytes(32, 1), "ssh:", 1, Bytes(8, 2), ""};
  EXPECT_EQ(keyError([&] { SSHAgentIdentity::fromAgentKey(agentKey(handle.keyFileText())); }),
            SSHKeyError::unsupported("sk-ssh-ed25519@openssh.com keys for agent forwarding"));

  Bytes shortEd25519;
  appendSSHString(shortEd25519, ByteView(Bytes(32, 1)));
  appendSSHString(shortEd25519, ByteView(Bytes(32, 2)));
  EXPECT_EQ(keyError([&] { SSHAgentIdentity::Signer::fromOpenSSHFields("ssh-ed25519", shortEd25519); }),
            SSHKeyError::invalidFormat("bad ed25519 key"));

  Bytes zeroScalar;
  appendSSHString(zeroScalar, "nistp256");
  appendSSHString(zeroScalar, ByteView(Bytes(65, 4)));
  appendSSHString(zeroScalar, ByteView());
  EXPECT_EQ(keyError([&] { SSHAgentIdentity::Signer::fromOpenSSHFields("ecdsa-sha2-nistp256", zeroScalar); }),
            SSHKeyError::invalidFormat("unreadable ecdsa-sha2-nistp256 key"));
}

class CountingSigner : public SSHExternalSigner {
 public:
  std::string name() const override { return "fido"; }
  Bytes publicKeyBlob() const override { return {}; }
  Bytes sign(ByteView, std::stop_token) override {
    ++calls;
    return {};
  }
  std::atomic<int> calls = 0;
};

TEST(SSHAgentIdentity, LeavesExternalSignersToTheirOwnSigning) {
  auto signer = std::make_shared<CountingSigner>();
  const SSHAgentIdentity identity{"fido", {}, "fido", {SSHAgentIdentity::Signer::ExternalKey{signer}}};
  EXPECT_EQ(keyError([&] { identity.sign(bytesFromString("d"), 0); }),
            SSHKeyError::unsupported("hardware keys sign asynchronously"));
  EXPECT_EQ(signer->calls, 0);
}

}  // namespace
}  // namespace cvl
