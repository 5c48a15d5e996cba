#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cvl {

// A local listening socket whose connections are carried to a target reached from the server.
struct SSHLocalForward {
  std::string bindAddress;
  std::int64_t bindPort = 0;
  std::string remoteHost;
  std::int64_t remotePort = 0;
  bool allowNonLoopbackBind = false;

  bool operator==(const SSHLocalForward&) const = default;
};

// A listening socket on the server whose connections are carried to a local target.
struct SSHRemoteForward {
  std::string remoteBindAddress;
  std::int64_t remoteBindPort = 0;
  std::string localHost;
  std::int64_t localPort = 0;

  bool operator==(const SSHRemoteForward&) const = default;
};

// A local SOCKS5 server whose CONNECT requests are carried through the server.
struct SSHDynamicForward {
  std::string bindAddress;
  std::int64_t bindPort = 0;
  bool allowNonLoopbackBind = false;

  bool operator==(const SSHDynamicForward&) const = default;
};

// A snapshot of a running forward's figures.
struct SSHForwardStats {
  std::uint64_t bytesOut = 0;
  std::uint64_t bytesIn = 0;
  std::int64_t activeConnections = 0;
  std::int64_t totalConnections = 0;
  std::int64_t failedConnections = 0;

  bool operator==(const SSHForwardStats&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::SSHLocalForward> {
  std::size_t operator()(const cvl::SSHLocalForward& value) const noexcept;
};
template <>
struct std::hash<cvl::SSHRemoteForward> {
  std::size_t operator()(const cvl::SSHRemoteForward& value) const noexcept;
};
template <>
struct std::hash<cvl::SSHDynamicForward> {
  std::size_t operator()(const cvl::SSHDynamicForward& value) const noexcept;
};
template <>
struct std::hash<cvl::SSHForwardStats> {
  std::size_t operator()(const cvl::SSHForwardStats& value) const noexcept;
};
