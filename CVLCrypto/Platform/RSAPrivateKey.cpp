/*
 * Makes RSA private keys by generation or from PKCS #1 DER, exports them and signs with PKCS #1
 * v1.5 padding. Signing hashes the data first, then signs the digest on a cached context. The
 * public key shares the private key's handle.
 */
#include "CVLCrypto/Platform/RSAPrivateKey.h"

#include <openssl/x509.h>

namespace cvl {

RSAPrivateKey RSAPrivateKey::generate(int bits) {
  if (bits < 1024) openssl::fail(PlatformCryptoError::invalidArgument("RSA key generation"));
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
  // Checked before adoptKey, which would report a null as a refused key rather than a failed
  // operation.
  openssl::check(key != nullptr, "RSA key generation");
  return RSAPrivateKey(openssl::adoptKey(key, "RSA key generation"));
}

RSAPrivateKey RSAPrivateKey::fromPKCS1DER(ByteView der) {
  const unsigned char* cursor = der.data();
  // The decoder advances the pointer it is given, hence the separate cursor.
  EVP_PKEY* key =
      der.empty() ? nullptr : d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
  if (key == nullptr) openssl::fail(PlatformCryptoError::invalidKey("RSA private key"));
  return RSAPrivateKey(openssl::adoptKey(key, "RSA private key"));
}

SecretBytes RSAPrivateKey::pkcs1DER() const {
  unsigned char* der = nullptr;
  const int length = i2d_PrivateKey(key_.get(), &der);
  openssl::check(length > 0, "RSA private key");
  SecretBytes out(ByteView(der, static_cast<std::size_t>(length)));
  // The library's buffer holds the private key in clear, so it is wiped as it is freed.
  OPENSSL_clear_free(der, static_cast<std::size_t>(length));
  return out;
}

RSAPublicKey RSAPrivateKey::publicKey() const { return RSAPublicKey(key_); }

Bytes RSAPrivateKey::sign(DigestAlgorithm algorithm, ByteView data) const {
  const Bytes hashed = digest(algorithm, data);
  const auto make = [&] { return openssl::rsaContext(key_, EVP_PKEY_sign_init, algorithm, "RSA signature"); };
  // Padding and digest are fixed when a context is made, so each algorithm needs its own slot.
  return contexts_->run(static_cast<std::size_t>(algorithm), make, [&](EVP_PKEY_CTX* context) {
    return openssl::signDigest(context, hashed, "RSA signature");
  });
}

}  // namespace cvl
