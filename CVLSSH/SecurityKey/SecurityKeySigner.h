#pragma once

#include <stop_token>
#include <string>

#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/SecurityKey/SecurityKeyClient.h"
#include "CVLSSH/Transport/SSHExternalSigner.h"

namespace cvl {

// An enrolled security key as an external signer for SSH authentication.
class SecurityKeySigner final : public SSHExternalSigner {
 public:
  SecurityKeySigner(std::string name, SecurityKeyHandle handle, SecurityKeyClient client)
      : name_(std::move(name)), handle_(std::move(handle)), client_(std::move(client)) {}

  std::string name() const override { return name_; }
  Bytes publicKeyBlob() const override { return handle_.publicBlob(); }
  // A stop while the key is awaited or busy ends the signature with HardwareKeyError::cancelled().
  Bytes sign(ByteView data, std::stop_token stop) override;

 private:
  std::string name_;
  SecurityKeyHandle handle_;
  SecurityKeyClient client_;
};

}  // namespace cvl
