#include <gtest/gtest.h>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/Keys/SSHSignatureVerifier.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

namespace Format = SSHSignatureFormat;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) appendBytes(out, part);
  return out;
}

Bytes derOf(const Bytes& raw) {
  Bytes body;
  for (ByteView half : {ByteView(raw).first(32), ByteView(raw).last(32)}) {
    body.push_back(0x02);
    const bool pad = half[0] >= 0x80;
    body.push_back(static_cast<std::uint8_t>(32 + (pad ? 1 : 0)));
    if (pad) body.push_back(0);
    appendBytes(body, half);
  }
  Bytes der{0x30, static_cast<std::uint8_t>(body.size())};
  appendBytes(der, body);
  return der;
}

TEST(SSHSignatureFormat, ReadsDERSignatures) {
  const auto [r, s] = Format::derECDSAComponents(hex("3006020101020102"));
  EXPECT_EQ(r, hex("01"));
  EXPECT_EQ(s, hex("02"));
  EXPECT_EQ(Format::skECDSAP256Signature(hex("3006020101020102"), 0x01, 5),
            concat({hex("00000022"), bytesFromString("sk-ecdsa-sha2-nistp256@openssh.com"),
                    hex("0000000a 00000001 01 00000001 02"), hex("01 00000005")}));

  Bytes high = hex("80");
  high.resize(32, 0x11);
  const Bytes wide = concat({hex("3026 0221 00"), high, hex("020101")});
  EXPECT_EQ(Format::derECDSAComponents(wide).first, high);
  const Bytes longForm = concat({hex("3081 06"), hex("020101 020102")});
  EXPECT_EQ(Format::derECDSAComponents(longForm).second, hex("02"));
  EXPECT_EQ(Format::derECDSAComponents(hex("3006 020100 020102")).first, Bytes());

  Bytes tooWide = hex("02 21");
  tooWide.resize(2 + 33, 0x12);
  const Bytes refused[] = {
      hex(""),
      hex("3106020101020102"),
      hex("3080020101020102"),
      hex("3083000006020101020102"),
      hex("3007020101020102ff"),
      hex("3007020101020102"),
      concat({hex("3026"), tooWide, hex("020101")}),
      concat({hex("3027 0222"), Bytes(34, 1), hex("020101")}),
      hex("3005 0200 020102"),
      hex("3006 030101 020102"),
  };
  for (const auto& der : refused) {
    EXPECT_EQ(hardwareError([&] { Format::derECDSAComponents(der); }),
              HardwareKeyError::invalidData("DER signature"))
        << hexEncode(der);
  }
}

TEST(SSHSignatureFormat, WritesRawSignatures) {
  Bytes raw(64, 0x01);
  raw[0] = 0x80;
  const Bytes body = Format::ecdsaP256SignatureBody(raw);
  SSHWireReader reader(body);
  EXPECT_EQ(reader.readString().size(), 33u);
  EXPECT_EQ(reader.readString().size(), 32u);
  for (std::size_t length : {63u, 65u}) {
    EXPECT_EQ(hardwareError([&] { Format::ecdsaP256SignatureBody(Bytes(length, 1)); }),
              HardwareKeyError::invalidData("P-256 signature length"));
  }
  Bytes blob;
  appendSSHString(blob, "ecdsa-sha2-nistp256");
  appendSSHString(blob, ByteView(body));
  EXPECT_EQ(Format::ecdsaP256Signature(raw), blob);

  EXPECT_EQ(Format::skEd25519Signature(Bytes(64, 0xaa), 0x05, 258),
            concat({hex("0000001a"), bytesFromString("sk-ssh-ed25519@openssh.com"), hex("00000040"),
                    Bytes(64, 0xaa), hex("05 00000102")}));
  EXPECT_EQ(hardwareError([] { Format::skEd25519Signature(Bytes(63, 1), 0, 0); }),
            HardwareKeyError::invalidData("Ed25519 signature length"));
}

TEST(SSHSignatureFormat, BuildsWhatSecurityKeysSign) {
  const Bytes data = Format::skSignedData("ssh:", 0x01, 0, {});
  EXPECT_EQ(data.size(), 69u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 32), sha256(bytesFromString("ssh:")));
  EXPECT_EQ(Bytes(data.begin() + 32, data.begin() + 37), hex("01 00000000"));
  EXPECT_EQ(Bytes(data.begin() + 37, data.end()), sha256({}));
}

TEST(SSHSignatureFormat, HandsLibssh2TheSignatureBytes) {
  Bytes plainBlob;
  appendSSHString(plainBlob, "ssh-ed25519");
  appendSSHString(plainBlob, "X");
  EXPECT_EQ(Format::signatureForCallback(plainBlob), bytesFromString("X"));
  plainBlob.push_back(0);
  EXPECT_EQ(hardwareError([&] { Format::signatureForCallback(plainBlob); }),
            HardwareKeyError::invalidData("trailing signature bytes"));
  EXPECT_EQ(hardwareError([] { Format::signatureForCallback(hex("0000000b7373")); }),
            HardwareKeyError::invalidData("signature blob"));
  Bytes skBlob;
  appendSSHString(skBlob, "sk-ssh-ed25519@openssh.com");
  EXPECT_EQ(Format::signatureForCallback(skBlob), Bytes());
  skBlob.push_back(7);
  EXPECT_EQ(Format::signatureForCallback(skBlob), hex("07"));
}

