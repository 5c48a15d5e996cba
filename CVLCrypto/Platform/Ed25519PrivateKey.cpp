/*
 * Makes Ed25519 signing keys, fresh or from a seed, and signs with them through one cached
 * context. A sign call takes that context from the cache or, when another thread holds it, builds
 * its own.
 */
#include "CVLCrypto/Platform/Ed25519PrivateKey.h"

#include "CVLCrypto/Platform/KeyGeneration.h"

namespace cvl {

Ed25519PrivateKey Ed25519PrivateKey::generate() {
  return Ed25519PrivateKey(openssl::generateKey(openssl::GeneratedKeyType::ed25519, "Ed25519 private key"));
}

Ed25519PrivateKey Ed25519PrivateKey::fromSeed(ByteView seed) {
  return Ed25519PrivateKey(openssl::rawPrivateKey(EVP_PKEY_ED25519, seed, "Ed25519 private key"));
}

SecretBytes Ed25519PrivateKey::seed() const { return openssl::rawPrivateBytes(key_, "Ed25519 private key"); }

// A private key object verifies as well, so the public half shares its handle.
Ed25519PublicKey Ed25519PrivateKey::publicKey() const { return Ed25519PublicKey(key_); }

Bytes Ed25519PrivateKey::sign(ByteView data) const {
  const auto make = [this] {
    openssl::MDContext context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 hashes the message itself; the data is then signed whole
    // in one call.
    openssl::check(
        context != nullptr && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1,
        "Ed25519 signature");
    return context;
  };
  Bytes signature(64);
  contexts_->run(0, make, [&](EVP_MD_CTX* context) {
    // The library reads this as the room in the buffer and overwrites it with the bytes written.
    std::size_t length = signature.size();
    openssl::check(
        EVP_DigestSign(context, signature.data(), &length, data.data(), data.size()) == 1 && length == 64,
        "Ed25519 signature");
  });
  return signature;
}

}  // namespace cvl
