/*
 * Generates key pairs on contexts shared by the whole process, one cache slot per key type, so a
 * type's algorithm and group are set once and then reused.
 */
#include "CVLCrypto/Platform/KeyGeneration.h"

#include <openssl/core_names.h>

namespace cvl::openssl {

Key generateKey(GeneratedKeyType type, const std::string& operation) {
  // One lock covers all five slots, so a thread that finds any type being generated works on a
  // fresh context.
  static PreparedContexts<KeyContext, 5> contexts;
  const auto make = [type, &operation] {
    // These tables and the cache slots are indexed by the enum's value, so their order must follow
    // GeneratedKeyType; a null group means none is set.
    static const char* const algorithms[] = {"EC", "EC", "EC", "ED25519", "X25519"};
    static const char* const groups[] = {"P-256", "P-384", "P-521", nullptr, nullptr};
    const int index = static_cast<int>(type);
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, algorithms[index], nullptr));
    check(context != nullptr && EVP_PKEY_keygen_init(context.get()) == 1, operation);
    if (groups[index] != nullptr) {
      OSSL_PARAM params[] = {
          OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(groups[index]), 0),
          OSSL_PARAM_construct_end()};
      check(EVP_PKEY_CTX_set_params(context.get(), params) == 1, operation);
    }
    return context;
  };
  EVP_PKEY* key = nullptr;
  contexts.run(static_cast<std::size_t>(type), make,
               [&](EVP_PKEY_CTX* context) { check(EVP_PKEY_keygen(context, &key) == 1, operation); });
  return adoptKey(key, operation);
}

}  // namespace cvl::openssl
