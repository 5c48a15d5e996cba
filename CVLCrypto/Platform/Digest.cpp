/*
 * Computes SHA digests, either in one call or piece by piece through DigestContext, and formats
 * key fingerprints. digestLength sizes the output buffers in both cases, so its values must agree
 * with the algorithms that openssl::messageDigest returns.
 */
#include "CVLCrypto/Platform/Digest.h"

#include "CVLBase/Core/Encoding.h"
#include "CVLCrypto/Platform/OpenSSLSupport.h"

namespace cvl {

std::size_t digestLength(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::sha1:
      return 20;
    case DigestAlgorithm::sha256:
      return 32;
    case DigestAlgorithm::sha384:
      return 48;
    case DigestAlgorithm::sha512:
      return 64;
  }
  return 0;
}

std::string sha256Fingerprint(ByteView keyBlob) {
  // The 32-byte hash becomes 44 base64 characters ending in one '='; 43 remain after the loop.
  std::string text = base64Encode(sha256(keyBlob));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

Bytes digest(DigestAlgorithm algorithm, ByteView data) {
  Bytes out(digestLength(algorithm));
  unsigned int length = 0;
  openssl::check(EVP_Digest(data.data(), data.size(), out.data(), &length, openssl::messageDigest(algorithm),
                            nullptr) == 1,
                 "digest");
  return out;
}

// The algorithm is kept beside the context because finish needs it to size the result and to start
// over.
struct DigestContext::State {
  DigestAlgorithm algorithm;
  openssl::MDContext context;
};

DigestContext::DigestContext(DigestAlgorithm algorithm)
    : state_(std::make_unique<State>(State{algorithm, openssl::MDContext(EVP_MD_CTX_new())})) {
  openssl::check(
      state_->context != nullptr &&
          EVP_DigestInit_ex(state_->context.get(), openssl::messageDigest(algorithm), nullptr) == 1,
      "digest");
}

// Defaulted here, where State is complete, as unique_ptr needs for deleting it. A moved-from
// context has no State and may only be assigned to or destroyed.
DigestContext::DigestContext(DigestContext&&) noexcept = default;
DigestContext& DigestContext::operator=(DigestContext&&) noexcept = default;
DigestContext::~DigestContext() = default;

void DigestContext::update(ByteView data) {
  openssl::check(EVP_DigestUpdate(state_->context.get(), data.data(), data.size()) == 1, "digest");
}

Bytes DigestContext::finish() {
  Bytes out(digestLength(state_->algorithm));
  unsigned int length = 0;
  // A finalized context takes no more data until it is initialized again, so both steps must
  // succeed before the digest is returned.
  openssl::check(
      EVP_DigestFinal_ex(state_->context.get(), out.data(), &length) == 1 &&
          EVP_DigestInit_ex(state_->context.get(), openssl::messageDigest(state_->algorithm), nullptr) == 1,
      "digest");
  return out;
}

}  // namespace cvl
