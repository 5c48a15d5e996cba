/*
 * Builds ECDSA public keys from uncompressed points, gives the point back and verifies raw r || s
 * signatures. A key made from a point keeps it, so reading it back needs no library call;
 * otherwise the point is read from the deferred handle. Verification turns the signature into DER,
 * the form EVP_PKEY_verify takes, hashes the data and runs on a cached context that copies of the
 * key share.
 */
#include "CVLCrypto/Platform/ECPublicKey.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>

#include <optional>

namespace cvl {

namespace {

using Signature = std::unique_ptr<ECDSA_SIG, openssl::Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// The DER form of a raw r || s signature; nothing when it cannot be made.
std::optional<Bytes> derSignature(std::size_t width, ByteView rawSignature) {
  Signature signature(ECDSA_SIG_new());
  if (signature == nullptr) return std::nullopt;
  BIGNUM* r = BN_bin2bn(rawSignature.data(), static_cast<int>(width), nullptr);
  BIGNUM* s = BN_bin2bn(rawSignature.data() + width, static_cast<int>(width), nullptr);
  // On success the signature owns r and s, so they are freed by hand only on this failing path;
  // BN_free ignores null, which covers a failed conversion.
  if (r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  // With a null output pointer the library allocates the buffer itself, so it is copied out and
  // freed below.
  const int derLength = i2d_ECDSA_SIG(signature.get(), &der);
  if (derLength <= 0) return std::nullopt;
  Bytes out(der, der + derLength);
  OPENSSL_free(der);
  return out;
}

}  // namespace

ECPublicKey ECPublicKey::fromX963(EllipticCurve curve, ByteView point) {
  // The size test comes first, so point[0] is never read from an empty point; P-256 needs 1 + 2 *
  // 32 = 65 bytes.
  if (point.size() != uncompressedPointLength(curve) || point[0] != 0x04) {
    openssl::fail(PlatformCryptoError::invalidKey("EC public key"));
  }
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                       const_cast<char*>(openssl::groupName(curve)), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, openssl::paramOctets(point), point.size()),
      OSSL_PARAM_construct_end(),
  };
  openssl::KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (context == nullptr || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    openssl::fail(PlatformCryptoError::invalidKey("EC public key"));
  }
  return ECPublicKey(curve, std::make_shared<openssl::DeferredKey>(openssl::adoptKey(key, "EC public key")),
                     Bytes(point.begin(), point.end()));
}

Bytes ECPublicKey::x963Representation() const {
  if (!point_.empty()) return point_;
  Bytes out(uncompressedPointLength(curve_));
  std::size_t length = 0;
  openssl::check(EVP_PKEY_get_octet_string_param(key_->get().get(), OSSL_PKEY_PARAM_PUB_KEY, out.data(),
                                                 out.size(), &length) == 1 &&
                     length == out.size(),
                 "EC public key");
  return out;
}

bool ECPublicKey::verify(ByteView rawSignature, ByteView data) const {
  const std::size_t width = scalarWidth(curve_);
  // For P-256 the width is 32, so anything but 64 bytes gives false before any hashing.
  const auto der = rawSignature.size() == 2 * width ? derSignature(width, rawSignature) : std::nullopt;
  if (!der) return false;
  const Bytes hashed = digest(signatureDigest(curve_), data);
  const auto make = [this] {
    return openssl::keyContext(key_->get(), EVP_PKEY_verify_init, "ECDSA verification");
  };
  const bool ok = contexts_->run(0, make, [&](EVP_PKEY_CTX* context) {
    return EVP_PKEY_verify(context, der->data(), der->size(), hashed.data(), hashed.size()) == 1;
  });
  // A refused signature can leave entries in this thread's error queue, where a later check of the
  // queue could misread them.
  if (!ok) ERR_clear_error();
  return ok;
}

}  // namespace cvl
