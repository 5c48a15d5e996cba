/*
 * Tests the password-protected file format from sealing through header parsing to opening. The
 * tests pin the byte offsets of the header, the order in which faults are reported and the exact
 * size and cost limits, then exchange files with a separate implementation. Most corruption cases
 * start from one valid file and change a single thing, so the expected error can be traced to that
 * change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CVLCrypto/Vault/CorvelEnvelope.h"
#include "CVLCrypto/tests/unit/VaultOracle.h"

namespace cvl {
namespace {

using Error = CorvelEnvelope::Error;
using Case = Error::Case;

// One pass over 8 MiB, the lowest memory cost the envelope accepts; 8388607 is refused below.
const Argon2id::Parameters kCheap{1, 8388608};
const std::string kPassword = "Tr1cky-Vault-Passw0rd";
const CorvelEnvelope::Limits kDefault = CorvelEnvelope::Limits::defaultLimits();

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Runs the body and returns the envelope error it throws. Other exception types pass through and
// fail the test. When nothing is thrown the failure is recorded first, so the returned value is
// only there to satisfy the return type.
template <class Body>
Error errorOf(Body body) {
  try {
    body();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return Error::notACorvelFile();
}

// Overwrites width bytes at offset in place, lowest byte last. With width 2 the value 2 is written
// as 00 02. The file must already reach past offset + width.
void putBigEndian(Bytes& file, std::size_t offset, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 8) file[offset + static_cast<std::size_t>(i)] = value & 0xff;
}

TEST(CorvelEnvelope, SealsTheDocumentedLayout) {
  const Bytes plaintext = bytesOf("{\"schemaVersion\":1}");
  const Bytes file = CorvelEnvelope::seal(plaintext, kPassword, kCheap, kDefault);
  // The overhead is a 64-byte header plus a 16-byte tag.
  ASSERT_EQ(file.size(), plaintext.size() + 80);
  // Eight bytes of magic, a two-byte version, then one byte each for the key derivation and the
  // cipher.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), hex("434f5256454c1a0a 0001 01 01"));
  const CorvelEnvelope::Header header = CorvelEnvelope::readHeader(file, kDefault);
  EXPECT_EQ(header.parameters, kCheap);
  EXPECT_EQ(header.ciphertextLength, plaintext.size());
  EXPECT_EQ(CorvelEnvelope::encodeHeader(header), Bytes(file.begin(), file.begin() + 64));
  EXPECT_EQ(plain(CorvelEnvelope::open(file, kPassword, kDefault)), plaintext);

  const Bytes again = CorvelEnvelope::seal(plaintext, kPassword, kCheap, kDefault);
  // The first 28 bytes hold the fixed fields and the two cost limits, 12 + 8 + 8, so they repeat
  // between seals. The salt in bytes 28 to 43 must be new for each seal.
  EXPECT_EQ(Bytes(again.begin(), again.begin() + 28), Bytes(file.begin(), file.begin() + 28));
  EXPECT_NE(Bytes(again.begin() + 28, again.begin() + 44), Bytes(file.begin() + 28, file.begin() + 44));

  const Bytes empty = CorvelEnvelope::seal({}, kPassword, kCheap, kDefault);
  EXPECT_EQ(empty.size(), 80U);
  EXPECT_TRUE(CorvelEnvelope::open(empty, kPassword, kDefault).empty());
}

TEST(CorvelEnvelope, DecomposedPasswordOpensComposedSeal) {
  // The same visible password in two encodings: é as one code point, and as e followed by a
  // combining accent. Both must lead to the same key, or a password typed on another system would
  // not open the file.
  const std::string composed = "Caf\xc3\xa9-Ol\xc3\xa9-9271-x";
  const std::string decomposed = "Cafe\xcc\x81-Ole\xcc\x81-9271-x";
  const Bytes file = CorvelEnvelope::seal(bytesOf("data"), composed, kCheap, kDefault);
  EXPECT_EQ(plain(CorvelEnvelope::open(file, decomposed, kDefault)), bytesOf("data"));
}

// Every header, size and authentication failure on one valid file.
TEST(CorvelEnvelope, RefusesCorruptedFiles) {
  const Bytes valid = CorvelEnvelope::seal(bytesOf("the vault snapshot"), kPassword, kCheap, kDefault);
  struct Row {
    const char* name;
    std::function<Bytes(Bytes)> change;
    Error expected;
  };
  // Both helpers return a function that edits a copy of the valid file; offset and value are
  // captured by value because they are gone when the row runs.
  const auto flip = [](std::size_t offset) {
    return [offset](Bytes f) {
      f[offset] ^= 0x01;
      return f;
    };
  };
  const auto field = [](std::size_t offset, std::uint64_t value, int width) {
    return [=](Bytes f) {
      putBigEndian(f, offset, value, width);
      return f;
    };
  };
  // Offsets follow the header: version at 8, algorithms at 10 and 11, opsLimit at 12, memLimit at
  // 20, salt at 28, nonce at 44, ciphertext length at 56. A short file counts as truncated only
  // while it matches the magic, so CORVE and HELLO give different errors. The declared length is
  // checked against the size limit before it is compared with the real size, hence fileTooLarge on
  // a small file. The last two rows stay within the cost limits, so the fault shows only at
  // authentication.
  const Row rows[] = {
      {"empty", [](Bytes) { return Bytes(); }, Error::truncated()},
      {"magic prefix", [](Bytes) { return bytesOf("CORVE"); }, Error::truncated()},
      {"five other letters", [](Bytes) { return bytesOf("HELLO"); }, Error::notACorvelFile()},
      {"100 bytes, wrong first byte",
       [](Bytes f) {
         f.resize(100);
         f[0] = 'X';
         return f;
       },
       Error::notACorvelFile()},
      {"63 bytes",
       [](Bytes f) {
         f.resize(63);
         return f;
       },
       Error::truncated()},
      {"version 0", field(8, 0, 2), Error::unsupportedVersion(0)},
      {"version 2", field(8, 2, 2), Error::unsupportedVersion(2)},
      {"kdf 2", field(10, 2, 1), Error::unsupportedAlgorithm()},
      {"cipher 2", field(11, 2, 1), Error::unsupportedAlgorithm()},
      {"opsLimit 0", field(12, 0, 8), Error::unreasonableKDFParameters()},
      {"opsLimit 17", field(12, 17, 8), Error::unreasonableKDFParameters()},
      {"memLimit 8388607", field(20, 8388607, 8), Error::unreasonableKDFParameters()},
      {"memLimit 536870913", field(20, 536870913, 8), Error::unreasonableKDFParameters()},
      {"declared 64 MiB + 1", field(56, 67108865, 8), Error::fileTooLarge(67108864)},
      {"one byte missing",
       [](Bytes f) {
         f.pop_back();
         return f;
       },
       Error::truncated()},
      {"one byte extra",
       [](Bytes f) {
         f.push_back(0);
         return f;
       },
       Error::trailingData()},
      {"salt bit", flip(30), Error::wrongPasswordOrCorrupted()},
      {"nonce bit", flip(50), Error::wrongPasswordOrCorrupted()},
      {"ciphertext bit", flip(70), Error::wrongPasswordOrCorrupted()},
      {"tag bit", flip(valid.size() - 1), Error::wrongPasswordOrCorrupted()},
      {"other opsLimit", field(12, 2, 8), Error::wrongPasswordOrCorrupted()},
      {"other memLimit", field(20, 8388608 * 2, 8), Error::wrongPasswordOrCorrupted()},
  };
  for (const Row& row : rows) {
    const Bytes file = row.change(valid);
    EXPECT_EQ(errorOf([&] { CorvelEnvelope::open(file, kPassword, kDefault); }), row.expected) << row.name;
  }
  EXPECT_EQ(errorOf([&] { CorvelEnvelope::open(valid, "Wrong-Passw0rd-2931", kDefault); }),
            Error::wrongPasswordOrCorrupted());
  CorvelEnvelope::Limits small = kDefault;
  // One byte less than the file itself, so the total size alone must trigger the error.
  small.maxFileBytes = static_cast<std::int64_t>(valid.size()) - 1;
  EXPECT_EQ(errorOf([&] { CorvelEnvelope::parseHeader(valid, small); }),
            Error::fileTooLarge(small.maxFileBytes));
}

TEST(CorvelEnvelope, UpperCostLimitsAreAccepted) {
  Bytes header = CorvelEnvelope::encodeHeader({1, {16, 536870912}, Bytes(16, 1), Bytes(12, 2), 0});
  // The header declares an empty ciphertext, so 16 more bytes stand where the tag goes and the
  // size adds up to 80. Only the header is parsed, which avoids a derivation at 512 MiB.
  header.resize(80);
  EXPECT_EQ(CorvelEnvelope::parseHeader(header, kDefault).parameters, (Argon2id::Parameters{16, 536870912}));
}

// The first case has a weak password and zero cost limits at once, and the password must be
// reported.
TEST(CorvelEnvelope, SealingChecksBeforeDeriving) {
  EXPECT_EQ(errorOf([] {
              CorvelEnvelope::seal({}, "monkeymonkey", {0, 0}, kDefault);
            }),
            Error::weakPassword(PasswordPolicy::Violation::repeatedPattern()));
  EXPECT_EQ(errorOf([] {
              CorvelEnvelope::seal({}, kPassword, {17, 8388608}, kDefault);
            }),
            Error::unreasonableKDFParameters());
  EXPECT_EQ(errorOf([] {
              CorvelEnvelope::seal({}, kPassword, {1, 4096}, kDefault);
            }),
            Error::unreasonableKDFParameters());
  // With 80 bytes of overhead this would make 67108865 bytes, one over the 64 MiB limit. The limit
  // covers the whole file, not the plaintext.
  const Bytes tooLarge(67108785);
  EXPECT_EQ(errorOf([&] { CorvelEnvelope::seal(tooLarge, kPassword, kCheap, kDefault); }),
            Error::fileTooLarge(67108864));
  // 67108784 + 80 is exactly 67108864, the largest file allowed.
  const Bytes largest(67108784, 0x5a);
  EXPECT_EQ(CorvelEnvelope::seal(largest, kPassword, kCheap, kDefault).size(), 67108864U);
}

// A writer and reader built separately from the byte layout, on other libraries.
TEST(CorvelEnvelope, InteroperatesWithIndependentImplementation) {
  const std::string password = "Gr\xc3\xbc\xc3\x9f-Gott-8127-vault";
  const Bytes plaintext = bytesOf("{\"hosts\":[{\"label\":\"web\"}],\"schemaVersion\":1}");
  const Bytes ours = CorvelEnvelope::seal(plaintext, password, kCheap, kDefault);
  // Our file is opened by the other implementation here; below, its files are opened by ours, once
  // with other cost limits and once with no plaintext.
  EXPECT_EQ(runVaultOracle({"open", hexOf(password)}, ours), plaintext);

  const Bytes theirs = runVaultOracle({"seal", hexOf(password), "2", "16777216"}, plaintext);
  EXPECT_EQ(CorvelEnvelope::readHeader(theirs, kDefault).parameters, (Argon2id::Parameters{2, 16777216}));
  EXPECT_EQ(plain(CorvelEnvelope::open(theirs, password, kDefault)), plaintext);
  const Bytes theirsEmpty = runVaultOracle({"seal", hexOf(password), "1", "8388608"}, {});
  EXPECT_TRUE(CorvelEnvelope::open(theirsEmpty, password, kDefault).empty());
}

}  // namespace
}  // namespace cvl
