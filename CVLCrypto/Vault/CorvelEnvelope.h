/*
 * Defines the layout of the encrypted vault file, the limits a caller sets on it and the errors it
 * reports. seal and open are the two ends of the format; both take Limits and both go through
 * encodeHeader, while parseHeader can be used alone to inspect a file without a password. The
 * layout constants are part of the format, so changing one makes existing files unreadable.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Vault/Argon2id.h"
#include "CVLCrypto/Vault/PasswordPolicy.h"

namespace cvl {

// The password-encrypted vault file: a 64-byte header (also the associated data), then the
// ChaCha20-Poly1305 ciphertext and its tag, under an Argon2id key. Integers are big-endian.
class CorvelEnvelope {
 public:
  CorvelEnvelope() = delete;

  static constexpr std::array<std::uint8_t, 8> magic = {'C', 'O', 'R', 'V', 'E', 'L', 0x1A, 0x0A};
  static constexpr std::uint16_t formatVersion = 1;
  static constexpr std::uint8_t kdfArgon2id = 1;
  static constexpr std::uint8_t cipherChaChaPoly = 1;
  // 8 magic + 2 version + 1 + 1 algorithm ids + 8 + 8 costs + 16 salt + 12 nonce + 8 ciphertext
  // length = 64.
  static constexpr std::size_t headerLength = 64;
  static constexpr std::size_t nonceLength = 12;
  static constexpr std::size_t tagLength = 16;

  // Both ends are inclusive; a default Range contains 0 alone.
  struct Range {
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;
    bool contains(std::uint64_t value) const { return value >= lower && value <= upper; }
    bool operator==(const Range&) const = default;
  };

  // maxFileBytes counts the whole file, header and tag included. With the default 64 MiB the
  // largest plaintext is 67108864 - 80 = 67108784 bytes. Costs default to 1 to 16 passes and 8 to
  // 512 MiB, which admits both Argon2id presets.
  struct Limits {
    std::int64_t maxFileBytes = 0;
    Range opsLimit;
    Range memLimit;
    bool operator==(const Limits&) const = default;

    static Limits defaultLimits() { return {67108864, {1, 16}, {8388608, 536870912}}; }
  };

  // There is no field for the magic or the algorithm ids, since encodeHeader writes those
  // constants itself. ciphertextLength leaves out the 16-byte tag.
  struct Header {
    std::uint16_t version = 0;
    Argon2id::Parameters parameters;
    Bytes salt;
    Bytes nonce;
    std::uint64_t ciphertextLength = 0;
    bool operator==(const Header&) const = default;
  };

  class Error : public cvl::Error {
   public:
    enum class Case {
      fileTooLarge,
      unsupportedVersion,
      weakPassword,
      notACorvelFile,
      unsupportedAlgorithm,
      unreasonableKDFParameters,
      truncated,
      trailingData,
      keyDerivationFailed,
      wrongPasswordOrCorrupted,
    };

    static Error fileTooLarge(std::int64_t limit);
    static Error unsupportedVersion(std::uint16_t version);
    static Error weakPassword(const PasswordPolicy::Violation& violation);
    static Error notACorvelFile() { return Error(Case::notACorvelFile); }
    static Error unsupportedAlgorithm() { return Error(Case::unsupportedAlgorithm); }
    static Error unreasonableKDFParameters() { return Error(Case::unreasonableKDFParameters); }
    static Error truncated() { return Error(Case::truncated); }
    static Error trailingData() { return Error(Case::trailingData); }
    static Error keyDerivationFailed() { return Error(Case::keyDerivationFailed); }
    static Error wrongPasswordOrCorrupted() { return Error(Case::wrongPasswordOrCorrupted); }

    Case errorCase() const { return case_; }
    // fileTooLarge's limit.
    std::int64_t limit() const { return limit_; }
    // unsupportedVersion's version.
    std::uint16_t version() const { return version_; }
    // weakPassword's violation.
    const std::optional<PasswordPolicy::Violation>& violation() const { return violation_; }
    bool operator==(const Error& other) const;

   private:
    // Private, so errors come from the factories above, which fill in the detail that belongs to
    // the case; the other details keep their defaults and still take part in operator==.
    explicit Error(Case errorCase, std::int64_t limit = 0, std::uint16_t version = 0,
                   std::optional<PasswordPolicy::Violation> violation = std::nullopt);
    Case case_;
    std::int64_t limit_;
    std::uint16_t version_;
    std::optional<PasswordPolicy::Violation> violation_;
  };

  static Bytes seal(ByteView plaintext, std::string_view password, const Argon2id::Parameters& parameters,
                    const Limits& limits);
  static SecretBytes open(ByteView file, std::string_view password, const Limits& limits);
  // Validates the header and the total size; derives no key.
  static Header parseHeader(ByteView file, const Limits& limits);
  static Header readHeader(ByteView file, const Limits& limits) { return parseHeader(file, limits); }
  static Bytes encodeHeader(const Header& header);
};

}  // namespace cvl
