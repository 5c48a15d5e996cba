#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cvl {

// What one finished transfer call moved.
struct SFTPTransferResult {
  std::uint64_t bytesTransferred = 0;
  std::uint64_t startOffset = 0;
  // 64 lower-case hex digits over exactly the bytes this call moved (from the start
  // offset to the end), not the whole file when it resumed.
  std::string sha256;
  // Wall-clock seconds from the call's start to its end.
  double duration = 0;

  // 0 when the duration is not positive.
  double bytesPerSecond() const {
    return duration > 0 ? static_cast<double>(bytesTransferred) / duration : 0;
  }

  bool operator==(const SFTPTransferResult&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::SFTPTransferResult> {
  std::size_t operator()(const cvl::SFTPTransferResult& value) const noexcept;
};
