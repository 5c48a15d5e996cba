/*
 * Creates, imports and uses NIST-curve private keys for ECDSA signatures and ECDH. A key is held
 * in one of two ways: as an OpenSSL handle, or as a scalar and point from which a DeferredKey
 * builds the handle on first use. generate takes the second way when it has to negate a fresh key
 * to reach compact form; fromScalar takes the first. Signing, key agreement and the derived public
 * key all go through the shared key_, so they need not know which way was taken.
 */
#include "CVLCrypto/Platform/ECPrivateKey.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "CVLCrypto/Platform/KeyGeneration.h"

namespace cvl {

namespace {

using Group = std::unique_ptr<EC_GROUP, openssl::Deleter<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, openssl::Deleter<EC_POINT, EC_POINT_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, openssl::Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

Group curveGroup(EllipticCurve curve) {
  Group group(EC_GROUP_new_by_curve_name(openssl::curveNID(curve)));
  openssl::check(group != nullptr, "EC group");
  return group;
}

// Multiplies the curve's generator by the scalar; the null point and second scalar leave out the
// other term of EC_POINT_mul.
Point publicPoint(const EC_GROUP* group, const BIGNUM* scalar) {
  Point point(EC_POINT_new(group));
  openssl::check(point != nullptr && EC_POINT_mul(group, point.get(), scalar, nullptr, nullptr, nullptr) == 1,
                 "EC public key");
  return point;
}

// The key pair of a scalar already checked to lie in 1 .. order - 1 and its public point in
// uncompressed form. The scalar travels in native byte order, as BIGNUM parameters do.
openssl::Key keyPair(EllipticCurve curve, const BIGNUM* scalar, ByteView encodedPoint) {
  // Padded to the full scalar width, so a scalar with leading zero bytes still fills the buffer.
  // The parameters below point into this buffer and into encodedPoint, so both must live until
  // EVP_PKEY_fromdata has returned.
  SecretBytes native(scalarWidth(curve));
  openssl::check(BN_bn2nativepad(scalar, native.data(), static_cast<int>(native.size())) ==
                     static_cast<int>(native.size()),
                 "EC private key");
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                       const_cast<char*>(openssl::groupName(curve)), 0),
      OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, native.data(), native.size()),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, openssl::paramOctets(encodedPoint),
                                        encodedPoint.size()),
      OSSL_PARAM_construct_end(),
  };
  openssl::KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  openssl::check(context != nullptr && EVP_PKEY_fromdata_init(context.get()) == 1 &&
                     EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params) == 1,
                 "EC private key");
  return openssl::adoptKey(key, "EC private key");
}

Bytes encodedPoint(EllipticCurve curve, const EC_GROUP* group, const EC_POINT* point) {
  // An uncompressed point is the byte 04, then x and y at full width: 1 + 32 + 32 = 65 bytes for
  // P-256.
  Bytes encoded(uncompressedPointLength(curve));
  openssl::check(EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, encoded.data(),
                                    encoded.size(), nullptr) == encoded.size(),
                 "EC public key");
  return encoded;
}

// Same form as the overload above, but read from a finished key handle. The length test rejects a
// handle that reports its point in a shorter, compressed form.
Bytes encodedPoint(EllipticCurve curve, const openssl::Key& key) {
  Bytes encoded(uncompressedPointLength(curve));
  std::size_t length = 0;
  openssl::check(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded.data(),
                                                 encoded.size(), &length) == 1 &&
                     length == encoded.size(),
                 "EC public key");
  return encoded;
}

// A number in the library's locked heap from big-endian bytes.
openssl::BigNumber secretNumber(ByteView bigEndian) {
  openssl::BigNumber number(BN_secure_new());
  openssl::check(number != nullptr &&
                     BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), number.get()) != nullptr,
                 "EC private key");
  return number;
}

// The curve's prime, (prime - 1) / 2 and order, big-endian at the scalar width.
struct CurveNumbers {
  Bytes prime;
  Bytes halfPrime;
  Bytes order;
};

CurveNumbers readCurveNumbers(EllipticCurve curve) {
  Group group = curveGroup(curve);
  openssl::BigNumber prime(BN_new());
  openssl::BigNumber half(BN_new());
  // The prime is odd, so shifting right by one bit gives (prime - 1) / 2 exactly; a prime of 23
  // would give 11.
  openssl::check(prime != nullptr && half != nullptr &&
                     EC_GROUP_get_curve(group.get(), prime.get(), nullptr, nullptr, nullptr) == 1 &&
                     BN_rshift1(half.get(), prime.get()) == 1,
                 "EC group");
  const std::size_t width = scalarWidth(curve);
  CurveNumbers numbers{Bytes(width), Bytes(width), Bytes(width)};
  openssl::writePadded(prime.get(), numbers.prime);
  openssl::writePadded(half.get(), numbers.halfPrime);
  // The order belongs to the group and is copied out before the group is released.
  openssl::writePadded(EC_GROUP_get0_order(group.get()), numbers.order);
  return numbers;
}

