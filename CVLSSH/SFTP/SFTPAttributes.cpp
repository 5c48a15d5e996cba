/*
 * Derives file type and permissions from the optional mode, and hashes the same six fields that
 * the defaulted equality compares, so that equal values hash alike.
 */
#include "CVLSSH/SFTP/SFTPAttributes.h"

#include "CVLBase/Core/HashCombine.h"

namespace cvl {

SFTPFileType SFTPAttributes::fileType() const { return mode ? sftpFileType(*mode) : SFTPFileType::unknown; }

std::optional<std::uint32_t> SFTPAttributes::permissions() const {
  if (!mode) return std::nullopt;
  // A mode of 0100644 gives 0644: the file-type bits fall away.
  return *mode & 07777;
}

}  // namespace cvl

std::size_t std::hash<cvl::SFTPAttributes>::operator()(const cvl::SFTPAttributes& value) const noexcept {
  // An absent date stays an empty optional instead of turning into tick 0.
  auto ticks = [](const std::optional<cvl::Date>& date) {
    return date ? std::optional(date->time_since_epoch().count()) : std::nullopt;
  };
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.size);
  cvl::hashCombine(seed, value.mode);
  cvl::hashCombine(seed, value.uid);
  cvl::hashCombine(seed, value.gid);
  cvl::hashCombine(seed, ticks(value.accessTime));
  cvl::hashCombine(seed, ticks(value.modificationTime));
  return seed;
}
