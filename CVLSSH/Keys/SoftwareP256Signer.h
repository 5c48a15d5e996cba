#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLSSH/Transport/SSHExternalSigner.h"

namespace cvl {

// An external signer over an ordinary P-256 private key held in memory; signs inline.
class SoftwareP256Signer final : public SSHExternalSigner {
 public:
  // The key must be on P-256 (SSHKeyError::invalidFormat "bad P-256 key" otherwise).
  SoftwareP256Signer(std::string name, ECPrivateKey key);
  // An "ecdsa-sha2-nistp256" OpenSSH private-key file; throws SSHKeyError. Decrypting runs
  // bcrypt-pbkdf: call it from a worker.
  static SoftwareP256Signer fromOpenSSHKeyText(std::string name, std::string_view text,
                                               std::optional<std::string_view> passphrase);

  std::string name() const override { return name_; }
  Bytes publicKeyBlob() const override { return publicKeyBlob_; }
  // The "ecdsa-sha2-nistp256" signature blob over `data`.
  Bytes sign(ByteView data, std::stop_token stop) override;

 private:
  std::string name_;
  Bytes publicKeyBlob_;
  ECPrivateKey key_;
};

}  // namespace cvl
