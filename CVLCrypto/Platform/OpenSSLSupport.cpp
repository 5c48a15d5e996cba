#include "CVLCrypto/Platform/OpenSSLSupport.h"

#include "CVLBase/System/AddressSanitizer.h"

#if defined(CVL_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#endif

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

namespace cvl::openssl {

namespace {

// The leak checker scans no mapping of its own making, and the library keeps its random
// generators' state only in the secure heap: their parts would read as leaked.
void showSecureHeapToLeakChecker() {
#if defined(CVL_ADDRESS_SANITIZER)
  void* probe = OPENSSL_secure_malloc(1);
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2 && start <= at && at < end) {
      __lsan_register_root_region(reinterpret_cast<void*>(start), end - start);
      break;
    }
  }
  OPENSSL_secure_free(probe);
#endif
}

// Left to itself the library frees its state in an exit handler, registered on its first use:
// a thread still at work while the process ends (a session ticking, a connection closing) would
// then use freed locks and pages. Told before main, ahead of any first use, to leave that to the
// system; this loads no configuration and seeds no generator yet.
const bool keptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// The numbers and keys the library allocates as secret (BN_secure_new, OPENSSL_secure_malloc:
// every private key it generates or imports) live in its secure heap: locked in memory, left
// out of core dumps and cleared on free. Set up before main, while one thread runs.
const bool secureHeap = [] {
  const bool ready = CRYPTO_secure_malloc_init(std::size_t(2) << 20, 16) != 0;
  if (ready) showSecureHeapToLeakChecker();
  return ready;
}();

}  // namespace

Key adoptKey(EVP_PKEY* key, const std::string& operation) {
  if (key == nullptr) fail(PlatformCryptoError::invalidKey(operation));
  return Key(key, EVP_PKEY_free);
}

const Key& DeferredKey::get() const {
  std::call_once(once_, [this] {
    if (!make_) return;
    key_ = make_();
    make_ = nullptr;
  });
  return key_;
}

KeyContext keyContext(const Key& key, int (*init)(EVP_PKEY_CTX*), const std::string& operation) {
  KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  check(context != nullptr && init(context.get()) == 1, operation);
  return context;
}

KeyContext rsaContext(const Key& key, int (*init)(EVP_PKEY_CTX*), DigestAlgorithm algorithm,
                      const std::string& operation) {
  KeyContext context = keyContext(key, init, operation);
  check(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_CTX_set_signature_md(context.get(), messageDigest(algorithm)) == 1,
        operation);
  return context;
}

Bytes signDigest(EVP_PKEY_CTX* context, ByteView digest, const std::string& operation) {
  std::size_t length = 0;
  check(EVP_PKEY_sign(context, nullptr, &length, digest.data(), digest.size()) == 1, operation);
  Bytes signature(length);
  check(EVP_PKEY_sign(context, signature.data(), &length, digest.data(), digest.size()) == 1, operation);
  signature.resize(length);
  return signature;
}

void fail(const PlatformCryptoError& error) {
  ERR_clear_error();
  throw error;
}

void check(bool ok, const std::string& operation) {
  if (!ok) fail(PlatformCryptoError::operationFailed(operation));
}

const char* digestName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::sha1:
      return "SHA1";
    case DigestAlgorithm::sha256:
      return "SHA256";
    case DigestAlgorithm::sha384:
      return "SHA384";
    case DigestAlgorithm::sha512:
      return "SHA512";
  }
  return "SHA256";
}

namespace {

EVP_MD* fetchDigest(DigestAlgorithm algorithm) {
  EVP_MD* md = EVP_MD_fetch(nullptr, digestName(algorithm), nullptr);
  if (md == nullptr)
    fail(PlatformCryptoError::operationFailed(std::string("digest ") + digestName(algorithm)));
  return md;
}

constexpr std::size_t rawKeyLength = 32;

}  // namespace

const EVP_MD* messageDigest(DigestAlgorithm algorithm) {
  static EVP_MD* const digests[] = {fetchDigest(DigestAlgorithm::sha1), fetchDigest(DigestAlgorithm::sha256),
                                    fetchDigest(DigestAlgorithm::sha384),
                                    fetchDigest(DigestAlgorithm::sha512)};
  return digests[static_cast<int>(algorithm)];
}

Key rawPrivateKey(int type, ByteView raw, const std::string& operation) {
  if (raw.size() != rawKeyLength) fail(PlatformCryptoError::invalidKey(operation));
  return adoptKey(EVP_PKEY_new_raw_private_key(type, nullptr, raw.data(), raw.size()), operation);
}

Key rawPublicKey(int type, ByteView raw, const std::string& operation) {
  if (raw.size() != rawKeyLength) fail(PlatformCryptoError::invalidKey(operation));
  return adoptKey(EVP_PKEY_new_raw_public_key(type, nullptr, raw.data(), raw.size()), operation);
}

SecretBytes rawPrivateBytes(const Key& key, const std::string& operation) {
  SecretBytes out(rawKeyLength);
  std::size_t length = out.size();
  check(EVP_PKEY_get_raw_private_key(key.get(), out.data(), &length) == 1 && length == rawKeyLength,
        operation);
  return out;
}

Bytes rawPublicBytes(const Key& key, const std::string& operation) {
  Bytes out(rawKeyLength);
  std::size_t length = out.size();
  check(EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) == 1 && length == rawKeyLength,
        operation);
  return out;
}

BigNumber bigNumber(ByteView magnitude) {
  BigNumber number(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr));
  check(number != nullptr, "big number");
  return number;
}

void writePadded(const BIGNUM* number, std::span<std::uint8_t> out) {
  check(BN_bn2binpad(number, out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size()),
        "big number");
}

Bytes magnitudeBytes(const BIGNUM* number) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, out.data());
  return out;
}

const char* groupName(EllipticCurve curve) {
  switch (curve) {
    case EllipticCurve::p256:
      return "P-256";
    case EllipticCurve::p384:
      return "P-384";
    case EllipticCurve::p521:
      return "P-521";
  }
  return "P-256";
}

int curveNID(EllipticCurve curve) {
  switch (curve) {
    case EllipticCurve::p256:
      return NID_X9_62_prime256v1;
    case EllipticCurve::p384:
      return NID_secp384r1;
    case EllipticCurve::p521:
      return NID_secp521r1;
  }
  return NID_X9_62_prime256v1;
}

void* paramOctets(ByteView bytes) {
  static std::uint8_t empty = 0;
  return bytes.empty() ? &empty : const_cast<std::uint8_t*>(bytes.data());
}

}  // namespace cvl::openssl
