#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl::OpenSSHKeyFormat {

inline constexpr std::string_view armourLabel = "OPENSSH PRIVATE KEY";
// The highest bcrypt rounds a file may ask for.
inline constexpr std::int64_t maximumRounds = 65536;

// The one key of a decrypted file.
struct DecryptedKey {
  std::string algorithm;
  // The private fields exactly as they stand, from the end of the key type to the comment.
  SecretBytes fields;
  std::string comment;
};

// A parsed openssh-key-v1 file, not yet decrypted.
struct Container {
  std::string cipher;
  std::string kdf;
  Bytes kdfOptions;
  Bytes publicBlob;
  // As stored: cipher text when encrypted, the private key itself otherwise.
  SecretBytes privateSection;

  // Throws SSHKeyError.
  static Container parse(std::string_view text);
  // Throws SSHKeyError: passphraseRequired, wrongPassphrase, or a format error. An encrypted
  // file costs one bcrypt-pbkdf derivation on the calling thread, which for large stored
  // rounds takes minutes: call it from a worker, never the main thread or a hop's queue.
  DecryptedKey decrypt(std::optional<std::string_view> passphrase) const;
};

// The complete file text of one key: unencrypted without a passphrase (or with an empty
// one), else aes256-ctr under bcrypt-pbkdf with a fresh salt and `rounds` (1 to 65,536).
// `privateFields` are already in wire form. Throws SSHKeyError.
SecretBytes write(std::string_view keyType, ByteView publicBlob, ByteView privateFields,
                  std::string_view comment, std::optional<std::string_view> passphrase, std::int64_t rounds);

// The check the SSH client runs before offering a key: text without the OpenSSH armour is
// SSHKeyError::unsupported "non-OpenSSH format"; otherwise parse and decrypt as above.
DecryptedKey decode(std::string_view text, std::optional<std::string_view> passphrase);

bool hasBeginMarker(std::string_view text);

}  // namespace cvl::OpenSSHKeyFormat
