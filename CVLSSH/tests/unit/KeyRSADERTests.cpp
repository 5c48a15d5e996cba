#include <gtest/gtest.h>

#include "CVLCrypto/Platform/RSAPrivateKey.h"
#include "CVLSSH/Keys/PKCS1RSAPrivateKey.h"
#include "CVLSSH/Keys/RSAPrivateKeyDER.h"
#include "CVLSSH/Keys/SSHWireReader.h"
#include "CVLSSH/Keys/SSHWireWriter.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

struct Pair {
  const char* in;
  const char* out;
};

TEST(RSAPrivateKeyDER, EncodesIntegersLengthsAndSequences) {
  for (const auto& c : {Pair{"", "020100"}, Pair{"0000", "020100"}, Pair{"7f", "02017f"},
                        Pair{"80", "02020080"}, Pair{"00010001", "0203010001"}}) {
    SecretBytes out;
    derEncodeInteger(out, hex(c.in));
    EXPECT_EQ(plain(out), hex(c.out)) << c.in;
  }
  const struct {
    std::size_t length;
    const char* bytes;
  } lengths[] = {{0, "00"}, {127, "7f"}, {128, "8180"}, {255, "81ff"}, {256, "820100"}, {65536, "83010000"}};
  for (const auto& c : lengths) EXPECT_EQ(derEncodeLength(c.length), hex(c.bytes)) << c.length;
  EXPECT_EQ(plain(derEncodeSequence(hex("020100"))), hex("3003020100"));
  EXPECT_EQ(plain(derEncodeSequence(Bytes(200, 1))).size(), 203u);
}

TEST(RSAPrivateKeyDER, SubtractsOneAndTakesRemainders) {
  for (const auto& c : {Pair{"0100", "00ff"}, Pair{"0001", "0000"}, Pair{"100000", "0fffff"}}) {
    EXPECT_EQ(plain(bigEndianMinusOne(hex(c.in))), hex(c.out)) << c.in;
  }
  const struct {
    const char* x;
    const char* m;
    const char* remainder;
  } cases[] = {{"0100", "07", "04"},
               {"05", "07", "05"},
               {"07", "07", ""},
               {"1234", "0000", ""},
               {"ffffffffffffffffff", "0100000001", "ff"}};
  for (const auto& c : cases)
    EXPECT_EQ(plain(bigEndianRemainder(hex(c.x), hex(c.m))), hex(c.remainder)) << c.x;
}

// OpenSSL writes the CRT exponents into the keys it makes: our remainders must agree.
TEST(RSAPrivateKeyDER, RemaindersAgreeWithTheLibrarysCRTExponents) {
  const SecretBytes der = RSAPrivateKey::generate(2048).pkcs1DER();
  const auto parts = PKCS1RSAPrivateKey::parse(der.view());
  const SecretBytes dp = bigEndianRemainder(parts.d.view(), bigEndianMinusOne(parts.p.view()).view());
  const SecretBytes dq = bigEndianRemainder(parts.d.view(), bigEndianMinusOne(parts.q.view()).view());
  // Rebuilt with our exponents, the structure is the library's own byte for byte.
  SecretBytes content;
  derEncodeInteger(content, {});
  for (ByteView part : {ByteView(parts.n), ByteView(parts.e), parts.d.view(), parts.p.view(), parts.q.view(),
                        dp.view(), dq.view(), parts.qInv.view()}) {
    derEncodeInteger(content, part);
  }
  EXPECT_EQ(plain(derEncodeSequence(content.view())), plain(der));
}

TEST(RSAPrivateKeyDER, MakesSigningKeysFromOpenSSHFields) {
  const auto original = RSAPrivateKey::generate(2048);
  const auto parts = PKCS1RSAPrivateKey::parse(original.pkcs1DER().view());
  Bytes fields;
  for (ByteView part : {ByteView(parts.n), ByteView(parts.e), parts.d.view(), parts.qInv.view(),
                        parts.p.view(), parts.q.view()}) {
    appendSSHMPInt(fields, part);
  }
  SSHWireReader reader(fields);
  const auto key = rsaPrivateKeyFromOpenSSHFields(reader);
  const Bytes data = bytesFromString("d");
  EXPECT_EQ(key.sign(DigestAlgorithm::sha256, data), original.sign(DigestAlgorithm::sha256, data));

  fields.resize(fields.size() - 3);
  SSHWireReader truncated(fields);
  EXPECT_EQ(keyError([&] { rsaPrivateKeyFromOpenSSHFields(truncated); }),
            SSHKeyError::invalidFormat("truncated data"));
}

// A field longer than a 16,384-bit modulus is refused before any arithmetic on it; leading
// zeros do not count.
TEST(RSAPrivateKeyDER, RefusesFieldsBeyondTheLargestModulus) {
  const auto original = RSAPrivateKey::generate(2048);
  const auto parts = PKCS1RSAPrivateKey::parse(original.pkcs1DER().view());
  const auto fieldsWithD = [&](const Bytes& d) {
    Bytes fields;
    for (ByteView part : {ByteView(parts.n), ByteView(parts.e), ByteView(d), parts.qInv.view(),
                          parts.p.view(), parts.q.view()}) {
      appendSSHString(fields, part);
    }
    return fields;
  };
  Bytes padded(4096, 0);
  appendBytes(padded, parts.d.view());
  const Bytes accepted = fieldsWithD(padded);
  SSHWireReader acceptedReader(accepted);
  const Bytes data = bytesFromString("d");
  EXPECT_EQ(rsaPrivateKeyFromOpenSSHFields(acceptedReader).sign(DigestAlgorithm::sha256, data),
            original.sign(DigestAlgorithm::sha256, data));

  const Bytes oversized = fieldsWithD(Bytes(2049, 0x5a));
  SSHWireReader oversizedReader(oversized);
  EXPECT_EQ(keyError([&] { rsaPrivateKeyFromOpenSSHFields(oversizedReader); }),
            SSHKeyError::invalidFormat("RSA key rejected by Security"));
}

TEST(RSAPrivateKeyDER, ReportsEveryRefusalTheSameWay) {
  const SecretBytes der = RSAPrivateKey::generate(2048).pkcs1DER();
  const auto rejected = SSHKeyError::invalidFormat("RSA key rejected by Security");
  EXPECT_EQ(keyError([] { rsaSecKey({}); }), rejected);
  EXPECT_EQ(keyError([&] { rsaSecKey(der.view().first(der.size() / 2)); }), rejected);
  EXPECT_EQ(keyError([] { rsaSecKey(hex("3003020100")); }), rejected);
}

}  // namespace
}  // namespace cvl
