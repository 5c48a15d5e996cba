#include <gtest/gtest.h>

#include <string>

#include "CVLSSH/Keys/BcryptPBKDF.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

struct Vector {
  std::string passphrase;
  std::string salt;
  int rounds;
  const char* expected;
};

// The bcrypt_pbkdf vectors of OpenBSD's regression tests.
TEST(BcryptPBKDF, MatchesPublishedVectors) {
  using namespace std::string_literals;
  const Vector vectors[] = {
      {"password", "salt", 4, "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9"},
      {"password", "\x00"s, 4, "c12b566235eee04c212598970a579a67"},
      {"\x00"s, "salt", 4, "6051be18c2f4f82cbf0efee5471b4bb9"},
      {"password\x00"s, "salt\x00"s, 4, "7410e44cf4fa07bfaac8a928b1727fac001375e7bf7384370f48efd121743050"},
      {"pass\x00wor"s, "sa\0l"s, 4, "c2bffd9db38f6569efef4372f4de83c0"},
      {"pass\x00word"s, "sa\0lt"s, 4, "4ba4ac3925c0e8d7f0cdb6bb1684a56f"},
      {"password", "salt", 8,
       "e1367ec5151a33faac4cc1c144cd23fa15d5548493ecc99b9b5d9c0d3b27bec76227ea66088b849b20ab7aa478010246"
       "e74bba51723fefa9f9474d6508845e8d"},
      {"password", "salt", 42, "833cf0dcf56db65608e8f0dc0ce882bd"},
  };
  for (const auto& v : vectors) {
    const Bytes expected = hex(v.expected);
    const SecretBytes derived =
        bcryptPBKDF(bytesFromString(v.passphrase), bytesFromString(v.salt), expected.size(), v.rounds);
    EXPECT_EQ(plain(derived), expected) << v.expected;
  }
}

// Output longer than one block interleaves the blocks: a prefix is not a shorter derivation.
TEST(BcryptPBKDF, InterleavesBlocksOfLongOutputs) {
  const Bytes passphrase = bytesFromString("password");
  const Bytes salt = bytesFromString("salt");
  const Bytes long48 = plain(bcryptPBKDF(passphrase, salt, 48, 4));
  const Bytes short32 = plain(bcryptPBKDF(passphrase, salt, 32, 4));
  const Bytes long64 = plain(bcryptPBKDF(passphrase, salt, 64, 4));
  // With stride 2, block 1 fills the even positions; its bytes are the 32-byte derivation.
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(long48[2 * i], short32[i]) << i;
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(long64[2 * i], short32[i]) << i;
  EXPECT_NE(Bytes(long48.begin(), long48.begin() + 32), short32);
}

TEST(BcryptPBKDF, RefusesBadParametersBeforeAnyWork) {
  const Bytes p = bytesFromString("p");
  const Bytes s = bytesFromString("s");
  const auto bad = SSHKeyError::invalidFormat("bad bcrypt parameters");
  EXPECT_EQ(keyError([&] { bcryptPBKDF({}, s, 32, 1); }), bad);
  EXPECT_EQ(keyError([&] { bcryptPBKDF(p, {}, 32, 1); }), bad);
  EXPECT_EQ(keyError([&] { bcryptPBKDF(p, s, 32, 0); }), bad);
  EXPECT_EQ(keyError([&] { bcryptPBKDF(p, s, 0, 1); }), bad);
  EXPECT_EQ(keyError([&] { bcryptPBKDF(p, s, 1025, 1); }), bad);
  EXPECT_EQ(keyError([&] { bcryptPBKDF(p, Bytes(1048577, 1), 32, 1); }), bad);
  EXPECT_EQ(bcryptPBKDF(p, s, 1024, 1).size(), 1024u);
}

}  // namespace
}  // namespace cvl