// Security-key signatures made here the way an authenticator makes them.
struct SecurityKeySignature {
  Bytes keyBlob;
  Bytes signatureBlob;
};

SecurityKeySignature skECDSA(const Bytes& data, std::uint8_t flags) {
  const auto key = ECPrivateKey::generate(EllipticCurve::p256);
  const Bytes keyBlob = Format::skECDSAP256PublicKeyBlob(key.publicKey().x963Representation(), "ssh:");
  const Bytes raw = key.sign(Format::skSignedData("ssh:", flags, 9, data));
  return {keyBlob, Format::skECDSAP256Signature(derOf(raw), flags, 9)};
}

SecurityKeySignature skEd25519(const Bytes& data, std::uint8_t flags) {
  const auto key = Ed25519PrivateKey::generate();
  const Bytes keyBlob = Format::skEd25519PublicKeyBlob(key.publicKey().raw(), "ssh:");
  return {keyBlob,
          Format::skEd25519Signature(key.sign(Format::skSignedData("ssh:", flags, 3, data)), flags, 3)};
}

TEST(SSHSignatureVerifier, ChecksEachAlgorithm) {
  const Bytes data = bytesFromString("session data");
  const auto key = ECPrivateKey::generate(EllipticCurve::p256);
  const Bytes keyBlob = Format::ecdsaP256PublicKeyBlob(key.publicKey().x963Representation());
  const Bytes signature = Format::ecdsaP256Signature(key.sign(data));
  EXPECT_TRUE(SSHSignatureVerifier::verify(signature, data, keyBlob, true));
  EXPECT_FALSE(SSHSignatureVerifier::verify(signature, bytesFromString("other"), keyBlob, false));

  for (const auto& sk : {skECDSA(data, 0x01), skEd25519(data, 0x05)}) {
    EXPECT_TRUE(SSHSignatureVerifier::verify(sk.signatureBlob, data, sk.keyBlob, true));
    Bytes flipped = sk.signatureBlob;
    flipped[flipped.size() - 10] ^= 1;
    EXPECT_FALSE(SSHSignatureVerifier::verify(flipped, data, sk.keyBlob, false));
    Bytes longer = sk.signatureBlob;
    longer.push_back(0);
    EXPECT_FALSE(SSHSignatureVerifier::verify(longer, data, sk.keyBlob, false));
    Bytes longerKey = sk.keyBlob;
    longerKey.push_back(0);
    EXPECT_FALSE(SSHSignatureVerifier::verify(sk.signatureBlob, data, longerKey, false));
  }
}

TEST(SSHSignatureVerifier, AppliesTheUserPresenceRule) {
  const Bytes data = bytesFromString("d");
  for (const auto& sk : {skECDSA(data, 0x00), skEd25519(data, 0x04)}) {
    EXPECT_FALSE(SSHSignatureVerifier::verify(sk.signatureBlob, data, sk.keyBlob, true));
    EXPECT_TRUE(SSHSignatureVerifier::verify(sk.signatureBlob, data, sk.keyBlob, false));
  }
}

TEST(SSHSignatureVerifier, RefusesMismatchedAndForeignForms) {
  const Bytes data = bytesFromString("d");
  const auto key = ECPrivateKey::generate(EllipticCurve::p256);
  const Bytes keyBlob = Format::ecdsaP256PublicKeyBlob(key.publicKey().x963Representation());
  const auto sk = skECDSA(data, 0x01);
  EXPECT_FALSE(SSHSignatureVerifier::verify(sk.signatureBlob, data, keyBlob, false));

  // r of 33 bytes that is not a zero byte before 32 bytes.
  const Bytes raw = key.sign(data);
  Bytes body;
  Bytes r(1, 0x01);
  appendBytes(r, ByteView(raw).first(32));
  appendSSHString(body, ByteView(r));
  appendSSHString(body, ByteView(raw).last(32));
  Bytes blob;
  appendSSHString(blob, "ecdsa-sha2-nistp256");
  appendSSHString(blob, ByteView(body));
  EXPECT_FALSE(SSHSignatureVerifier::verify(blob, data, keyBlob, false));

  const auto ed = Ed25519PrivateKey::generate();
  Bytes edKey;
  appendSSHString(edKey, "ssh-ed25519");
  appendSSHString(edKey, ByteView(ed.publicKey().raw()));
  Bytes edSignature;
  appendSSHString(edSignature, "ssh-ed25519");
  appendSSHString(edSignature, ByteView(ed.sign(data)));
  EXPECT_FALSE(SSHSignatureVerifier::verify(edSignature, data, edKey, false));
  EXPECT_FALSE(SSHSignatureVerifier::verify({}, data, {}, false));
}

}  // namespace
}  // namespace cvl
