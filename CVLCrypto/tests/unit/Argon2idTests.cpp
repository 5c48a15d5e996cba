/*
 * Tests the Argon2id derivation in three ways: which error comes first for bad input, how it
 * behaves at the ends of the accepted ranges, and whether its output equals that of other
 * implementations. The last part starts external programs, so it needs the vault oracle and an
 * argon2 command on the machine.
 */
#include <gtest/gtest.h>

#include "CVLCrypto/Vault/Argon2id.h"
#include "CVLCrypto/tests/unit/VaultOracle.h"

namespace cvl {
namespace {

// One pass over 8192 bytes, the lowest limits that the rows below show as accepted, which keeps
// the tests fast.
const Argon2id::Parameters kCheap{1, 8192};

ByteView text(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Runs one derivation that must fail and returns its error case. If nothing is thrown the test is
// already marked as failed, and the returned derivationFailed matches no row of the table.
Argon2id::Error::Case failure(std::size_t saltLength, Argon2id::Parameters parameters,
                              std::ptrdiff_t length) {
  try {
    Argon2id::derive(text("password"), Bytes(saltLength, 7), parameters, length);
  } catch (const Argon2id::Error& error) {
    return error.errorCase();
  }
  ADD_FAILURE() << "derived";
  return Argon2id::Error::Case::derivationFailed;
}

TEST(Argon2id, ChecksInputsInOrder) {
  using Case = Argon2id::Error::Case;
  struct Row {
    std::size_t salt;
    Argon2id::Parameters parameters;
    std::ptrdiff_t length;
    Case expected;
  };
  // The expected order is salt, then output length, then parameters. Rows with several faults
  // prove it: {17, {0, 0}, 15} is wrong in all three and must report the salt. The other values
  // sit just outside a limit, such as 8191 bytes of memory or an opsLimit of 4294967296, which is
  // 2^32 and no longer fits 32 bits.
  const Row rows[] = {
      {15, kCheap, 32, Case::invalidSalt},
      {17, {0, 0}, 15, Case::invalidSalt},
      {16, kCheap, 15, Case::invalidOutputLength},
      {16, {0, 0}, 1025, Case::invalidOutputLength},
      {16, {0, 8192}, 32, Case::invalidParameters},
      {16, {1, 8191}, 32, Case::invalidParameters},
      {16, {4294967296ULL, 8192}, 32, Case::invalidParameters},
      {16, {1, 1ULL << 63}, 32, Case::invalidParameters},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(failure(row.salt, row.parameters, row.length), row.expected)
        << row.salt << " " << row.parameters.opsLimit << " " << row.parameters.memLimit << " " << row.length;
  }
}

TEST(Argon2id, BoundaryInputsDeriveDeterministically) {
  const Bytes salt(16, 1);
  // 16 and 1024 are the shortest and longest accepted outputs; the table above refuses 15 and
  // 1025.
  EXPECT_EQ(Argon2id::derive(text("pw"), salt, kCheap, 16).size(), 16U);
  EXPECT_EQ(Argon2id::derive(text("pw"), salt, kCheap, 1024).size(), 1024U);
  EXPECT_EQ(Argon2id::derive({}, salt, kCheap, 32).size(), 32U);
  const SecretBytes first = Argon2id::derive(text("pw"), salt, kCheap, 32);
  EXPECT_EQ(first, Argon2id::derive(text("pw"), salt, kCheap, 32));
  Bytes flipped = salt;
  // A single changed salt bit must give another key.
  flipped[0] ^= 1;
  EXPECT_FALSE(first == Argon2id::derive(text("pw"), flipped, kCheap, 32));
  // deriveKey takes no length and must equal a 32-byte derive.
  EXPECT_EQ(Argon2id::deriveKey(text("pw"), salt, kCheap), first);
}

// The reference implementation's command-line tool, and the Python binding of the same library.
TEST(Argon2id, MatchesReferenceImplementations) {
  struct Row {
    std::string password;
    std::string salt;
    Argon2id::Parameters parameters;
    std::ptrdiff_t length;
  };
  const Row rows[] = {
      {"correct horse battery staple", "0123456789abcdef", {2, 65536}, 32},
      {"", "saltsaltsaltsalt", {1, 8192}, 16},
      {"p\xc3\xa4ssw\xc3\xb6rd", "SALT-for-vault!!", {3, 1048576}, 64},
  };
  for (const Row& row : rows) {
    const Bytes salt(row.salt.begin(), row.salt.end());
    const Bytes ours = plain(Argon2id::derive(text(row.password), salt, row.parameters, row.length));
    EXPECT_EQ(ours, runVaultOracle({"argon2", hexOf(row.password), hexEncode(salt),
                                    std::to_string(row.parameters.opsLimit),
                                    std::to_string(row.parameters.memLimit), std::to_string(row.length)},
                                   {}))
        << row.password;
    if (row.password.empty()) continue;  // the tool refuses an empty password
    // The tool takes its memory in KiB while memLimit counts bytes, so 65536 becomes 64. The
    // password goes in through standard input.
    const CommandResult cli = runCommand(
        {"argon2", row.salt, "-id", "-t", std::to_string(row.parameters.opsLimit), "-k",
         std::to_string(row.parameters.memLimit / 1024), "-p", "1", "-l", std::to_string(row.length), "-r"},
        row.password);
    ASSERT_EQ(cli.exitCode, 0) << cli.standardError;
    // The raw hex ends in a line break, which has to go before it is parsed.
    std::string reference = cli.standardOutput;
    while (!reference.empty() && (reference.back() == '\n' || reference.back() == ' ')) reference.pop_back();
    EXPECT_EQ(ours, hex(reference)) << row.password;
  }
}

}  // namespace
}  // namespace cvl
