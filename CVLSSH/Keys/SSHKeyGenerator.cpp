/*
 * Makes a new key pair and writes it as an OpenSSH private-key file together with its public key.
 * generate gets the algorithm name, public blob and private fields from makeMaterial, hands them
 * to OpenSSHKeyFormat::write, and uses the same name and blob for the public half. The builder for
 * each key type fixes the order of the wire fields, which readers such as SSHAgentIdentity depend
 * on.
 */
#include "CVLSSH/Keys/SSHKeyGenerator.h"

#include <string>

#include "CVLCrypto/Platform/ECPrivateKey.h"
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"
#include "CVLCrypto/Platform/RSAPrivateKey.h"
#include "CVLSSH/Keys/OpenSSHKeyFormat.h"
#include "CVLSSH/Keys/PKCS1RSAPrivateKey.h"
#include "CVLSSH/Keys/SSHKeyError.h"
#include "CVLSSH/Keys/SSHWireWriter.h"

namespace cvl {

namespace {

// The parts the file writer needs. The private fields begin after the algorithm name, which is
// passed separately, and are held as secret bytes; the blob is public.
struct KeyMaterial {
  std::string algorithm;
  Bytes blob;
  SecretBytes fields;
};

KeyMaterial ed25519Material() {
  const auto key = Ed25519PrivateKey::generate();
  const Bytes publicKey = key.publicKey().raw();
  KeyMaterial material{"ssh-ed25519", {}, {}};
  appendSSHString(material.blob, material.algorithm);
  appendSSHString(material.blob, ByteView(publicKey));
  // Seed and public key together make the 64 bytes (32 + 32) that signerOf expects when it reads
  // the key back.
  SecretBytes both = key.seed();
  both.append(publicKey);
  appendSSHString(material.fields, ByteView(publicKey));
  appendSSHString(material.fields, both.view());
  return material;
}

KeyMaterial ecdsaMaterial(EllipticCurve curve, std::string_view curveName) {
  const auto key = ECPrivateKey::generate(curve, true);
  const Bytes point = key.publicKey().x963Representation();
  KeyMaterial material{"ecdsa-sha2-" + std::string(curveName), {}, {}};
  appendSSHString(material.blob, material.algorithm);
  appendSSHString(material.blob, curveName);
  appendSSHString(material.blob, ByteView(point));
  appendSSHString(material.fields, curveName);
  appendSSHString(material.fields, ByteView(point));
  // An mpint drops leading zeros and gains one zero byte when the top bit is set, so a P-256
  // scalar may take 33 bytes or fewer than 32. A reader has to bring it back to the curve's width.
  appendSSHMPInt(material.fields, key.scalar().view());
  return material;
}

KeyMaterial rsaMaterial(int bits) {
  if (bits != 3072 && bits != 4096) throw SSHKeyError::unsupported("RSA size " + std::to_string(bits));
  SecretBytes der;
  try {
    der = RSAPrivateKey::generate(bits).pkcs1DER();
  } catch (const PlatformCryptoError& error) {
    // Handled here to mark the failure as RSA; makeMaterial's handler would pass on the bare
    // platform text.
    throw SSHKeyError::generationFailed(std::string("RSA: ") + error.what());
  }
  const auto parts = PKCS1RSAPrivateKey::parse(der.view());
  KeyMaterial material{"ssh-rsa", {}, {}};
  appendSSHString(material.blob, material.algorithm);
  // The public blob takes e before n, while the private fields start with n before e. Swapping
  // either pair would still encode but give a different key.
  appendSSHMPInt(material.blob, parts.e);
  appendSSHMPInt(material.blob, parts.n);
  appendSSHMPInt(material.fields, parts.n);
  appendSSHMPInt(material.fields, parts.e);
  appendSSHMPInt(material.fields, parts.d.view());
  // The OpenSSH order puts qInv ahead of the primes, unlike PKCS#1, where it comes last.
  appendSSHMPInt(material.fields, parts.qInv.view());
  appendSSHMPInt(material.fields, parts.p.view());
  appendSSHMPInt(material.fields, parts.q.view());
  return material;
}

KeyMaterial makeMaterial(SSHKeyGenerationType type) {
  try {
    switch (type.kind) {
      case SSHKeyGenerationType::Case::ed25519:
        return ed25519Material();
      case SSHKeyGenerationType::Case::ecdsaP256:
        return ecdsaMaterial(EllipticCurve::p256, "nistp256");
      case SSHKeyGenerationType::Case::ecdsaP384:
        return ecdsaMaterial(EllipticCurve::p384, "nistp384");
      case SSHKeyGenerationType::Case::rsa:
        return rsaMaterial(type.bits);
    }
  } catch (const PlatformCryptoError& error) {
    if (error.errorCase() == PlatformCryptoError::Case::randomUnavailable) {
      throw SSHKeyError::generationFailed("random bytes unavailable");
    }
    throw SSHKeyError::generationFailed(error.what());
  }
  // Reached only when kind holds a value outside the enumerators, since each case above returns or
  // throws.
  throw SSHKeyError::unsupported("key type");
}

}  // namespace

SSHGeneratedKey SSHKeyGenerator::generate(SSHKeyGenerationType type, std::string_view comment,
                                          std::optional<std::string_view> passphrase, std::int64_t rounds) {
  const KeyMaterial material = makeMaterial(type);
  SecretBytes text = OpenSSHKeyFormat::write(material.algorithm, material.blob, material.fields.view(),
                                             comment, passphrase, rounds);
  return {std::move(text), SSHPublicKey{material.algorithm, material.blob, std::string(comment)}};
}

}  // namespace cvl
