#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/SecurityKey/CBOR.h"

namespace cvl {

// The credential algorithm, by its COSE identifier.
enum class CTAP2Algorithm { es256, eddsa };

std::int64_t rawValue(CTAP2Algorithm algorithm);
std::optional<CTAP2Algorithm> ctap2AlgorithmFromRawValue(std::int64_t raw);
// The raw public key of a COSE_Key: the 65-byte uncompressed P-256 point or the 32-byte
// Ed25519 key; throws HardwareKeyError::invalidData.
Bytes parseCOSEKey(CTAP2Algorithm algorithm, const CBOR& key);

// A credential made by makeCredential.
struct CTAP2Credential {
  Bytes credentialID;
  Bytes publicKey;
  CTAP2Algorithm algorithm = CTAP2Algorithm::es256;
  std::uint8_t flags = 0;

  bool operator==(const CTAP2Credential&) const = default;

  // Reads the attested credential data of makeCredential's authenticator data after
  // checking that it belongs to `rpID`; throws HardwareKeyError::invalidData.
  static CTAP2Credential parse(ByteView authenticatorData, std::string_view rpID, CTAP2Algorithm algorithm);
};

// The result of getAssertion.
struct CTAP2Assertion {
  std::uint8_t flags = 0;
  std::uint32_t counter = 0;
  Bytes signature;

  bool operator==(const CTAP2Assertion&) const = default;

  // Reads a getAssertion reply after checking that it belongs to `rpID`; throws
  // HardwareKeyError::invalidData.
  static CTAP2Assertion parse(const CBOR& reply, std::string_view rpID);
};

}  // namespace cvl
