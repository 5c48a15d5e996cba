#include <gtest/gtest.h>

#include <random>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/PKCS1RSAPrivateKey.h"
#include "CVLSSH/Keys/SSHAgentIdentity.h"
#include "CVLSSH/Keys/SSHKeyGenerator.h"
#include "CVLSSH/Keys/SSHPrivateKeyInfo.h"
#include "CVLSSH/Keys/SSHSignatureFormat.h"
#include "CVLSSH/Keys/SSHSignatureVerifier.h"
#include "CVLSSH/Keys/SecurityKeyHandle.h"
#include "CVLSSH/tests/KeyTestSupport.h"

namespace cvl {
namespace {

// Damaged copies of `original`: a few bytes changed, or the tail cut off.
class Mutator {
 public:
  Bytes next(const Bytes& original) {
    Bytes copy = original;
    if (copy.empty()) return copy;
    if (pick(4) == 0) {
      copy.resize(pick(copy.size()));
      return copy;
    }
    for (std::size_t changes = 1 + pick(3); changes > 0; --changes) {
      copy[pick(copy.size())] = static_cast<std::uint8_t>(pick(256));
    }
    return copy;
  }

 private:
  std::size_t pick(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }
  std::mt19937 random_{20260101};
};

std::string armoured(const Bytes& binary) {
  return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64Encode(binary) +
         "\n-----END OPENSSH PRIVATE KEY-----\n";
}

Bytes binaryOf(const SecretBytes& text) {
  const std::string_view body = text.text();
  const std::size_t start = body.find('\n') + 1;
  const std::size_t end = body.find("-----END");
  std::string base64;
  for (char c : body.substr(start, end - start)) {
    if (c != '\n') base64 += c;
  }
  return *base64Decode(base64);
}

// Damaged input ends in an SSHKeyError, never in a crash, a hang or another exception.
TEST(KeyParsers, SurviveDamagedOpenSSHFiles) {
  Mutator mutator;
  for (auto type : {SSHKeyGenerationType::ed25519(), SSHKeyGenerationType::ecdsaP256(),
                    SSHKeyGenerationType::rsa(3072)}) {
    const Bytes binary = binaryOf(SSHKeyGenerator::generate(type, "fuzz", std::nullopt, 16).privateKey);
    for (int i = 0; i < 300; ++i) {
      const std::string text = armoured(mutator.next(binary));
      try {
        SSHPrivateKeyInfo::parse(text);
        const SSHAgentKey key{"k", SecretBytes(std::string_view(text)), std::nullopt};
        SSHAgentIdentity::fromAgentKey(key).sign(bytesFromString("d"), 4);
      } catch (const SSHKeyError&) {
      }
      try {
        SecurityKeyHandle::parseKeyFile(text, std::nullopt);
      } catch (const SSHKeyError&) {
      }
    }
  }
}

TEST(KeyParsers, SurviveDamagedSignaturesAndStructures) {
  Mutator mutator;
  const auto key = ECPrivateKey::generate(EllipticCurve::p256);
  const Bytes keyBlob = SSHSignatureFormat::ecdsaP256PublicKeyBlob(key.publicKey().x963Representation());
  const Bytes data = bytesFromString("d");
  const Bytes signature = SSHSignatureFormat::ecdsaP256Signature(key.sign(data));
  const Bytes der = hex("3006020101020102");
  const SecretBytes rsaDER = RSAPrivateKey::generate(2048).pkcs1DER();
  const Bytes rsa(rsaDER.view().begin(), rsaDER.view().end());
  for (int i = 0; i < 2000; ++i) {
    SSHSignatureVerifier::verify(mutator.next(signature), data, mutator.next(keyBlob), i % 2 == 0);
    try {
      SSHSignatureFormat::signatureForCallback(mutator.next(signature));
    } catch (const HardwareKeyError&) {
    }
    try {
      SSHSignatureFormat::derECDSAComponents(mutator.next(der));
    } catch (const HardwareKeyError&) {
    }
    if (i % 10 == 0) {
      try {
        PKCS1RSAPrivateKey::parse(mutator.next(rsa));
      } catch (const SSHKeyError&) {
      }
    }
  }
}

}  // namespace
}  // namespace cvl
