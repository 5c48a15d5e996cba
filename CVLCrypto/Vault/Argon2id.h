/*
 * Declares password-based key derivation with its cost settings, accepted ranges and error type.
 * The constants are bounds that derive checks its arguments against, and refusals are told apart
 * by Error::errorCase.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// Argon2id version 1.3 (one lane) through libsodium's crypto_pwhash, with strict input checks.
class Argon2id {
 public:
  Argon2id() = delete;

  // opsLimit is the number of passes and memLimit the memory in bytes. The zero defaults lie below
  // the minimums, so derive refuses parameters left unset.
  struct Parameters {
    std::uint64_t opsLimit = 0;
    std::uint64_t memLimit = 0;

    bool operator==(const Parameters&) const = default;

    // 67108864 bytes is 64 MiB; moderate uses 256 MiB.
    static Parameters interactive() { return {2, 67108864}; }
    static Parameters moderate() { return {3, 268435456}; }
  };

  class Error : public cvl::Error {
   public:
    enum class Case {
      libsodiumUnavailable,
      invalidSalt,
      invalidParameters,
      invalidOutputLength,
      derivationFailed
    };

    explicit Error(Case errorCase);
    Case errorCase() const { return case_; }
    bool operator==(const Error& other) const { return case_ == other.case_; }

   private:
    Case case_;
  };

  static constexpr std::size_t saltLength = 16;
  static constexpr std::uint64_t minimumOpsLimit = 1;
  static constexpr std::uint64_t minimumMemLimit = 8192;
  // Output lengths in bytes, both bounds inclusive: 16 and 1024 pass, 15 and 1025 throw
  // invalidOutputLength.
  static constexpr std::size_t maximumOutputLength = 1024;
  static constexpr std::size_t minimumOutputLength = 16;

  // Computed once per process: whether libsodium initialised.
  static bool isAvailable();

  static SecretBytes derive(ByteView password, ByteView salt, const Parameters& parameters,
                            std::ptrdiff_t outputLength);
  // A 256-bit key: derive with output length 32.
  static SecretBytes deriveKey(ByteView password, ByteView salt, const Parameters& parameters);
};

std::string toString(Argon2id::Error::Case errorCase);

}  // namespace cvl
