#include "CVLSSH/SFTP/SFTPTransferResult.h"

#include "CVLBase/Core/HashCombine.h"

std::size_t std::hash<cvl::SFTPTransferResult>::operator()(
    const cvl::SFTPTransferResult& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.bytesTransferred);
  cvl::hashCombine(seed, value.startOffset);
  cvl::hashCombine(seed, value.sha256);
  cvl::hashCombine(seed, value.duration);
  return seed;
}
