/*
 * Wraps raw Ed25519 public keys and verifies signatures on a cached context, with no separate
 * digest since the scheme hashes the message itself. A wrong signature gives false, while a
 * context that cannot be set up throws.
 */
#include "CVLCrypto/Platform/Ed25519PublicKey.h"

namespace cvl {

Ed25519PublicKey Ed25519PublicKey::fromRaw(ByteView raw) {
  return Ed25519PublicKey(openssl::rawPublicKey(EVP_PKEY_ED25519, raw, "Ed25519 public key"));
}

Bytes Ed25519PublicKey::raw() const { return openssl::rawPublicBytes(key_, "Ed25519 public key"); }

bool Ed25519PublicKey::verify(ByteView signature, ByteView data) const {
  if (signature.size() != 64) return false;
  const auto make = [this] {
    openssl::MDContext context(EVP_MD_CTX_new());
    openssl::check(
        context != nullptr && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1,
        "Ed25519 verification");
    return context;
  };
  const bool ok = contexts_->run(0, make, [&](EVP_MD_CTX* context) {
    return EVP_DigestVerify(context, signature.data(), signature.size(), data.data(), data.size()) == 1;
  });
  // A refused signature can leave errors queued for this thread.
  if (!ok) ERR_clear_error();
  return ok;
}

}  // namespace cvl
