#include <gtest/gtest.h>

#include "CVLSSH/Keys/DERReader.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/PKCS1RSAPrivateKey.h"
#include "CVLSSH/Keys/SSHKeyGenerator.h"
#include "CVLSSH/Keys/SSHPrivateKeyInfo.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

std::string pem(const std::string& label, const std::string& body) {
  return "-----BEGIN " + label + "-----\n" + body + "\n-----END " + label + "-----\n";
}

TEST(SSHPrivateKeyInfo, DescribesOpenSSHFiles) {
  const auto open = SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "laptop", std::nullopt, 16);
  EXPECT_EQ(SSHPrivateKeyInfo::parse(open.privateKey.text()),
            (SSHPrivateKeyInfo{SSHPrivateKeyFormat::openSSH, SSHKeyFamily::ed25519, false, open.publicKey}));

  const auto locked = SSHKeyGenerator::generate(SSHKeyGenerationType::ecdsaP256(), "work", "pw", 2);
  SSHPublicKey withoutComment = locked.publicKey;
  withoutComment.comment = "";
  EXPECT_EQ(SSHPrivateKeyInfo::parse(locked.privateKey.text()),
            (SSHPrivateKeyInfo{SSHPrivateKeyFormat::openSSH, SSHKeyFamily::ecdsa, true, withoutComment}));

  const SecurityKeyHandle handle{
      SecurityKeyHandle::Algorithm::ed25519, Bytes(32, 7), "ssh:", 1, Bytes(16, 9), "fido"};
  const auto info = SSHPrivateKeyInfo::parse(handle.keyFileText());
  EXPECT_EQ(info.family, std::nullopt);
  ASSERT_TRUE(info.publicKey);
  EXPECT_EQ(info.publicKey->algorithm, "sk-ssh-ed25519@openssh.com");
  EXPECT_EQ(info.publicKey->comment, "fido");
}

TEST(SSHPrivateKeyInfo, ClassifiesPEMAndPKCS8ArmourWithoutDecoding) {
  const struct {
    std::string text;
    SSHPrivateKeyFormat format;
    std::optional<SSHKeyFamily> family;
    bool encrypted;
  } cases[] = {
      {pem("RSA PRIVATE KEY", "not even base64"), SSHPrivateKeyFormat::pem, SSHKeyFamily::rsa, false},
      {pem("RSA PRIVATE KEY", "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nAAAA"),
       SSHPrivateKeyFormat::pem, SSHKeyFamily::rsa, true},
      {pem("EC PRIVATE KEY", "AAAA"), SSHPrivateKeyFormat::pem, SSHKeyFamily::ecdsa, false},
      {pem("DSA PRIVATE KEY", "AAAA"), SSHPrivateKeyFormat::pem, SSHKeyFamily::dsa, false},
      {pem("PRIVATE KEY", "AAAA"), SSHPrivateKeyFormat::pkcs8, std::nullopt, false},
      {pem("ENCRYPTED PRIVATE KEY", "AAAA"), SSHPrivateKeyFormat::pkcs8, std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SSHPrivateKeyInfo::parse(c.text),
              (SSHPrivateKeyInfo{c.format, c.family, c.encrypted, std::nullopt}))
        << c.text;
  }
}

TEST(SSHPrivateKeyInfo, RefusesWhatIsNotAPrivateKey) {
  const std::string swapped = "-----END RSA PRIVATE KEY-----\nAAAA\n-----BEGIN RSA PRIVATE KEY-----\n";
  const std::string refused[] = {"", swapped, "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA== me",
                                 std::string(1048576, 'a')};
  for (const auto& text : refused) {
    EXPECT_EQ(keyError([&] { SSHPrivateKeyInfo::parse(text); }),
              SSHKeyError::invalidFormat("not a private key"));
  }
  EXPECT_EQ(keyError([] { SSHPrivateKeyInfo::parse(std::string(1048577, 'a')); }),
            SSHKeyError::invalidFormat("file too large"));
}

