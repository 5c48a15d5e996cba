/*
 * Checks CTAP2SharedSecret and CTAP2PINToken against python-fido2 by giving both the same keys,
 * PIN, IV, token and message. oracleValues() hands the constants to the script and turns its
 * name=value lines into a map; the test then computes the same values in C++ and compares them as
 * hex. The names end in the protocol version, which lets one loop cover both protocols.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/tests/unit/TestHex.h"
#include "CVLSSH/SecurityKey/CTAP2PINToken.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"

namespace cvl {
namespace {

// python-fido2's PIN/UV protocols one and two over the same fixed keys; protocol two's
// random IV is pinned by replacing os.urandom.
constexpr const char* oracleScript = R"(
import sys, hashlib
from cryptography.hazmat.backends import default_backend
from cryptography.hazmat.primitives.asymmetric import ec
import fido2.ctap2.pin as pin

platform_scalar, authenticator_scalar, pin_text, iv, token, message = sys.argv[1:]
iv, token, message = bytes.fromhex(iv), bytes.fromhex(token), bytes.fromhex(message)
platform = ec.derive_private_key(int(platform_scalar, 16), ec.SECP256R1(), default_backend())
authenticator = ec.derive_private_key(int(authenticator_scalar, 16), ec.SECP256R1(), default_backend())
z = platform.exchange(ec.ECDH(), authenticator.public_key())
pin_hash = hashlib.sha256(pin_text.encode()).digest()[:16]
pin.os.urandom = lambda n: iv[:n]
for version, protocol in ((1, pin.PinProtocolV1()), (2, pin.PinProtocolV2())):
    key = protocol.kdf(z)
    print("key%d=%s" % (version, key[-32:].hex()))
    print("pinHashEnc%d=%s" % (version, protocol.encrypt(key, pin_hash).hex()))
    print("tokenEnc%d=%s" % (version, protocol.encrypt(key, token).hex()))
    print("auth%d=%s" % (version, protocol.authenticate(token, message).hex()))
)";

// Private P-256 scalars as bare hex, since the script parses them with int(..., 16). Each side
// combines the platform's private key with the authenticator's public key.
const std::string platformScalar = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const std::string authenticatorScalar = "7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534";
const std::string pinText = "1234";
// 16 bytes, one AES block.
const std::string iv = "000102030405060708090a0b0c0d0e0f";
// 32 bytes, two whole AES blocks, so CBC needs no padding.
const std::string token = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
const std::string message = "0a0b0c0d";

std::map<std::string, std::string> oracleValues() {
  const auto result = runCommand({"/usr/bin/python3", "-c", oracleScript, platformScalar, authenticatorScalar,
                                  pinText, iv, token, message});
  // Does not stop the test: after a failed script the map lacks entries, and the comparisons fail
  // as well.
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  std::map<std::string, std::string> values;
  std::istringstream lines(result.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first '=', so "key1=ab" is stored as "ab" under "key1". Lines without one are
    // passed over.
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

TEST(PinProtocol, ValuesMatchPythonFido2) {
  if (runCommand({"/usr/bin/python3", "-c", "import fido2"}).exitCode != 0) {
    GTEST_SKIP() << missingPackage("python3-fido2", "Python's fido2 is not installed");
  }
  auto values = oracleValues();
  const auto platform = ECPrivateKey::fromScalar(EllipticCurve::p256, hex(platformScalar));
  const auto authenticator = ECPrivateKey::fromScalar(EllipticCurve::p256, hex(authenticatorScalar));
  Bytes pinHash = sha256(bytesFromString(pinText));
  // The PIN hash is the first 16 bytes of the SHA-256 digest, matching the script's [:16].
  pinHash.resize(16);
  for (std::int64_t version : {1, 2}) {
    SCOPED_TRACE(version);
    const std::string n = std::to_string(version);
    const auto secret = CTAP2SharedSecret::derive(version, platform, authenticator.publicKey());
    // The script prints the last 32 bytes of its key. Protocol two derives an HMAC key followed by
    // an AES key, so this compares the AES half; protocol one has a single 32-byte key.
    EXPECT_EQ(hexEncode(secret.key.view()), values["key" + n]);
    const Bytes tokenEnc = hex(values["tokenEnc" + n]);
    EXPECT_EQ(hexEncode(secret.decrypt(tokenEnc).view()), token);
    EXPECT_EQ(hexEncode(CTAP2PINToken{SecretBytes(hex(token)), version}.authenticate(hex(message))),
              values["auth" + n]);
    // Protocol one encrypts with a fixed IV, so equal input gives equal output and encrypt() can
    // be compared directly.
    if (version == 1) {
      EXPECT_EQ(hexEncode(secret.encrypt(pinHash)), values["pinHashEnc1"]);
    } else {
      // Protocol two puts a random IV before the ciphertext, so the expected value is rebuilt from
      // the fixed IV and plain AES-CBC. The decryption below then checks that the leading IV is
      // split off correctly.
      EXPECT_EQ(iv + hexEncode(aes256CBC(AESDirection::encrypt, secret.key.view(), hex(iv), pinHash).view()),
                values["pinHashEnc2"]);
      EXPECT_EQ(hexEncode(secret.decrypt(hex(values["pinHashEnc2"])).view()), hexEncode(pinHash));
    }
  }
}

}  // namespace
}  // namespace cvl
