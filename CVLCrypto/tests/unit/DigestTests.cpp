/*
 * Checks the digest, HMAC, HKDF and PBKDF2 functions against published vectors and at the edges of
 * their accepted ranges. Each table row or call gives the input and the expected hex, and the
 * results are compared as bytes. The incremental digest has no separate vector table: its result
 * is compared with one known value and with the one-shot function.
 */
#include <gtest/gtest.h>

#include <string>

#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/HKDF.h"
#include "CVLCrypto/Platform/HMAC.h"
#include "CVLCrypto/Platform/PBKDF2.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLCrypto/tests/unit/TestHex.h"

namespace cvl {
namespace {

struct DigestVector {
  DigestAlgorithm algorithm;
  std::string message;
  const char* expected;
};

// FIPS 180-4 examples.
TEST(Digest, MatchesPublishedVectors) {
  // 56 bytes long. SHA-256 padding needs at least nine more, which does not fit in a 64-byte
  // block, so the message is hashed as two.
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const DigestVector vectors[] = {
      {DigestAlgorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestAlgorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestAlgorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::sha256, twoBlocks,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {DigestAlgorithm::sha384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {DigestAlgorithm::sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& vector : vectors) {
    EXPECT_EQ(digest(vector.algorithm, bytesFromString(vector.message)), hex(vector.expected))
        << vector.message;
  }
}

TEST(Digest, IncrementalEqualsOneShotAndRestarts) {
  const Bytes million(1000000, 'a');
  DigestContext context(DigestAlgorithm::sha256);
  // 999 is no multiple of the 64-byte block, so the updates keep ending inside a block and the
  // context has to buffer. 1001 full steps cover 999999 bytes, and the min cuts the last step to
  // the one byte left.
  for (std::size_t offset = 0; offset < million.size(); offset += 999) {
    context.update(ByteView(million).subspan(offset, std::min<std::size_t>(999, million.size() - offset)));
  }
  EXPECT_EQ(context.finish(), hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
  // The context is used again without a reset: finish must leave it ready for a new message, with
  // nothing of the first one left over.
  context.update(bytesFromString("abc"));
  EXPECT_EQ(context.finish(), sha256(bytesFromString("abc")));
}

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
TEST(HMAC, MatchesRFC4231) {
  EXPECT_EQ(hmacSHA256(Bytes(20, 0x0b), bytesFromString("Hi There")),
            hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
  EXPECT_EQ(hmacSHA256(bytesFromString("Jefe"), bytesFromString("what do ya want for nothing?")),
            hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
  // HMAC first hashes a key longer than the 64-byte block, and 131 bytes takes that path.
  EXPECT_EQ(
      hmacSHA256(Bytes(131, 0xaa), bytesFromString("Test Using Larger Than Block-Size Key - Hash Key First")),
      hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
}

TEST(HMAC, AcceptsAnEmptyKey) {
  // An empty key is valid in HMAC, being padded with zeros to the block size. The view passed in
  // may hold a null pointer, which must not be taken for an error.
  EXPECT_EQ(hmacSHA256({}, {}), hex("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"));
}

// RFC 5869 test cases 1 and 3 (empty salt and info).
TEST(HKDF, MatchesRFC5869) {
  // The 42 bytes asked for are more than one 32-byte SHA-256 block, so expansion must run twice
  // and cut the second block to ten bytes.
  const Bytes ikm(22, 0x0b);
  EXPECT_EQ(plain(hkdfSHA256(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42)),
            hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
  EXPECT_EQ(plain(hkdfSHA256(ikm, {}, {}, 42)),
            hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
}

// HKDF numbers its output blocks with a single byte, so 255 blocks of 32 bytes, 8160 in all, is
// the most it can give. One byte more is refused, and so is zero.
TEST(HKDF, RefusesLengthsOutsideTheRange) {
  EXPECT_THROW(hkdfSHA256(Bytes(16, 1), {}, {}, 0), PlatformCryptoError);
  EXPECT_THROW(hkdfSHA256(Bytes(16, 1), {}, {}, 255 * 32 + 1), PlatformCryptoError);
  EXPECT_EQ(hkdfSHA256(Bytes(16, 1), {}, {}, 255 * 32).size(), 255u * 32);
}

// RFC 6070 (SHA-1) and the widely published SHA-256 and SHA-512 vectors of the same inputs.
TEST(PBKDF2, MatchesPublishedVectorsAndRefusesCountsOutsideTheRange) {
  const Bytes password = bytesFromString("password");
  const Bytes salt = bytesFromString("salt");
  const Bytes longPassword = bytesFromString("passwordPASSWORDpassword");
  const Bytes longSalt = bytesFromString("saltSALTsaltSALTsaltSALTsaltSALTsalt");
  // Password and salt are references to the locals above, which must outlive the table.
  struct Row {
    DigestAlgorithm algorithm;
    const Bytes& password;
    const Bytes& salt;
    std::uint32_t iterations;
    const char* expected;
  };
  const Row rows[] = {
      {DigestAlgorithm::sha1, password, salt, 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {DigestAlgorithm::sha256, password, salt, 1,
       "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {DigestAlgorithm::sha256, password, salt, 4096,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {DigestAlgorithm::sha512, longPassword, longSalt, 4096,
       "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71115b59f9e60cd9532fa33e0f75aefe30"
       "225c583a186cd82bd4daea9724a3d3b8"},
  };
  for (const auto& row : rows) {
    const auto expected = hex(row.expected);
    // The wanted output length comes from the expected value: 20 bytes for the SHA-1 row, 32 for
    // SHA-256 and 64 for SHA-512.
    EXPECT_EQ(pbkdf2HMAC(row.algorithm, row.password, row.salt, row.iterations, expected.size()), expected)
        << row.iterations;
  }
  // Zero iterations is refused, as is 0x80000000, which is 2^31 and one more than a signed 32-bit
  // int can hold.
  EXPECT_THROW(pbkdf2HMAC(DigestAlgorithm::sha256, password, salt, 0, 32), PlatformCryptoError);
  EXPECT_THROW(pbkdf2HMAC(DigestAlgorithm::sha256, password, salt, 0x80000000u, 32), PlatformCryptoError);
}

}  // namespace
}  // namespace cvl
