#pragma once

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/SecretBytes.h"
#include "CVLCrypto/Platform/Digest.h"
#include "CVLCrypto/Platform/EllipticCurve.h"
#include "CVLCrypto/Platform/PlatformCryptoError.h"

// Owning handles and shared helpers of the adapter over libcrypto; not for use outside it.
namespace cvl::openssl {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* handle) const { Free(handle); }
};

using MDContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
// Private numbers are cleared before they are freed.
using BigNumber = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
// Keys are immutable once made, so copies of a key object share one handle.
using Key = std::shared_ptr<EVP_PKEY>;

Key adoptKey(EVP_PKEY* key, const std::string& operation);

// A key handle that may be made only when it is first needed, from numbers already at hand;
// the first caller makes it, whichever thread that is. A failed make is tried again next time.
class DeferredKey {
 public:
  explicit DeferredKey(Key key) : key_(std::move(key)) {}
  explicit DeferredKey(std::function<Key()> make) : make_(std::move(make)) {}
  const Key& get() const;

 private:
  mutable std::once_flag once_;
  mutable std::function<Key()> make_;
  mutable Key key_;
};
// A context of `key` set up by `init` (EVP_PKEY_sign_init, EVP_PKEY_verify_init …).
KeyContext keyContext(const Key& key, int (*init)(EVP_PKEY_CTX*), const std::string& operation);
// EVP_PKEY_sign of a digest on a context set up for signing.
Bytes signDigest(EVP_PKEY_CTX* context, ByteView digest, const std::string& operation);
// An RSA context set up by `init` for PKCS #1 v1.5 signatures over `algorithm` digests.
KeyContext rsaContext(const Key& key, int (*init)(EVP_PKEY_CTX*), DigestAlgorithm algorithm,
                      const std::string& operation);

// The operation contexts of one key, made and initialised once and then reused: making them
// costs about as much as a fast signature. A context is used by one thread at a time; a
// thread that finds the cache busy works on a fresh context instead of waiting.
template <class Handle, std::size_t Slots>
class PreparedContexts {
 public:
  template <class Use>
  auto run(std::size_t slot, const std::function<Handle()>& make, Use&& use) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
      Handle fresh = make();
      return use(fresh.get());
    }
    Handle& cached = contexts_.at(slot);
    if (!cached) cached = make();
    try {
      return use(cached.get());
    } catch (...) {
      // A failed operation may leave the context in any state.
      cached.reset();
      throw;
    }
  }

 private:
  std::mutex mutex_;
  std::array<Handle, Slots> contexts_;
};

// Empties the library's error queue and throws the given error.
[[noreturn]] void fail(const PlatformCryptoError& error);
void check(bool ok, const std::string& operation);

const char* digestName(DigestAlgorithm algorithm);
// Fetched once per process; the library caches nothing for the legacy lookups.
const EVP_MD* messageDigest(DigestAlgorithm algorithm);

// Raw keys of the 32-byte curve types (EVP_PKEY_ED25519, EVP_PKEY_X25519).
Key rawPrivateKey(int type, ByteView raw, const std::string& operation);
Key rawPublicKey(int type, ByteView raw, const std::string& operation);
SecretBytes rawPrivateBytes(const Key& key, const std::string& operation);
Bytes rawPublicBytes(const Key& key, const std::string& operation);

BigNumber bigNumber(ByteView magnitude);
// Big-endian magnitude padded on the left to fill `out`.
void writePadded(const BIGNUM* number, std::span<std::uint8_t> out);
Bytes magnitudeBytes(const BIGNUM* number);

const char* groupName(EllipticCurve curve);
int curveNID(EllipticCurve curve);

// OSSL_PARAM octet strings take non-const pointers; the library only reads them.
void* paramOctets(ByteView bytes);

}  // namespace cvl::openssl
