#include "CVLSSH/Transport/HostKey.h"

#include <openssl/sha.h>

#include <string_view>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Transport/HashCombine.h"

namespace cvl {

std::string HostKey::fingerprint() const {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(blob.data(), blob.size(), digest.data());
  std::string text = base64Encode(digest);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

}  // namespace cvl

std::size_t std::hash<cvl::HostKey>::operator()(const cvl::HostKey& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.algorithm);
  cvl::hashCombine(seed,
                   std::string_view(reinterpret_cast<const char*>(value.blob.data()), value.blob.size()));
  return seed;
}
