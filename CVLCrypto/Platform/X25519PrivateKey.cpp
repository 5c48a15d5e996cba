#include "CVLCrypto/Platform/X25519PrivateKey.h"

#include "CVLCrypto/Platform/KeyGeneration.h"

namespace cvl {

X25519PrivateKey X25519PrivateKey::generate() {
  // Generated, not imported from random bytes: the library imports a raw private key into its
  // ordinary heap, but generates one in its locked heap.
  return X25519PrivateKey(openssl::generateKey(openssl::GeneratedKeyType::x25519, "X25519 private key"));
}

X25519PrivateKey X25519PrivateKey::fromRaw(ByteView raw) {
  return X25519PrivateKey(openssl::rawPrivateKey(EVP_PKEY_X25519, raw, "X25519 private key"));
}

SecretBytes X25519PrivateKey::rawRepresentation() const {
  return openssl::rawPrivateBytes(key_, "X25519 private key");
}

Bytes X25519PrivateKey::publicKey() const { return openssl::rawPublicBytes(key_, "X25519 public key"); }

SecretBytes X25519PrivateKey::sharedSecret(ByteView peerPublicKey) const {
  const openssl::Key peer = openssl::rawPublicKey(EVP_PKEY_X25519, peerPublicKey, "X25519 public key");
  const openssl::KeyContext context = openssl::keyContext(key_, EVP_PKEY_derive_init, "X25519");
  SecretBytes secret(32);
  std::size_t length = secret.size();
  // The library refuses an all-zero result itself.
  openssl::check(EVP_PKEY_derive_set_peer(context.get(), peer.get()) == 1 &&
                     EVP_PKEY_derive(context.get(), secret.data(), &length) == 1 && length == 32,
                 "X25519");
  return secret;
}

}  // namespace cvl
