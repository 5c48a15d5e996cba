#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cvl {

// One SSH server and the account on it. Any values are accepted here; the transport
// checks them before it connects.
struct SSHEndpoint {
  std::string host;
  std::int64_t port = 22;
  std::string username;

  bool operator==(const SSHEndpoint&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::SSHEndpoint> {
  std::size_t operator()(const cvl::SSHEndpoint& value) const noexcept;
};
