#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The public host key a server presented during the key exchange.
struct HostKey {
  std::string algorithm;
  Bytes blob;

  // "SHA256:" and the unpadded standard base64 of the blob's SHA-256 digest.
  std::string fingerprint() const;

  bool operator==(const HostKey&) const = default;
};

enum class HostKeyDecision { accept, reject };

// The caller's verdict on a presented key. It may wait for the user; it runs on the
// connecting thread, never on a hop's queue, and cannot fail.
using HostKeyVerifier = std::function<HostKeyDecision(const HostKey&)>;

}  // namespace cvl

template <>
struct std::hash<cvl::HostKey> {
  std::size_t operator()(const cvl::HostKey& value) const noexcept;
};
