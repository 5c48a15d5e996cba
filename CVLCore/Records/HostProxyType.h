#pragma once

#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

// The proxy on the way to a host: HTTP CONNECT or SOCKS5.
enum class HostProxyType { http, socks5 };

template <>
struct EnumRawValues<HostProxyType> {
  static constexpr std::array<std::pair<HostProxyType, std::string_view>, 2> cases{{
      {HostProxyType::http, "http"},
      {HostProxyType::socks5, "socks5"},
  }};
};

}  // namespace cvl
