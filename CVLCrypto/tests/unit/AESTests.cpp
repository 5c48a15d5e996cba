/*
 * Runs AES in CTR and AES-256-CBC mode against published vectors, and checks which lengths are
 * refused. The CTR tests go through one helper that allocates the output, while the CBC and
 * refusal tests pass their own buffers. Further CTR tests compare two runs of the cipher with each
 * other, which covers counter carry and partial blocks without more vectors.
 */
#include <gtest/gtest.h>

#include "CVLCrypto/Platform/AES.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLCrypto/tests/unit/TestHex.h"

namespace cvl {
namespace {

// Four 16-byte blocks, shared by the CTR and CBC vectors.
const char* const kPlaintext =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";

// The output buffer is sized to the input, since CTR is a stream mode and adds no padding.
Bytes ctr(const Bytes& key, const Bytes& iv, const Bytes& input) {
  Bytes out(input.size());
  aesCTR(key, iv, input, out);
  return out;
}

struct CTRVector {
  const char* key;
  const char* ciphertext;
};

// NIST SP 800-38A F.5.1, F.5.3, F.5.5.
TEST(AES, CTRMatchesSP800_38A) {
  const CTRVector vectors[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
       "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94"
       "1e36b26bd1ebc670d1bd1d665620abf7 4f78a7f6d29809585a97daec58c6b050"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5"
       "2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6"},
  };
  const Bytes iv = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  for (const auto& vector : vectors) {
    EXPECT_EQ(ctr(hex(vector.key), iv, hex(kPlaintext)), hex(vector.ciphertext)) << vector.key;
    // CTR XORs a keystream into the data, so the same call with the same key and IV turns the
    // ciphertext back into plaintext.
    EXPECT_EQ(ctr(hex(vector.key), iv, hex(vector.ciphertext)), hex(kPlaintext)) << vector.key;
  }
}

// The whole block is one big-endian counter: the carry crosses from the low to the high half.
TEST(AES, CTRCounterCarriesAcrossAllSixteenBytes) {
  const Bytes key(16, 7);
  const Bytes zeros(32, 0);
  // Encrypting zeros yields the bare keystream. The low eight counter bytes start at all ones, so
  // the second block must use a counter whose high half is 1 and low half is 0, which is the IV of
  // the next call.
  const Bytes stream = ctr(key, hex("0000000000000000ffffffffffffffff"), zeros);
  const Bytes next = ctr(key, hex("00000000000000010000000000000000"), Bytes(16, 0));
  EXPECT_EQ(Bytes(stream.begin() + 16, stream.end()), next);
}

TEST(AES, CTRHandlesPartialBlocksAndEmptyInput) {
  const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  EXPECT_TRUE(ctr(key, iv, {}).empty());
  const Bytes plaintext = hex(kPlaintext);
  const Bytes full = ctr(key, iv, plaintext);
  // 21 bytes is one whole block plus five bytes; a cut input must give the same bytes as the start
  // of the full output.
  EXPECT_EQ(ctr(key, iv, Bytes(plaintext.begin(), plaintext.begin() + 21)),
            Bytes(full.begin(), full.begin() + 21));
}

// The refused cases are a 20-byte key, which is no AES key size, a 15-byte IV, a 16-byte key for
// AES-256, and a CBC input one byte short of a block.
TEST(AES, RefusesBadKeyAndIVLengths) {
  Bytes out(16);
  EXPECT_THROW(aesCTR(Bytes(20, 0), Bytes(16, 0), Bytes(16, 0), out), PlatformCryptoError);
  EXPECT_THROW(aesCTR(Bytes(16, 0), Bytes(15, 0), Bytes(16, 0), out), PlatformCryptoError);
  EXPECT_THROW(aes256CBCEncrypt(Bytes(16, 0), Bytes(16, 0), Bytes(16, 0), out), PlatformCryptoError);
  EXPECT_THROW(aes256CBCEncrypt(Bytes(32, 0), Bytes(16, 0), Bytes(15, 0), out), PlatformCryptoError);
  // A bad length is the caller's mistake, never a cipher the library could not set up.
  try {
    aesCTR(Bytes(20, 0), Bytes(16, 0), Bytes(16, 0), out);
    ADD_FAILURE() << "no error";
  } catch (const PlatformCryptoError& error) {
    EXPECT_EQ(error.errorCase(), PlatformCryptoError::Case::invalidArgument);
  }
}

// NIST SP 800-38A F.2.5 and F.2.6.
TEST(AES, CBC256MatchesSP800_38A) {
  const Bytes key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes expected =
      hex("f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
          "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b");
  // CBC output is as long as the input here, 64 bytes for 64, so no padding block is added.
  Bytes encrypted(expected.size());
  aes256CBCEncrypt(key, iv, hex(kPlaintext), encrypted);
  EXPECT_EQ(encrypted, expected);
  Bytes decrypted(expected.size());
  aes256CBCDecrypt(key, iv, expected, decrypted);
  EXPECT_EQ(decrypted, hex(kPlaintext));
}

}  // namespace
}  // namespace cvl
