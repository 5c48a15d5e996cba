#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CVLBase/Core/Error.h"

namespace cvl::AuthorizedKeysInstall {

inline constexpr std::size_t maxKeyLineBytes = 16384;
inline constexpr std::size_t maxKeptOutputCharacters = 4000;
inline constexpr std::string_view addedMarker = "CVL-KEY-ADDED";
inline constexpr std::string_view presentMarker = "CVL-KEY-PRESENT";

// The key line cannot be installed. `what()` is the user's sentence in English.
class Error : public cvl::Error {
 public:
  enum class Case { invalidPublicKey };
  static Error invalidPublicKey() { return Error(); }
  Case errorCase() const { return Case::invalidPublicKey; }
  bool operator==(const Error&) const { return true; }

 private:
  Error() : cvl::Error("The public key is not valid.") {}
};

// What one host answered.
struct Outcome {
  enum class Case { failed, added, alreadyPresent };
  Case outcomeCase = Case::failed;
  // For failed: the exit status and the first 4000 characters of the output.
  std::int32_t exitStatus = 0;
  std::string output;

  static Outcome failed(std::int32_t exitStatus, std::string output) {
    return {Case::failed, exitStatus, std::move(output)};
  }
  static Outcome added() { return {Case::added, 0, {}}; }
  static Outcome alreadyPresent() { return {Case::alreadyPresent, 0, {}}; }

  bool operator==(const Outcome&) const = default;
};

// The POSIX script run by "sh -c" with the key line as $1: idempotent, repairs the modes of
// ~/.ssh and authorized_keys, prints one of the two markers.
const std::string& script();

// The line trimmed; throws Error when it is not one plausible public-key line.
std::string validatedKeyLine(std::string_view publicKeyLine);
// "sh -c '<script>' corvel-install-key '<key line>'".
std::string installCommand(std::string_view publicKeyLine);
Outcome parseInstallOutput(std::string_view output, std::int32_t exitStatus);

}  // namespace cvl::AuthorizedKeysInstall
