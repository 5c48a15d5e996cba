#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace cvl {

// Where a running transfer stands.
struct SFTPTransferProgress {
  // Moved by this call, not counting the start offset.
  std::uint64_t bytesTransferred = 0;
  // The start offset plus bytesTransferred.
  std::uint64_t position = 0;
  // The source file's full size, when known.
  std::optional<std::uint64_t> totalBytes;

  bool operator==(const SFTPTransferProgress&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::SFTPTransferProgress> {
  std::size_t operator()(const cvl::SFTPTransferProgress& value) const noexcept;
};