const CurveNumbers& curveNumbers(EllipticCurve curve) {
  // Built for all three curves on the first call. The enumerator's value is the index, so the
  // entries must stand in the order of EllipticCurve.
  static const CurveNumbers numbers[] = {readCurveNumbers(EllipticCurve::p256),
                                         readCurveNumbers(EllipticCurve::p384),
                                         readCurveNumbers(EllipticCurve::p521)};
  return numbers[static_cast<int>(curve)];
}

// Big-endian a - b of equal widths with a >= b, in constant time.
void subtract(ByteView a, ByteView b, std::span<std::uint8_t> out) {
  unsigned borrow = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    // The added 0x100 keeps the difference from going negative, and bit 8 survives when no borrow
    // was needed. For 0200 - 0001, the low byte is 0x100 + 0 - 1 = 0xFF with a borrow of 1, the
    // high byte 0x100 + 2 - 0 - 1 = 0x101, stored as 01: the result is 01FF.
    const unsigned difference = 0x100u + a[i] - b[i] - borrow;
    out[i] = static_cast<std::uint8_t>(difference);
    borrow = 1u - (difference >> 8);
  }
}

// BIGNUM parameters travel in native byte order; this turns them big-endian and back.
void swapNativeOrder(SecretBytes& number) {
  if constexpr (std::endian::native == std::endian::little)
    std::reverse(number.data(), number.data() + number.size());
}

// The private scalar, big-endian at the scalar width, read straight into secret storage.
SecretBytes bigEndianScalar(EllipticCurve curve, const openssl::Key& key) {
  const std::size_t width = scalarWidth(curve);
  SecretBytes scalar(width);
  OSSL_PARAM read[] = {OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, scalar.data(), scalar.size()),
                       OSSL_PARAM_construct_end()};
  // The size must be the full width, so that the zero padding is part of what gets reversed: on a
  // little-endian machine 02 01 00 00 becomes 00 00 01 02.
  openssl::check(EVP_PKEY_get_params(key.get(), read) == 1 && read[0].return_size == width, "EC private key");
  swapNativeOrder(scalar);
  return scalar;
}

}  // namespace

// scalar_ stays null here, which is how scalar() knows to read the number from the handle.
ECPrivateKey::ECPrivateKey(EllipticCurve curve, openssl::Key key, Bytes point)
    : curve_(curve), point_(std::move(point)), key_(std::make_shared<openssl::DeferredKey>(std::move(key))) {}

// The lambda captures from the members, because the parameters have already been moved from; this
// relies on scalar_ and point_ being declared before key_. It holds its own copies and not `this`,
// so the DeferredKey can outlive this object inside a public key.
ECPrivateKey::ECPrivateKey(EllipticCurve curve, std::shared_ptr<const BIGNUM> scalar, Bytes point)
    : curve_(curve),
      scalar_(std::move(scalar)),
      point_(std::move(point)),
      key_(std::make_shared<openssl::DeferredKey>(
          [curve, scalar = scalar_, point = point_] { return keyPair(curve, scalar.get(), point); })) {}

// Compact form keeps y <= p - y. Negating the scalar negates the point, d' = n - d and
// (x, y)' = (x, p - y); such a key is kept as those numbers, which is all that storing it
// needs, and reaches the library only when it is first used.
ECPrivateKey ECPrivateKey::generate(EllipticCurve curve, bool compactRepresentable) {
  // Indexed by the enumerator's value, so the order must match EllipticCurve.
  static constexpr openssl::GeneratedKeyType types[] = {
      openssl::GeneratedKeyType::p256, openssl::GeneratedKeyType::p384, openssl::GeneratedKeyType::p521};
  openssl::Key key = openssl::generateKey(types[static_cast<int>(curve)], "EC key generation");
  if (!compactRepresentable) return ECPrivateKey(curve, std::move(key));
  const std::size_t width = scalarWidth(curve);
  Bytes point = encodedPoint(curve, key);
  const CurveNumbers& numbers = curveNumbers(curve);
  // A view into `point`, not a copy: writing through it below changes the encoded key itself. In a
  // 65-byte P-256 point it covers the last 32 bytes.
  const auto y = std::span<std::uint8_t>(point).last(width);
  // For big-endian numbers of equal width, byte order is numeric order. With a prime of 23 and a
  // half of 11, y = 11 is kept, while y = 15 is replaced by 23 - 15 = 8.
  if (std::memcmp(y.data(), numbers.halfPrime.data(), width) <= 0)
    return ECPrivateKey(curve, std::move(key), std::move(point));
  const Bytes oldY(y.begin(), y.end());
  subtract(numbers.prime, oldY, y);
  const SecretBytes scalar = bigEndianScalar(curve, key);
  SecretBytes negated(width);
  // The scalar d lies in 1 .. order - 1, so order - d does too. The subtraction cannot underflow,
  // and the result meets keyPair's precondition. Point and scalar must be negated together, or the
  // pair would no longer match.
  subtract(numbers.order, scalar.view(), negated.mutableView());
  return ECPrivateKey(curve, secretNumber(negated.view()), std::move(point));
}

