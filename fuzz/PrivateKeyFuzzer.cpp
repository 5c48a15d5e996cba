#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/PKCS1RSAPrivateKey.h"
#include "CVLSSH/Keys/SSHAgentIdentity.h"
#include "CVLSSH/Keys/SSHPrivateKeyInfo.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "fuzz/FuzzSupport.h"

using namespace cvl;

namespace {

void agentIdentity(std::string_view text) {
  const auto identity =
      SSHAgentIdentity::fromAgentKey({"key", SecretBytes(bytesFromString(text)), std::nullopt});
  for (std::uint32_t flags : {0u, SSHAgentIdentity::rsaSHA256Flag, SSHAgentIdentity::rsaSHA512Flag}) {
    fuzz::expectingErrors([&] { identity.sign(bytesFromString("data"), flags); });
  }
}

}  // namespace

// Private-key text as the user imports it: the first byte picks the reader, the rest is the
// file (or, for agent fields, an algorithm piece and the wire fields). No passphrase is
// given: decrypting runs as many bcrypt rounds as the file asks, seconds for one input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t reader = in.byte();
  if (reader % 6 == 3) {
    const auto handle =
        fuzz::parsedOrNothing([&] { return SecurityKeyHandle::parseKeyFile(in.restText(), std::nullopt); });
    if (handle)
      fuzz::require(SecurityKeyHandle::parseKeyFile(handle->keyFileText(), std::nullopt) == *handle);
    return 0;
  }
  fuzz::expectingErrors([&] {
    switch (reader % 6) {
      case 0: {
        const std::string_view text = in.restText();
        const auto info = SSHPrivateKeyInfo::parse(text);
        if (info.format == SSHPrivateKeyFormat::openSSH) fuzz::require(info.publicKey.has_value());
        break;
      }
      case 1:
        OpenSSHKeyFormat::decode(in.restText(), std::nullopt);
        break;
      case 2:
        agentIdentity(in.restText());
        break;
      case 4: {
        const std::string algorithm(in.pieceText());
        SSHAgentIdentity::Signer::fromOpenSSHFields(algorithm, in.rest());
        break;
      }
      default:
        PKCS1RSAPrivateKey::parse(in.rest());
    }
  });
  return 0;
}
