#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "CVLBase/Core/Bytes.h"
#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/RSAPrivateKey.h"
#include "CVLSSH/Transport/SSHExternalSigner.h"
#include "CVLSSH/Transport/SSHForwardingAgent.h"

namespace cvl {

// A key offered on a forwarded agent: what the identity list shows and how to sign. The
// private keys live only in memory, for as long as the agent keeps its identities.
struct SSHAgentIdentity {
  struct Signer {
    struct Ed25519Key {
      Ed25519PrivateKey key;
    };
    struct P256Key {
      ECPrivateKey key;
    };
    struct P384Key {
      ECPrivateKey key;
    };
    struct P521Key {
      ECPrivateKey key;
    };
    struct RSAKey {
      RSAPrivateKey key;
    };
    // Signs through its own blocking sign(), never through SSHAgentIdentity::sign.
    struct ExternalKey {
      std::shared_ptr<SSHExternalSigner> signer;
    };

    std::variant<Ed25519Key, P256Key, P384Key, P521Key, RSAKey, ExternalKey> value;

    // The signer of a decrypted OpenSSH key's private fields (Ed25519, ECDSA P-256/384/521,
    // RSA); throws SSHKeyError.
    static Signer fromOpenSSHFields(std::string_view algorithm, ByteView fields);
  };

  // Agent sign-request flags selecting the RSA hash.
  static constexpr std::uint32_t rsaSHA256Flag = 2;
  static constexpr std::uint32_t rsaSHA512Flag = 4;

  std::string name;
  Bytes publicBlob;
  std::string comment;
  Signer signer;

  // From an OpenSSH key or an unencrypted PEM RSA key; throws SSHKeyError. Decrypting runs
  // bcrypt-pbkdf: call it from a worker, not from a hop's queue.
  static SSHAgentIdentity fromAgentKey(const SSHAgentKey& key);

  // The complete signature blob over `data`; for RSA the flags pick "rsa-sha2-512",
  // "rsa-sha2-256" or "ssh-rsa". Throws SSHKeyError; an external signer fails with
  // unsupported "hardware keys sign asynchronously".
  Bytes sign(ByteView data, std::uint32_t flags) const;
};

}  // namespace cvl
