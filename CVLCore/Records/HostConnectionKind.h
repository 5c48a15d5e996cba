#pragma once

#include <cstdint>
#include <optional>

#include "CVLBase/Core/RawValueEnum.h"

namespace cvl {

// The way a host is reached.
enum class HostConnectionKind { ssh, mosh, telnet, serial, local };

template <>
struct EnumRawValues<HostConnectionKind> {
  static constexpr std::array<std::pair<HostConnectionKind, std::string_view>, 5> cases{{
      {HostConnectionKind::ssh, "ssh"},
      {HostConnectionKind::mosh, "mosh"},
      {HostConnectionKind::telnet, "telnet"},
      {HostConnectionKind::serial, "serial"},
      {HostConnectionKind::local, "local"},
  }};
};

// SSH and Mosh (which starts over SSH).
bool usesSSH(HostConnectionKind kind);
// 22 for SSH and Mosh, 23 for Telnet, none for serial lines and local shells.
std::optional<std::int64_t> defaultPort(HostConnectionKind kind);

}  // namespace cvl
