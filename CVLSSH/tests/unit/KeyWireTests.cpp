#include <gtest/gtest.h>

#include "CVLSSH/Keys/SSHKeyBlob.h"
#include "CVLSSH/Keys/SSHKeyCrypto.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

TEST(SSHWireWriter, WritesMPIntsInTheirShortestForm) {
  const struct {
    const char* magnitude;
    const char* expected;
  } cases[] = {
      {"00007f", "000000017f"}, {"80", "000000020080"},   {"0000", "00000000"},
      {"", "00000000"},         {"0100", "000000020100"},
  };
  for (const auto& c : cases) {
    Bytes out;
    appendSSHMPInt(out, hex(c.magnitude));
    EXPECT_EQ(out, hex(c.expected)) << c.magnitude;
    SecretBytes secret;
    appendSSHMPInt(secret, hex(c.magnitude));
    EXPECT_EQ(plain(secret), hex(c.expected)) << c.magnitude;
  }
}

TEST(SSHWireWriter, WritesIntegersStringsAndECDSASignatures) {
  Bytes out;
  appendSSHUInt32(out, 0x01020304);
  appendSSHString(out, "abc");
  appendSSHString(out, ByteView(hex("ff")));
  EXPECT_EQ(out, hex("01020304 00000003616263 00000001ff"));

  Bytes signature;
  appendSSHECDSASignature(signature, "x", hex("80 01"));
  EXPECT_EQ(signature, hex("0000000178 0000000b 000000020080 0000000101"));
}

TEST(SSHWireReader, ReadsAndRefusesTruncatedData) {
  const Bytes three = hex("000000");
  SSHWireReader reader(three);
  EXPECT_EQ(keyError([&] { reader.readUInt32(); }), SSHKeyError::invalidFormat("truncated data"));
  EXPECT_EQ(reader.position(), 0);
  EXPECT_EQ(keyError([&] { reader.readBytes(-1); }), SSHKeyError::invalidFormat("truncated data"));
  EXPECT_EQ(reader.readBytes(3).size(), 3u);
  EXPECT_TRUE(reader.isAtEnd());

  const Bytes data = hex("00000003616263 ff");
  SSHWireReader text(data);
  SSHWireReader copy = text;
  EXPECT_EQ(text.readText(), "abc");
  EXPECT_EQ(text.readByte(), 0xff);
  EXPECT_EQ(copy.position(), 0);
  EXPECT_EQ(copy.readString().size(), 3u);
}

TEST(SSHWireReader, LimitsStringLengthsAndChecksText) {
  const Bytes atLimit = hex("01000000");
  SSHWireReader limit(atLimit);
  EXPECT_EQ(keyError([&] { limit.readString(); }), SSHKeyError::invalidFormat("truncated data"));
  const Bytes aboveLimit = hex("01000001");
  SSHWireReader above(aboveLimit);
  EXPECT_EQ(keyError([&] { above.readText(); }), SSHKeyError::invalidFormat("field too long"));
  const Bytes invalid = hex("00000002c328");
  SSHWireReader bad(invalid);
  EXPECT_EQ(keyError([&] { bad.readText(); }), SSHKeyError::invalidFormat("invalid text"));
}

TEST(SSHKeyBlob, NamesTheAlgorithmOfWellFormedBlobs) {
  Bytes ed25519;
  appendSSHString(ed25519, "ssh-ed25519");
  appendSSHString(ed25519, ByteView(Bytes(32, 1)));
  EXPECT_EQ(keyBlobAlgorithm(ed25519), "ssh-ed25519");

  Bytes longest;
  appendSSHString(longest, std::string(64, 'a'));
  EXPECT_EQ(keyBlobAlgorithm(longest), std::string(64, 'a'));

  Bytes tooLong;
  appendSSHString(tooLong, std::string(65, 'a'));
  EXPECT_EQ(keyBlobAlgorithm(tooLong), std::nullopt);
  for (const char* blob :
       {"", "000000", "00000000", "0000000361206263", "000000036162ff", "00000004616263"}) {
    EXPECT_EQ(keyBlobAlgorithm(hex(blob)), std::nullopt) << blob;
  }
}

TEST(SSHKeyBlob, NamesLibssh2HostKeyTypes) {
  const char* names[] = {"unknown",
                         "ssh-rsa",
                         "ssh-dss",
                         "ecdsa-sha2-nistp256",
                         "ecdsa-sha2-nistp384",
                         "ecdsa-sha2-nistp521",
                         "ssh-ed25519",
                         "unknown"};
  for (int type = 0; type < 8; ++type) EXPECT_EQ(hostKeyTypeName(type), names[type]) << type;
}

TEST(SSHKeyCrypto, AESCounterModeIsItsOwnInverse) {
  const Bytes key(32, 9);
  const Bytes iv(16, 3);
  const Bytes input = bytesFromString("a private section that spans blocks");
  const SecretBytes once = aesCTR(key, iv, input);
  EXPECT_NE(plain(once), input);
  EXPECT_EQ(plain(aesCTR(key, iv, once.view())), input);
  EXPECT_TRUE(aesCTR(key, iv, {}).empty());
  EXPECT_EQ(keyError([&] { aesCTR(Bytes(20, 0), iv, input); }),
            SSHKeyError::invalidFormat("bad AES key or IV length"));
  EXPECT_EQ(keyError([&] { aesCTR(key, Bytes(8, 0), input); }),
            SSHKeyError::invalidFormat("bad AES key or IV length"));
  EXPECT_EQ(randomBytes(24).size(), 24u);
}

TEST(SSHKeyError, ComparesCaseAndText) {
  EXPECT_EQ(SSHKeyError::invalidFormat("a"), SSHKeyError::invalidFormat("a"));
  EXPECT_FALSE(SSHKeyError::invalidFormat("a") == SSHKeyError::invalidFormat("b"));
  EXPECT_FALSE(SSHKeyError::invalidFormat("a") == SSHKeyError::unsupported("a"));
  EXPECT_EQ(SSHKeyError::wrongPassphrase(), SSHKeyError::wrongPassphrase());
  EXPECT_TRUE(SSHKeyError::passphraseRequired().message().empty());
}

}  // namespace
}  // namespace cvl
