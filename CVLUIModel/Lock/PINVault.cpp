/*
 * Stores a PIN as a salted, iterated hash and slows down repeated wrong entries. Verification
 * first looks at the waiting time, then compares hashes, and writes the new attempt count before
 * it reports the result. That count lives both in the secret store and in memory under a mutex,
 * and the higher of the two is used. Records are kept as JSON with binary values in Base64.
 */
#include "CVLUIModel/Lock/PINVault.h"

#include <algorithm>
#include <cmath>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLCrypto/Platform/PBKDF2.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLCrypto/Platform/SecureRandom.h"

namespace cvl {

namespace {

Bytes decodedBase64(const nlohmann::json& value) {
  auto bytes = base64Decode(value.get<std::string>());
  if (!bytes) throw nlohmann::json::other_error::create(501, "not base64", &value);
  return *bytes;
}

ByteView bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

nlohmann::json PINHash::encode() const {
  return {{"algorithm", algorithm}, {"iterations", iterations}, {"salt", base64Encode(salt)}, {"hash", base64Encode(hash)}};
}

PINHash PINHash::decode(const nlohmann::json& document) {
  PINHash result;
  result.algorithm = document.at("algorithm").get<std::string>();
  result.iterations = document.at("iterations").get<std::uint32_t>();
  result.salt = decodedBase64(document.at("salt"));
  result.hash = decodedBase64(document.at("hash"));
  return result;
}

PINAttemptLimiter::PINAttemptLimiter(std::int64_t failures, std::optional<Date> lockedUntil)
    : failures(std::max<std::int64_t>(failures, 0)), lockedUntil(lockedUntil) {}

double PINAttemptLimiter::delay(std::int64_t count) {
  if (count <= freeAttempts) return 0;
  // Past the free attempts the wait doubles with each failure: a count of 6 gives exponent 2, four
  // times baseDelay. Counts above 24 are treated as 24, which keeps the power bounded before the
  // cap applies.
  const auto exponent = std::min<std::int64_t>(count, 24) - 4;
  return std::min(baseDelay * std::pow(2.0, static_cast<double>(exponent)), maximumDelay);
}

double PINAttemptLimiter::remainingDelay(Date now) const {
  if (!lockedUntil) return 0;
  const double remaining = std::chrono::duration<double>(*lockedUntil - now).count();
  // A passed deadline gives 0, and a clock set back cannot stretch the wait beyond maximumDelay.
  return std::clamp(remaining, 0.0, maximumDelay);
}

void PINAttemptLimiter::recordFailure(Date now) {
  failures += 1;
  const double wait = delay(failures);
  if (wait > 0)
    lockedUntil = now + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(wait));
  else
    lockedUntil.reset();
}

void PINAttemptLimiter::reset() {
  failures = 0;
  lockedUntil.reset();
}

nlohmann::json PINAttemptLimiter::encode() const {
  nlohmann::json document{{"failures", failures}};
  if (lockedUntil) document["lockedUntil"] = DateCoding::secondsSinceReferenceDate(*lockedUntil);
  return document;
}

PINAttemptLimiter PINAttemptLimiter::decode(const nlohmann::json& document) {
  PINAttemptLimiter result;
  result.failures = document.at("failures").get<std::int64_t>();
  if (document.contains("lockedUntil"))
    result.lockedUntil = DateCoding::fromSecondsSinceReferenceDate(document.at("lockedUntil").get<double>());
  return result;
}

Bytes PINHasher::derive(const std::string& pin, ByteView salt, std::uint32_t iterations) {
  try {
    return pbkdf2HMAC(DigestAlgorithm::sha256, bytesOf(pin), salt, iterations, keyLength);
  } catch (const PlatformCryptoError&) {
    throw PINError::keyDerivationFailed();
  }
}

PINHash PINHasher::hash(const std::string& pin, std::uint32_t iterations) {
  // Rejects an unusable PIN before any random bytes are drawn or the slow derivation starts.
  PINVault::validate(pin);
  Bytes salt;
  try {
    salt = secureRandomBytes(saltLength);
  } catch (const PlatformCryptoError&) {
    throw PINError::randomFailed();
  }
  return {std::string(algorithm), iterations, salt, derive(pin, salt, iterations)};
}

bool PINHasher::verify(const std::string& pin, const PINHash& stored) {
  // The iteration count comes from the stored record, so it is bounded here; a damaged value could
  // otherwise keep the derivation running very long.
  if (stored.algorithm != algorithm || stored.iterations == 0 || stored.iterations > maximumIterations) return false;
  Bytes derived;
  try {
    derived = derive(pin, stored.salt, stored.iterations);
  } catch (const PINError&) {
    return false;
  }
  // The loop below indexes both arrays by the derived length, so the sizes must agree first.
  if (derived.size() != stored.hash.size()) return false;
  std::uint8_t difference = 0;
  // Differences are collected over the full length with no early exit, so the time taken does not
  // show where the first wrong byte is.
  for (std::size_t i = 0; i < derived.size(); ++i) difference |= derived[i] ^ stored.hash[i];
  return difference == 0;
}

PINVault::PINVault(std::shared_ptr<SecretStore> secrets, std::uint32_t iterations)
    : secrets_(std::move(secrets)), iterations_(iterations) {}

void PINVault::validate(const std::string& pin) {
  const auto characters = Text::characters(pin);
  // Digits are checked before length, so "12a" is reported as notDigits whatever the minimum is. A
  // character of several bytes, such as a full-width digit, is refused too.
  for (const auto& character : characters) {
    if (character.size() != 1 || character[0] < '0' || character[0] > '9') throw PINError::notDigits();
  }
  if (characters.size() < static_cast<std::size_t>(minimumLength)) throw PINError::tooShort(minimumLength);
  if (characters.size() > static_cast<std::size_t>(maximumLength)) throw PINError::tooLong(maximumLength);
}

std::optional<PINHash> PINVault::loadHash() const {
  if (!secrets_) return std::nullopt;
  const auto stored = secrets_->read(hashAccount);
  if (!stored) return std::nullopt;
  // A damaged record throws here; hasPIN turns that into false, while verify passes it to its
  // caller.
  return PINHash::decode(nlohmann::json::parse(stored->text()));
}

bool PINVault::hasPIN() const {
  try {
    return loadHash().has_value();
  } catch (...) {
    return false;
  }
}

PINAttemptLimiter PINVault::loadAttempts() const {
  try {
    if (!secrets_) return {};
    if (const auto stored = secrets_->read(attemptsAccount))
      return PINAttemptLimiter::decode(nlohmann::json::parse(stored->text()));
  } catch (...) {
  }
  return {};
}

PINAttemptLimiter PINVault::currentAttempts() const {
  auto stored = loadAttempts();
  std::lock_guard lock(run_->mutex);
  // If the store lost or refused a write, its lower count must not undo failures already seen in
  // this run. On equal counts the stored record is used.
  return run_->attempts.failures > stored.failures ? run_->attempts : stored;
}

double PINVault::remainingDelay(Date now) const { return currentAttempts().remainingDelay(now); }

void PINVault::writeAttempts(const PINAttemptLimiter& attempts) const {
  {
    // Memory is updated first, so a failure still counts when the write below throws. The mutex is
    // released before the store is called.
    std::lock_guard lock(run_->mutex);
    run_->attempts = attempts;
  }
  secrets_->write(bytesOf(attempts.encode().dump()), attemptsAccount, SecretOptions::deviceOnly());
}

PINVerification PINVault::verify(const std::string& pin, Date now) const {
  auto attempts = currentAttempts();
  // An entry made during the wait is neither compared nor counted, so it does not lengthen the
  // wait.
  if (const double remaining = attempts.remainingDelay(now); remaining > 0) return PINVerification::lockedOut(remaining);
  const auto stored = loadHash();
  // This also covers a vault without a store, so writeAttempts below can rely on secrets_ being
  // set.
  if (!stored) throw PINError::notSet();
  if (PINHasher::verify(pin, *stored)) {
    attempts.reset();
    writeAttempts(attempts);
    return PINVerification::success();
  }
  attempts.recordFailure(now);
  // Saved before the answer is returned; if saving throws, the caller gets the error and not a
  // result.
  writeAttempts(attempts);
  return PINVerification::wrong(attempts.remainingDelay(now));
}

void PINVault::setPIN(const std::string& pin) const {
  validate(pin);
  if (!secrets_) throw Error("no secret store");
  // Hashing comes before the write, so a failed derivation leaves the previous PIN in place.
  const auto hash = PINHasher::hash(pin, iterations_);
  secrets_->write(bytesOf(hash.encode().dump()), hashAccount, SecretOptions::deviceOnly());
  // Failures counted against the old PIN must not delay the first entry of the new one.
  writeAttempts({});
}

void PINVault::removePIN() const {
  if (!secrets_) return;
  secrets_->remove(hashAccount);
  secrets_->remove(attemptsAccount);
  std::lock_guard lock(run_->mutex);
  // Without this the higher count in memory would win over the emptied store, and a PIN set later
  // could inherit its wait.
  run_->attempts.reset();
}

}  // namespace cvl
