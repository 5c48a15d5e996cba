#include "CVLSSH/SFTP/SFTPTransferProgress.h"

#include "CVLBase/Core/HashCombine.h"

std::size_t std::hash<cvl::SFTPTransferProgress>::operator()(
    const cvl::SFTPTransferProgress& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.bytesTransferred);
  cvl::hashCombine(seed, value.position);
  cvl::hashCombine(seed, value.totalBytes);
  return seed;
}
