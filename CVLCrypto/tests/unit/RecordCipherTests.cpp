/*
 * Checks that a sealed record opens under an equal master key, identity and version, and is
 * refused when one of these or the sealed bytes change. Refusals go through one helper that turns
 * the thrown error into a comparable case. The last test passes records both ways between this
 * cipher and the Python oracle.
 */
#include <gtest/gtest.h>

#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLCrypto/Vault/RecordCipher.h"
#include "CVLCrypto/tests/unit/VaultOracle.h"

namespace cvl {
namespace {

const std::string kT = "host:0E5C2C5B-6B7A-4A51-9D5C-1D2F3A4B5C6D";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Returns the case of the refusal for comparison. Other exception types pass through, and a record
// that opens is reported as a test failure whatever value is then returned.
RecordCipherError::Case failure(const RecordCipher& cipher, const Bytes& sealed, const std::string& t,
                                std::uint64_t v) {
  try {
    cipher.openRecord(sealed, t, v);
  } catch (const RecordCipherError& error) {
    return error.errorCase();
  }
  ADD_FAILURE() << "opened";
  return RecordCipherError::Case::unsupportedFormat;
}

TEST(RecordCipher, AssociatedDataLayout) {
  const Bytes aad = RecordCipher::recordAssociatedData(kT, 1);
  // Four fixed bytes, the version as eight big-endian bytes, then the 41 characters of the
  // identity: 4 + 8 + 41 = 53.
  EXPECT_EQ(aad.size(), 53U);
  Bytes expected = hex("43564c31 0000000000000001");
  appendBytes(expected, bytesOf(kT));
  EXPECT_EQ(aad, expected);
}

TEST(RecordCipher, SealsAndOpensBoundToIdentity) {
  const SecretBytes master = RecordCipher::makeMasterKey();
  EXPECT_EQ(master.size(), 32U);
  const RecordCipher cipher(master);
  const RecordCipher twin(master);
  const RecordCipher stranger(RecordCipher::makeMasterKey());

  const Bytes empty = cipher.sealRecord({}, kT, 1);
  // Sealing nothing shows the fixed overhead: 29 bytes, so the 15-byte text below becomes 44.
  EXPECT_EQ(empty.size(), 29U);
  EXPECT_TRUE(twin.openRecord(empty, kT, 1).empty());

  const Bytes plaintext = bytesOf("{\"label\":\"web\"}");
  const Bytes first = cipher.sealRecord(plaintext, kT, 7);
  const Bytes second = cipher.sealRecord(plaintext, kT, 7);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), plaintext.size() + 29);
  EXPECT_EQ(plain(twin.openRecord(first, kT, 7)), plaintext);
  EXPECT_EQ(plain(cipher.openRecord(second, kT, 7)), plaintext);

  using Case = RecordCipherError::Case;
  EXPECT_EQ(failure(cipher, first, kT, 8), Case::authenticationFailed);
  // Swaps the leading "host" for "identity" and keeps the rest.
  EXPECT_EQ(failure(cipher, first, "identity" + kT.substr(4), 7), Case::authenticationFailed);
  EXPECT_EQ(failure(stranger, first, kT, 7), Case::authenticationFailed);
  Bytes changed = first;
  changed[20] ^= 0x80;
  EXPECT_EQ(failure(cipher, changed, kT, 7), Case::authenticationFailed);
  Bytes future = first;
  future[0] = 0x02;
  EXPECT_EQ(failure(cipher, future, kT, 7), Case::unsupportedFormat);
  EXPECT_EQ(failure(cipher, {}, kT, 7), Case::unsupportedFormat);
  // With a known first byte, 29 bytes are enough to reach authentication; at 28 a different
  // exception type is thrown.
  Bytes notABox(29, 0x33);
  notABox[0] = 0x01;
  EXPECT_EQ(failure(cipher, notABox, kT, 7), Case::authenticationFailed);
  notABox.pop_back();
  EXPECT_THROW(cipher.openRecord(notABox, kT, 7), PlatformCryptoError);
}

TEST(RecordCipher, InteroperatesWithIndependentImplementation) {
  const SecretBytes master = RecordCipher::makeMasterKey();
  const RecordCipher cipher(master);
  const Bytes plaintext = bytesOf("record body \xe2\x9c\x93");
  const std::string masterHex = hexEncode(master.view());
  const Bytes ours = cipher.sealRecord(plaintext, kT, 42);
  // Crossing over in both directions exposes a mistake that sealing and opening here would share.
  EXPECT_EQ(runVaultOracle({"record-open", masterHex, kT, "42"}, ours), plaintext);
  const Bytes theirs = runVaultOracle({"record-seal", masterHex, kT, "42"}, plaintext);
  EXPECT_EQ(plain(cipher.openRecord(theirs, kT, 42)), plaintext);
}

}  // namespace
}  // namespace cvl