ECPrivateKey ECPrivateKey::fromScalar(EllipticCurve curve, ByteView scalarBytes) {
  if (scalarBytes.size() != scalarWidth(curve))
    openssl::fail(PlatformCryptoError::invalidKey("EC private key"));
  Group group = curveGroup(curve);
  const openssl::BigNumber scalar = secretNumber(scalarBytes);
  // Zero and anything from the order upwards are refused, not reduced, so two different inputs
  // cannot yield the same key.
  if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0) {
    openssl::fail(PlatformCryptoError::invalidKey("EC private key"));
  }
  // The caller gives just the scalar, and keyPair wants both halves, so the public point is
  // computed here.
  Point point = publicPoint(group.get(), scalar.get());
  Bytes encoded = encodedPoint(curve, group.get(), point.get());
  openssl::Key key = keyPair(curve, scalar.get(), encoded);
  return ECPrivateKey(curve, std::move(key), std::move(encoded));
}

SecretBytes ECPrivateKey::scalar() const {
  // With no stored scalar it is read from the handle. Otherwise the number is written out
  // directly, which does not cause a deferred handle to be built.
  if (!scalar_) return bigEndianScalar(curve_, key_->get());
  SecretBytes out(scalarWidth(curve_));
  openssl::writePadded(scalar_.get(), out.mutableView());
  return out;
}

// Passes on the same DeferredKey object, along with the point, which is empty for a key generated
// without the compact option.
ECPublicKey ECPrivateKey::publicKey() const { return ECPublicKey(curve_, key_, point_); }

Bytes ECPrivateKey::sign(ByteView data) const {
  const Bytes hashed = digest(signatureDigest(curve_), data);
  // Asking key_ for its handle is what builds a deferred key, so a failure to build it can surface
  // while signing.
  const auto make = [this] {
    return openssl::keyContext(key_->get(), EVP_PKEY_sign_init, "ECDSA signature");
  };
  const Bytes der = contexts_->run(0, make, [&](EVP_PKEY_CTX* context) {
    return openssl::signDigest(context, hashed, "ECDSA signature");
  });
  // d2i_ECDSA_SIG advances the pointer it is given, so it gets a separate cursor.
  const unsigned char* cursor = der.data();
  Signature signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
  openssl::check(signature != nullptr, "ECDSA signature");
  const std::size_t width = scalarWidth(curve_);
  Bytes raw(2 * width);
  // DER integers vary in length: leading zeros are dropped, and a 00 is put in front when the top
  // bit is set. Padding to the width gives r and s fixed places, 32 bytes each for P-256, so the
  // verifier can split the result in the middle.
  openssl::writePadded(ECDSA_SIG_get0_r(signature.get()), std::span<std::uint8_t>(raw).first(width));
  openssl::writePadded(ECDSA_SIG_get0_s(signature.get()), std::span<std::uint8_t>(raw).last(width));
  return raw;
}

SecretBytes ECPrivateKey::sharedSecret(const ECPublicKey& peer) const {
  // Both keys must be on the same curve for the multiplication to have a meaning.
  if (peer.curve() != curve_) openssl::fail(PlatformCryptoError::invalidArgument("ECDH"));
  const openssl::KeyContext context = openssl::keyContext(key_->get(), EVP_PKEY_derive_init, "ECDH");
  std::size_t length = 0;
  // The peer has to be set before deriving. The first derive call, with a null buffer, just
  // reports the size to allocate.
  openssl::check(EVP_PKEY_derive_set_peer(context.get(), peer.key_->get().get()) == 1 &&
                     EVP_PKEY_derive(context.get(), nullptr, &length) == 1,
                 "ECDH");
  SecretBytes secret(length);
  // The second call writes the secret and updates `length`, which must come to the full width, 66
  // bytes for P-521, so leading zeros of x are kept.
  openssl::check(EVP_PKEY_derive(context.get(), secret.data(), &length) == 1 && length == scalarWidth(curve_),
                 "ECDH");
  return secret;
}

}  // namespace cvl
