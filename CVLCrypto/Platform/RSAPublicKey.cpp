/*
 * Builds an RSA public key from its raw numbers through OpenSSL's parameter interface and checks
 * signatures with it. Verification hashes the data first, then runs on a context selected by
 * digest algorithm in contexts_. Refused key material throws, while a signature that does not
 * match is an ordinary false.
 */
#include "CVLCrypto/Platform/RSAPublicKey.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

namespace cvl {

namespace {

using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, openssl::Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, openssl::Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

}  // namespace

RSAPublicKey RSAPublicKey::fromComponents(ByteView modulus, ByteView exponent) {
  const openssl::BigNumber n = openssl::bigNumber(modulus);
  const openssl::BigNumber e = openssl::bigNumber(exponent);
  // The builder keeps pointers to n and e, so both must live until OSSL_PARAM_BLD_to_param has
  // run.
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  openssl::check(builder != nullptr &&
                     OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) == 1 &&
                     OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) == 1,
                 "RSA public key");
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  openssl::KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (params == nullptr || context == nullptr || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    openssl::fail(PlatformCryptoError::invalidKey("RSA public key"));
  }
  return RSAPublicKey(openssl::adoptKey(key, "RSA public key"));
}

bool RSAPublicKey::verify(DigestAlgorithm algorithm, ByteView signature, ByteView data) const {
  const Bytes hashed = digest(algorithm, data);
  const auto make = [&] {
    return openssl::rsaContext(key_, EVP_PKEY_verify_init, algorithm, "RSA verification");
  };
  const bool ok = contexts_->run(static_cast<std::size_t>(algorithm), make, [&](EVP_PKEY_CTX* context) {
    return EVP_PKEY_verify(context, signature.data(), signature.size(), hashed.data(), hashed.size()) == 1;
  });
  // A failed EVP_PKEY_verify can leave entries in the thread's OpenSSL error queue; clearing them
  // keeps a later, unrelated failure from reporting them.
  if (!ok) ERR_clear_error();
  return ok;
}

}  // namespace cvl
