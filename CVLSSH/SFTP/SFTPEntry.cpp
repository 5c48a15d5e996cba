#include "CVLSSH/SFTP/SFTPEntry.h"

#include "CVLBase/Core/HashCombine.h"

std::size_t std::hash<cvl::SFTPEntry>::operator()(const cvl::SFTPEntry& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.name);
  cvl::hashCombine(seed, value.path);
  cvl::hashCombine(seed, value.attributes);
  cvl::hashCombine(seed, value.symlinkTarget);
  return seed;
}
