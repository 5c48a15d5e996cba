/*
 * Derives key bytes with the library's HKDF. The output length is checked first, then the fetched
 * algorithm gets a context, and the digest, key, salt and info go in as one parameter list. A
 * failed step throws, and the result comes back as secret bytes.
 */
#include "CVLCrypto/Platform/HKDF.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

namespace {

using KDF = std::unique_ptr<EVP_KDF, openssl::Deleter<EVP_KDF, EVP_KDF_free>>;
using KDFContext = std::unique_ptr<EVP_KDF_CTX, openssl::Deleter<EVP_KDF_CTX, EVP_KDF_CTX_free>>;

}  // namespace

SecretBytes hkdf(DigestAlgorithm algorithm, ByteView inputKey, ByteView salt, ByteView info,
                 std::size_t length) {
  // HKDF numbers its output blocks with one byte, so SHA-256 yields at most 255 * 32 = 8160 bytes.
  if (length == 0 || length > 255 * digestLength(algorithm)) {
    openssl::fail(PlatformCryptoError::invalidArgument("HKDF"));
  }
  KDF kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  openssl::check(kdf != nullptr, "HKDF");
  KDFContext context(EVP_KDF_CTX_new(kdf.get()));
  openssl::check(context != nullptr, "HKDF");
  // The entries only point at the caller's bytes, which must stay alive until the derive call
  // returns; paramOctets gives a non-null pointer even for an empty salt or info.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST,
                                       const_cast<char*>(openssl::digestName(algorithm)), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, openssl::paramOctets(inputKey), inputKey.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, openssl::paramOctets(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, openssl::paramOctets(info), info.size()),
      OSSL_PARAM_construct_end(),
  };
  SecretBytes out(length);
  openssl::check(EVP_KDF_derive(context.get(), out.data(), out.size(), params) == 1, "HKDF");
  return out;
}

}  // namespace cvl
