#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "CVLSSH/SFTP/SFTPAttributes.h"

namespace cvl {

// One name of a directory listing.
struct SFTPEntry {
  std::string name;
  // The listed directory and the name joined by one "/".
  std::string path;
  SFTPAttributes attributes;
  // Present only when the listing read the link.
  std::optional<std::string> symlinkTarget;

  bool operator==(const SFTPEntry&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::SFTPEntry> {
  std::size_t operator()(const cvl::SFTPEntry& value) const noexcept;
};
