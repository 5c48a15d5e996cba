/*
 * Covers the PIN from its rules to its storage: validation, key derivation, the growing wait after
 * wrong attempts, and the vault that combines them over a secret store. The vault keeps two items,
 * the hash record and the attempt count, and the later tests read, replace or delete these
 * directly. Times are passed in by the caller, so waits of minutes are checked without waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLUIModel/Lock/PINVault.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

const Date t0 = DateCoding::fromSecondsSinceReferenceDate(800000000);
Date at(double seconds) {
  return t0 + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

std::string hex(ByteView bytes) { return hexEncode(bytes); }

// Only a view: the string must outlive it. The temporaries passed below last until the end of
// their write() call.
ByteView bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PINVault, ValidationRulesAndSentences) {
  struct Row {
    std::string pin;
    std::optional<PINError> error;
    std::string sentence;
  };
  // "12a" is too short as well, yet reports notDigits, so the characters are checked before the
  // length. An empty sentence means that the message is not compared.
  const std::vector<Row> rows{
      {"123456", std::nullopt, ""},
      {"1234567890123456", std::nullopt, ""},
      {"12345", PINError::tooShort(6), "The PIN must have at least 6 digits."},
      {"", PINError::tooShort(6), "The PIN must have at least 6 digits."},
      {"12345678901234567", PINError::tooLong(16), "The PIN can have at most 16 digits."},
      {"123 456", PINError::notDigits(), "The PIN may contain only digits."},
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96", PINError::notDigits(), ""},
      {"12a", PINError::notDigits(), ""},
      {"123456\r\n", PINError::notDigits(), ""},
  };
  for (const auto& row : rows) {
    try {
      PINVault::validate(row.pin);
      // Reached only when validate() did not throw, so the row must expect no error.
      EXPECT_FALSE(row.error) << row.pin;
    } catch (const PINError& error) {
      ASSERT_TRUE(row.error) << row.pin;
      EXPECT_EQ(error, *row.error) << row.pin;
      if (!row.sentence.empty()) {
        EXPECT_EQ(ErrorText::message(error), row.sentence);
      }
    }
  }
  EXPECT_EQ(ErrorText::message(PINError::mismatch()), "The PINs do not match.");
  EXPECT_EQ(ErrorText::message(PINError::randomFailed()), "The PIN could not be stored.");
}

TEST(PINVault, DerivationMatchesPublishedVectorsAndOpenSSL) {
  // RFC 7914 section 11; the first 32 bytes of the 64-byte outputs.
  const Bytes salt1 = bytesFromString("salt");
  EXPECT_EQ(hex(PINHasher::derive("passwd", salt1, 1)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
  const Bytes salt2 = bytesFromString("NaCl");
  EXPECT_EQ(hex(PINHasher::derive("Password", salt2, 80000)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");

  // The salt is new on each run, so no fixed result can be listed; OpenSSL derives it again from
  // the same PIN and salt. The count is written out as 600000, so changing defaultIterations makes
  // this comparison fail until the command is changed too.
  const auto hash = PINHasher::hash("246810", PINHasher::defaultIterations);
  const auto oracle = runCommand({"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
                                  "pass:246810", "-kdfopt", "hexsalt:" + hex(hash.salt), "-kdfopt", "iter:600000",
                                  "PBKDF2"});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.standardError;
  std::string expected;
  // Keeps just the hex digits, in lower case, so separators and letter case in the command's
  // output do not matter.
  for (char c : oracle.standardOutput)
    if (std::isxdigit(static_cast<unsigned char>(c))) expected += static_cast<char>(std::tolower(c));
  EXPECT_EQ(hex(hash.hash), expected);
  EXPECT_EQ(hash.salt.size(), 16u);
  EXPECT_TRUE(PINHasher::verify("246810", hash));
  EXPECT_FALSE(PINHasher::verify("246811", hash));
}

TEST(PINVault, StoredRecordsThatCannotVerify) {
  auto hash = PINHasher::hash("135790", 10);
  // Each copy starts from the intact record and changes one field, so each refusal has a single
  // cause.
  auto other = hash;
  other.algorithm = "pbkdf2-sha1";
  EXPECT_FALSE(PINHasher::verify("135790", other));
  other = hash;
  other.iterations = 0;
  EXPECT_FALSE(PINHasher::verify("135790", other));
  other = hash;
  other.iterations = PINHasher::maximumIterations + 1;
  EXPECT_FALSE(PINHasher::verify("135790", other)) << "a tampered count is refused without deriving";
  other = hash;
  // One byte short of the derived 32 must not count as a match on the rest.
  other.hash.pop_back();
  EXPECT_FALSE(PINHasher::verify("135790", other));
}

TEST(PINVault, AttemptDelays) {
  // The fourth failure costs 30 seconds and each further one doubles it: 10 failures give 30 * 64
  // = 1920, 11 would give 3840 and are capped at 3600. The count of 1000 checks that the doubling
  // does not overflow.
  const std::vector<std::pair<std::int64_t, double>> rows{{0, 0},    {3, 0},     {4, 30},    {5, 60},     {6, 120},
                                                          {10, 1920}, {11, 3600}, {24, 3600}, {1000, 3600}};
  for (const auto& [failures, delay] : rows) EXPECT_EQ(PINAttemptLimiter::delay(failures), delay) << failures;
  // The wait ends at 7200, so at time 0 it would be two hours; the cap cuts it to 3600.
  PINAttemptLimiter limiter(0, at(7200));
  EXPECT_EQ(limiter.remainingDelay(at(0)), 3600) << "a wait after a clock set back is capped";
  EXPECT_EQ(PINAttemptLimiter(-4).failures, 0);
}

// Ten iterations keep the derivations fast. The test holds the same store as the vault, so it can
// look at and alter what was written.
class PINVaultStore : public ::testing::Test {
 protected:
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  PINVault vault{secrets, 10};

  // The account must exist, as the result of read() is used unchecked.
  nlohmann::json stored(std::string_view account) {
    return nlohmann::json::parse(secrets->read(account)->text());
  }
};

TEST_F(PINVaultStore, WrongPINsBackOffAndTheRightOneResets) {
  EXPECT_FALSE(vault.hasPIN());
  // Checking a PIN when none is set is an error, not a wrong attempt.
  EXPECT_THROW(vault.verify("123456", at(0)), PINError);
  vault.setPIN("123456");
  EXPECT_TRUE(vault.hasPIN());
  const auto hash = stored(PINVault::hashAccount);
  EXPECT_EQ(hash["algorithm"], "pbkdf2-sha256");
  EXPECT_EQ(hash["iterations"], 10);
  EXPECT_EQ(base64Decode(hash["salt"].get<std::string>())->size(), 16u);
  EXPECT_EQ(base64Decode(hash["hash"].get<std::string>())->size(), 32u);
  EXPECT_EQ(*secrets->options(PINVault::hashAccount), SecretOptions::deviceOnly());

  for (int i = 0; i < 3; ++i) EXPECT_EQ(vault.verify("000000", at(i)), PINVerification::wrong(0));
  // The fourth failure at 3 starts a wait of 30 seconds, up to 33; at 13 there are 20 left.
  EXPECT_EQ(vault.verify("000000", at(3)), PINVerification::wrong(30));
  EXPECT_EQ(vault.verify("123456", at(13)), PINVerification::lockedOut(20)) << "even the right PIN waits";
  // The attempt made during the wait was not counted, so the number is still 4.
  EXPECT_EQ(stored(PINVault::attemptsAccount)["failures"], 4);
  // The wait is over at exactly 33. This fifth failure costs 60 seconds, up to 93, when the right
  // PIN is accepted.
  EXPECT_EQ(vault.verify("000000", at(33)), PINVerification::wrong(60));
  EXPECT_EQ(vault.verify("123456", at(93)), PINVerification::success());
  // Success writes a count of zero without an end time, instead of deleting the item.
  EXPECT_EQ(stored(PINVault::attemptsAccount), nlohmann::json({{"failures", 0}}));
}

TEST_F(PINVaultStore, RemovingTheAttemptItemKeepsTheWaitOfThisRun) {
  vault.setPIN("123456");
  for (int i = 0; i < 4; ++i) vault.verify("000000", at(0));
  secrets->remove(PINVault::attemptsAccount);
  // The wait is known to the copy too, although the stored item is gone: four failures at 0 block
  // until 30, which leaves 25 at time 5.
  const PINVault copy = vault;
  EXPECT_EQ(copy.verify("123456", at(5)), PINVerification::lockedOut(25));
  EXPECT_EQ(copy.remainingDelay(at(5)), 25);
}

TEST_F(PINVaultStore, OpensARecordStoredEarlier) {
  // The record has 1000 iterations and the vault was made with 10, so verification must use the
  // record's own count or older PINs would stop working.
  secrets->write(
      bytesOf(R"({"algorithm":"pbkdf2-sha256","hash":"GefCPAPW0AeT5JSMUpD/wBw7bAm118XiJqZ3MpHvd20=",)"
              R"("iterations":1000,"salt":"AAECAwQFBgcICQoLDA0ODw=="})"),
      PINVault::hashAccount, SecretOptions::deviceOnly());
  EXPECT_EQ(vault.verify("482917", at(0)), PINVerification::wrong(0));
  EXPECT_EQ(vault.verify("482916", at(1)), PINVerification::success());
}

TEST_F(PINVaultStore, DamagedItems) {
  secrets->write(bytesOf("{not json"), PINVault::attemptsAccount, SecretOptions::deviceOnly());
  // Unreadable attempt data loads as a fresh limiter and does not throw.
  EXPECT_EQ(vault.loadAttempts(), PINAttemptLimiter());
  secrets->write(bytesOf("{\"algorithm\":\"pbkdf2-sha256\"}"), PINVault::hashAccount, SecretOptions::deviceOnly());
  // A record without salt, hash and count is not a PIN, and verify() throws on it; setPIN() then
  // replaces it with a usable one.
  EXPECT_FALSE(vault.hasPIN());
  EXPECT_ANY_THROW(vault.verify("123456", at(0)));
  vault.setPIN("654321");
  EXPECT_EQ(vault.verify("654321", at(0)), PINVerification::success());
  vault.removePIN();
  // Removing the PIN deletes both items, so no old count is left in the store for the next PIN.
  EXPECT_FALSE(secrets->read(PINVault::hashAccount));
  EXPECT_FALSE(secrets->read(PINVault::attemptsAccount));
}

}  // namespace
}  // namespace cvl
