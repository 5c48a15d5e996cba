#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "CVLBase/Date/Date.h"
#include "CVLSSH/SFTP/SFTPFileType.h"

namespace cvl {

// What the server said about a remote file; a field is present exactly when the
// server's attribute block carried its flag.
struct SFTPAttributes {
  std::optional<std::uint64_t> size;
  // File-type bits (mask 0xF000) and permission bits.
  std::optional<std::uint32_t> mode;
  std::optional<std::uint32_t> uid;
  std::optional<std::uint32_t> gid;
  std::optional<Date> accessTime;
  std::optional<Date> modificationTime;

  // `unknown` without a mode.
  SFTPFileType fileType() const;
  // mode & 07777 (set-user-ID, set-group-ID and sticky included); absent without a mode.
  std::optional<std::uint32_t> permissions() const;

  bool operator==(const SFTPAttributes&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::SFTPAttributes> {
  std::size_t operator()(const cvl::SFTPAttributes& value) const noexcept;
};