TEST(SSHPrivateKeyInfo, ChecksPassphrasesOfOpenSSHKeysOnly) {
  const auto key = SSHKeyGenerator::generate(SSHKeyGenerationType::ed25519(), "", "pw", 2);
  EXPECT_NO_THROW(SSHPrivateKeyInfo::checkPassphrase(key.privateKey.text(), "pw"));
  EXPECT_EQ(keyError([&] { SSHPrivateKeyInfo::checkPassphrase(key.privateKey.text(), "nope"); }),
            SSHKeyError::wrongPassphrase());
  EXPECT_EQ(keyError([&] { SSHPrivateKeyInfo::checkPassphrase(key.privateKey.text(), std::nullopt); }),
            SSHKeyError::passphraseRequired());
  EXPECT_EQ(
      keyError([] { SSHPrivateKeyInfo::checkPassphrase(pem("RSA PRIVATE KEY", "AAAA"), std::nullopt); }),
      SSHKeyError::unsupported("non-OpenSSH format"));
}

TEST(SSHPrivateKeyFormat, RoundTripsRawValues) {
  for (auto format : allCases<SSHPrivateKeyFormat>()) {
    EXPECT_EQ(fromRawValue<SSHPrivateKeyFormat>(rawValue(format)), format);
  }
  EXPECT_EQ(rawValue(SSHPrivateKeyFormat::openSSH), "openSSH");
  EXPECT_EQ(fromRawValue<SSHPrivateKeyFormat>("openssh"), std::nullopt);
}

TEST(DERReader, ReadsShortAndLongLengths) {
  const Bytes shortForm = hex("0402abcd");
  const ByteView contents = DERReader(shortForm).readElement(0x04);
  EXPECT_EQ(Bytes(contents.begin(), contents.end()), hex("abcd"));
  const Bytes longForm = hex("04 8102 abcd");
  DERReader reader(longForm);
  EXPECT_EQ(reader.readElement(0x04).size(), 2u);
  EXPECT_TRUE(reader.isAtEnd());
  const Bytes fourBytes = hex("04 8400000001 ff");
  EXPECT_EQ(DERReader(fourBytes).readElement(0x04).size(), 1u);
  for (const char* bad : {"0480", "04 8500000000 01", "0403abcd", "0502abcd", "04", "04 82 00"}) {
    const Bytes bytes = hex(bad);
    EXPECT_EQ(keyError([&] { DERReader(bytes).readElement(0x04); }), SSHKeyError::invalidFormat("bad DER"))
        << bad;
  }
}

TEST(PKCS1RSAPrivateKey, ReadsTheIntegersItKeeps) {
  // version, n, e, d, p, q, dp, dq, qInv, then one more that is ignored.
  const Bytes der = hex("3021 020100 0202 00c1 0203010001 020105 020107 02010b 02010d 02010e 020111 020113");
  const auto key = PKCS1RSAPrivateKey::parse(der);
  EXPECT_EQ(key.n, hex("00c1"));
  EXPECT_EQ(key.e, hex("010001"));
  EXPECT_EQ(plain(key.d), hex("05"));
  EXPECT_EQ(plain(key.p), hex("07"));
  EXPECT_EQ(plain(key.q), hex("0b"));
  EXPECT_EQ(plain(key.qInv), hex("11"));
  EXPECT_EQ(keyError([] { PKCS1RSAPrivateKey::parse(hex("300a 020100 020201c1 020103")); }),
            SSHKeyError::invalidFormat("short RSA key"));
  EXPECT_EQ(keyError([] { PKCS1RSAPrivateKey::parse(hex("3005 020100 0400")); }),
            SSHKeyError::invalidFormat("bad DER"));
  EXPECT_EQ(keyError([] { PKCS1RSAPrivateKey::parse(hex("3105 020100")); }),
            SSHKeyError::invalidFormat("bad DER"));
}

}  // namespace
}  // namespace cvl
