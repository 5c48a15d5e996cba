/*
 * Fingerprints a host key from its blob alone, but hashes algorithm and blob together, the same
 * two fields equality compares, so equal keys hash alike.
 */
#include "CVLSSH/Transport/HostKey.h"

#include <string_view>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Core/HashCombine.h"
#include "CVLCrypto/Platform/Digest.h"

namespace cvl {

std::string HostKey::fingerprint() const { return sha256Fingerprint(blob); }

}  // namespace cvl

std::size_t std::hash<cvl::HostKey>::operator()(const cvl::HostKey& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.algorithm);
  cvl::hashCombine(seed,
                   std::string_view(reinterpret_cast<const char*>(value.blob.data()), value.blob.size()));
  return seed;
}
