#pragma once

#include <cstdint>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"
#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

class RecordCipherError : public Error {
 public:
  enum class Case { unsupportedFormat, authenticationFailed };

  static RecordCipherError unsupportedFormat() { return RecordCipherError(Case::unsupportedFormat); }
  static RecordCipherError authenticationFailed() { return RecordCipherError(Case::authenticationFailed); }

  Case errorCase() const { return case_; }
  bool operator==(const RecordCipherError& other) const { return case_ == other.case_; }

 private:
  explicit RecordCipherError(Case errorCase);
  Case case_;
};

// Seals single sync records under a subkey of the vault key, bound to the record's
// kind, id and version through the associated data. Layout: 01, nonce, ciphertext, tag.
class RecordCipher {
 public:
  static constexpr std::uint8_t formatByte = 0x01;

  // The subkey is HKDF-SHA256 of the master key; it cannot fail.
  explicit RecordCipher(const SecretBytes& masterKey);

  Bytes sealRecord(ByteView plaintext, std::string_view t, std::uint64_t v) const;
  // Throws RecordCipherError; a box shorter than nonce plus tag throws
  // PlatformCryptoError::invalidArgument, the size error of the AEAD layer.
  SecretBytes openRecord(ByteView sealed, std::string_view t, std::uint64_t v) const;

  static Bytes recordAssociatedData(std::string_view t, std::uint64_t v);
  static SecretBytes makeMasterKey();

  const SecretBytes& key() const { return key_; }

 private:
  SecretBytes key_;
};

}  // namespace cvl
