#include "CVLCrypto/Platform/ECPrivateKey.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>

namespace cvl {

namespace {

using Group = std::unique_ptr<EC_GROUP, openssl::Deleter<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, openssl::Deleter<EC_POINT, EC_POINT_free>>;
using NumberContext = std::unique_ptr<BN_CTX, openssl::Deleter<BN_CTX, BN_CTX_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, openssl::Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

Group curveGroup(EllipticCurve curve) {
  Group group(EC_GROUP_new_by_curve_name(openssl::curveNID(curve)));
  openssl::check(group != nullptr, "EC group");
  return group;
}

Point publicPoint(const EC_GROUP* group, const BIGNUM* scalar) {
  Point point(EC_POINT_new(group));
  openssl::check(point != nullptr && EC_POINT_mul(group, point.get(), scalar, nullptr, nullptr, nullptr) == 1,
                 "EC public key");
  return point;
}

// The key pair from a scalar already checked to lie in 1 .. order - 1.
openssl::Key keyPair(EllipticCurve curve, const EC_GROUP* group, const BIGNUM* scalar,
                     const EC_POINT* point) {
  Bytes encoded(uncompressedPointLength(curve));
  openssl::check(EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, encoded.data(),
                                    encoded.size(), nullptr) == encoded.size(),
                 "EC public key");
  // BIGNUM parameters travel in native byte order.
  SecretBytes native(scalarWidth(curve));
  openssl::check(BN_bn2nativepad(scalar, native.data(), static_cast<int>(native.size())) ==
                     static_cast<int>(native.size()),
                 "EC private key");
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                       const_cast<char*>(openssl::groupName(curve)), 0),
      OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, native.data(), native.size()),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()),
      OSSL_PARAM_construct_end(),
  };
  openssl::KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  openssl::check(context != nullptr && EVP_PKEY_fromdata_init(context.get()) == 1 &&
                     EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params) == 1,
                 "EC private key");
  return openssl::adoptKey(key, "EC private key");
}

// Compact form keeps y <= p - y; negating the scalar negates the point.
void makeCompactRepresentable(const EC_GROUP* group, BIGNUM* scalar, EC_POINT* point) {
  NumberContext context(BN_CTX_new());
  openssl::BigNumber prime(BN_new());
  openssl::BigNumber y(BN_new());
  openssl::BigNumber twiceY(BN_new());
  openssl::check(context != nullptr && prime != nullptr && y != nullptr && twiceY != nullptr &&
                     EC_GROUP_get_curve(group, prime.get(), nullptr, nullptr, context.get()) == 1 &&
                     EC_POINT_get_affine_coordinates(group, point, nullptr, y.get(), context.get()) == 1 &&
                     BN_lshift1(twiceY.get(), y.get()) == 1,
                 "EC key generation");
  if (BN_cmp(twiceY.get(), prime.get()) <= 0) return;
  openssl::check(BN_sub(scalar, EC_GROUP_get0_order(group), scalar) == 1 &&
                     EC_POINT_invert(group, point, context.get()) == 1,
                 "EC key generation");
}

}  // namespace

ECPrivateKey ECPrivateKey::generate(EllipticCurve curve, bool compactRepresentable) {
  Group group = curveGroup(curve);
  openssl::BigNumber scalar(BN_secure_new());
  openssl::check(scalar != nullptr, "EC key generation");
  do {
    if (BN_priv_rand_range(scalar.get(), EC_GROUP_get0_order(group.get())) != 1) {
      openssl::fail(PlatformCryptoError::randomUnavailable());
    }
  } while (BN_is_zero(scalar.get()));
  Point point = publicPoint(group.get(), scalar.get());
  if (compactRepresentable) makeCompactRepresentable(group.get(), scalar.get(), point.get());
  return ECPrivateKey(curve, keyPair(curve, group.get(), scalar.get(), point.get()));
}

ECPrivateKey ECPrivateKey::fromScalar(EllipticCurve curve, ByteView scalarBytes) {
  if (scalarBytes.size() != scalarWidth(curve))
    openssl::fail(PlatformCryptoError::invalidKey("EC private key"));
  Group group = curveGroup(curve);
  openssl::BigNumber scalar(BN_secure_new());
  openssl::check(scalar != nullptr && BN_bin2bn(scalarBytes.data(), static_cast<int>(scalarBytes.size()),
                                                scalar.get()) != nullptr,
                 "EC private key");
  if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0) {
    openssl::fail(PlatformCryptoError::invalidKey("EC private key"));
  }
  Point point = publicPoint(group.get(), scalar.get());
  return ECPrivateKey(curve, keyPair(curve, group.get(), scalar.get(), point.get()));
}

SecretBytes ECPrivateKey::scalar() const {
  BIGNUM* raw = nullptr;
  openssl::check(EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) == 1, "EC private key");
  openssl::BigNumber number(raw);
  SecretBytes out(scalarWidth(curve_));
  openssl::writePadded(number.get(), out.mutableView());
  return out;
}

ECPublicKey ECPrivateKey::publicKey() const { return ECPublicKey(curve_, key_); }

Bytes ECPrivateKey::sign(ByteView data) const {
  const Bytes hashed = digest(signatureDigest(curve_), data);
  const auto make = [this] { return openssl::keyContext(key_, EVP_PKEY_sign_init, "ECDSA signature"); };
  const Bytes der = contexts_->run(0, make, [&](EVP_PKEY_CTX* context) {
    return openssl::signDigest(context, hashed, "ECDSA signature");
  });
  const unsigned char* cursor = der.data();
  Signature signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  openssl::check(signature != nullptr, "ECDSA signature");
  const std::size_t width = scalarWidth(curve_);
  Bytes raw(2 * width);
  openssl::writePadded(ECDSA_SIG_get0_r(signature.get()), std::span<std::uint8_t>(raw).first(width));
  openssl::writePadded(ECDSA_SIG_get0_s(signature.get()), std::span<std::uint8_t>(raw).last(width));
  return raw;
}

SecretBytes ECPrivateKey::sharedSecret(const ECPublicKey& peer) const {
  if (peer.curve() != curve_) openssl::fail(PlatformCryptoError::invalidArgument("ECDH"));
  const openssl::KeyContext context = openssl::keyContext(key_, EVP_PKEY_derive_init, "ECDH");
  std::size_t length = 0;
  openssl::check(EVP_PKEY_derive_set_peer(context.get(), peer.key_.get()) == 1 &&
                     EVP_PKEY_derive(context.get(), nullptr, &length) == 1,
                 "ECDH");
  SecretBytes secret(length);
  openssl::check(EVP_PKEY_derive(context.get(), secret.data(), &length) == 1 && length == scalarWidth(curve_),
                 "ECDH");
  return secret;
}

}  // namespace cvl
