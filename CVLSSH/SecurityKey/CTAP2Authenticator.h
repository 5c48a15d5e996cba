#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/SecurityKey/CBOR.h"
#include "CVLSSH/SecurityKey/CTAP2Credential.h"
#include "CVLSSH/SecurityKey/CTAP2PINToken.h"
#include "CVLSSH/SecurityKey/CTAP2Transport.h"
#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {

enum class CTAP2Command : std::uint8_t {
  makeCredential = 0x01,
  getAssertion = 0x02,
  getInfo = 0x04,
  clientPIN = 0x06,
};

// What authenticatorGetInfo reports.
struct CTAP2Info {
  std::vector<std::string> versions;
  std::map<std::string, bool> options;
  std::vector<std::int64_t> pinProtocols;

  bool operator==(const CTAP2Info&) const = default;

  bool isPINSet() const;
  // A key with a PIN makes credentials without one only when it announces "makeCredUvNotRqd".
  bool needsPINForMakeCredential() const;
  // 2 when offered, else 1.
  std::int64_t preferredPINProtocol() const;
};

// One connected authenticator. Every command is one exchange through the transport;
// failures throw HardwareKeyError and leave nothing behind.
struct CTAP2Authenticator {
  std::shared_ptr<CTAP2Transport> transport;

  // The decoded reply; an empty map when the key sent only the status byte.
  CBOR exchange(CTAP2Command command, const std::optional<CBOR>& payload) const;
  CTAP2Info getInfo() const;
  CTAP2Credential makeCredential(ByteView clientDataHash, const std::string& rpID, ByteView userID,
                                 const std::string& userName, CTAP2Algorithm algorithm, bool resident,
                                 const std::optional<Bytes>& pinUvAuthParam,
                                 std::int64_t pinUvAuthProtocol) const;
  CTAP2Assertion getAssertion(const std::string& rpID, ByteView clientDataHash, ByteView credentialID,
                              bool userPresence, const std::optional<Bytes>& pinUvAuthParam,
                              std::int64_t pinUvAuthProtocol) const;

  // The retries left, when the key says; errors of the exchange propagate.
  std::optional<std::int64_t> pinRetries(std::int64_t protocol) const;
  // A PIN token over a fresh key agreement. A wrong PIN throws pinInvalid with the
  // retries the key still allows, when it says.
  CTAP2PINToken pinToken(const SecretBytes& pin, std::int64_t protocol) const;

  // The error for a non-zero CTAP2 status byte.
  static HardwareKeyError statusError(std::uint8_t status);
};

}  // namespace cvl
