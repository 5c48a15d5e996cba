#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLBase/Date/Date.h"
#include "CVLCore/Secrets/SecretStore.h"

namespace cvl {

class PINError : public Error {
 public:
  enum class Case { tooShort, tooLong, notDigits, mismatch, notSet, keyDerivationFailed, randomFailed };

  static PINError tooShort(int minimum) { return PINError(Case::tooShort, minimum, "the PIN is too short"); }
  static PINError tooLong(int maximum) { return PINError(Case::tooLong, maximum, "the PIN is too long"); }
  static PINError notDigits() { return PINError(Case::notDigits, 0, "the PIN holds a non-digit"); }
  static PINError mismatch() { return PINError(Case::mismatch, 0, "the PINs differ"); }
  static PINError notSet() { return PINError(Case::notSet, 0, "no PIN is stored"); }
  static PINError keyDerivationFailed() { return PINError(Case::keyDerivationFailed, 0, "PBKDF2 failed"); }
  static PINError randomFailed() { return PINError(Case::randomFailed, 0, "no random bytes"); }

  Case errorCase() const { return case_; }
  // The length limit of tooShort and tooLong.
  int length() const { return length_; }

  bool operator==(const PINError& other) const { return case_ == other.case_ && length_ == other.length_; }

 private:
  PINError(Case errorCase, int length, std::string description)
      : Error(std::move(description)), case_(errorCase), length_(length) {}
  Case case_;
  int length_;
};

struct PINHash {
  std::string algorithm;
  std::uint32_t iterations = 0;
  Bytes salt;
  Bytes hash;

  nlohmann::json encode() const;
  // Throws for a missing key or a value of the wrong form.
  static PINHash decode(const nlohmann::json& document);

  bool operator==(const PINHash&) const = default;
};

// The growing wait after repeated wrong PINs.
struct PINAttemptLimiter {
  static constexpr std::int64_t freeAttempts = 3;
  static constexpr double baseDelay = 30;
  static constexpr double maximumDelay = 3600;

  std::int64_t failures = 0;
  std::optional<Date> lockedUntil;

  PINAttemptLimiter(std::int64_t failures = 0, std::optional<Date> lockedUntil = std::nullopt);

  static double delay(std::int64_t failures);
  double remainingDelay(Date now) const;
  void recordFailure(Date now);
  void reset();

  nlohmann::json encode() const;
  static PINAttemptLimiter decode(const nlohmann::json& document);

  bool operator==(const PINAttemptLimiter&) const = default;
};

struct PINVerification {
  enum class Case { wrong, lockedOut, success };

  Case kind;
  // Seconds: the wait a wrong PIN imposed, or what remains of a running wait.
  double delay = 0;

  static PINVerification wrong(double delay) { return {Case::wrong, delay}; }
  static PINVerification lockedOut(double remaining) { return {Case::lockedOut, remaining}; }
  static PINVerification success() { return {Case::success, 0}; }

  bool operator==(const PINVerification&) const = default;
};

struct PINHasher {
  static constexpr std::string_view algorithm = "pbkdf2-sha256";
  static constexpr std::uint32_t defaultIterations = 600000;
  // A stored count above this never verifies, so a tampered record cannot stall the check.
  static constexpr std::uint32_t maximumIterations = 10000000;
  static constexpr std::size_t saltLength = 16;
  static constexpr std::size_t keyLength = 32;

  static PINHash hash(const std::string& pin, std::uint32_t iterations);
  static bool verify(const std::string& pin, const PINHash& stored);
  static Bytes derive(const std::string& pin, ByteView salt, std::uint32_t iterations);
};

// The app PIN as a salted hash and its attempt record, in the secret store of this device.
// Blocking: `verify` and `setPIN` run the key derivation and belong off the main thread.
// Copies share the attempt record of this run, so a record removed from the store behind the
// vault's back does not lift the wait.
class PINVault {
 public:
  static constexpr int minimumLength = 6;
  static constexpr int maximumLength = 16;
  static constexpr std::string_view hashAccount = "cvl-app-pin";
  static constexpr std::string_view attemptsAccount = "cvl-app-pin-attempts";

  PINVault(std::shared_ptr<SecretStore> secrets, std::uint32_t iterations);

  static void validate(const std::string& pin);
  bool hasPIN() const;
  PINVerification verify(const std::string& pin, Date now) const;
  double remainingDelay(Date now) const;
  void setPIN(const std::string& pin) const;
  void removePIN() const;
  std::optional<PINHash> loadHash() const;
  PINAttemptLimiter loadAttempts() const;
  // The stored record, or the one of this run when it counts more failures.
  PINAttemptLimiter currentAttempts() const;

  const std::shared_ptr<SecretStore>& secrets() const { return secrets_; }
  std::uint32_t iterations() const { return iterations_; }

 private:
  void writeAttempts(const PINAttemptLimiter& attempts) const;

  struct RunAttempts {
    std::mutex mutex;
    PINAttemptLimiter attempts;
  };

  std::shared_ptr<SecretStore> secrets_;
  std::uint32_t iterations_;
  std::shared_ptr<RunAttempts> run_ = std::make_shared<RunAttempts>();
};

}  // namespace cvl
