/*
 * Checks the ChaCha20-Poly1305 seal and open functions against the RFC example, then with altered
 * input, wrong lengths and an empty message. Sealed data is the ciphertext followed directly by
 * the 16-byte tag, and the nonce is passed separately.
 */
#include <gtest/gtest.h>

#include "CVLCrypto/Platform/ChaChaPoly.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLCrypto/tests/unit/TestHex.h"

namespace cvl {
namespace {

// RFC 8439 section 2.8.2.
TEST(ChaChaPoly, MatchesRFC8439) {
  Bytes key;
  // Bytes 80 to 9f, which makes 32 bytes of key.
  for (int i = 0x80; i < 0xa0; ++i) key.push_back(static_cast<std::uint8_t>(i));
  const Bytes nonce = hex("07000000 4041424344454647");
  const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
  const std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.";
  const Bytes plaintext(text.begin(), text.end());
  // The ciphertext is as long as the text; the last row is the tag.
  const Bytes expected =
      hex("d31a8d34648e60db7b86afbc53ef7ec2 a4aded51296e08fea9e2b5a736ee62d6 3dbea45e8ca9671282fafb69da92728b"
          "1a71de0a9e060b2905d6a5b67ecd3b36 92ddbd7f2d778b8c9803aee328091b58 fab324e4fad675945585808b4831d7bc"
          "3ff4def08e4b7a9de576d26586cec64b 6116"
          "1ae10b594f09e26a7e902ecbd0600691");
  EXPECT_EQ(chaChaPolySeal(key, nonce, plaintext, aad), expected);
  EXPECT_EQ(plain(chaChaPolyOpen(key, nonce, expected, aad)), plaintext);

  Bytes changed = expected;
  // The last byte belongs to the tag, so this leaves the ciphertext intact and must still be
  // refused.
  changed.back() ^= 1;
  EXPECT_THROW(chaChaPolyOpen(key, nonce, changed, aad), PlatformCryptoError);
  // The ciphertext and tag are right here, but the associated data is left out.
  EXPECT_THROW(chaChaPolyOpen(key, nonce, expected, {}), PlatformCryptoError);
  EXPECT_THROW(chaChaPolySeal(Bytes(31), nonce, plaintext, aad), PlatformCryptoError);
  EXPECT_THROW(chaChaPolySeal(key, Bytes(8), plaintext, aad), PlatformCryptoError);
}

TEST(ChaChaPoly, EmptyPlaintextIsATagOnly) {
  const Bytes key(32, 9);
  const Bytes nonce(12, 3);
  const Bytes sealed = chaChaPolySeal(key, nonce, {}, {});
  EXPECT_EQ(sealed.size(), 16U);
  EXPECT_TRUE(chaChaPolyOpen(key, nonce, sealed, {}).empty());
}

}  // namespace
}  // namespace cvl
