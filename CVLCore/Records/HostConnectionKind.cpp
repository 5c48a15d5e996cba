/*
 * Tells for each connection kind whether it uses SSH and which port it has by default.
 */
#include "CVLCore/Records/HostConnectionKind.h"

namespace cvl {

bool usesSSH(HostConnectionKind kind) {
  return kind == HostConnectionKind::ssh || kind == HostConnectionKind::mosh;
}

std::optional<std::int64_t> defaultPort(HostConnectionKind kind) {
  switch (kind) {
    case HostConnectionKind::ssh:
    case HostConnectionKind::mosh:
      return 22;
    case HostConnectionKind::telnet:
      return 23;
    case HostConnectionKind::serial:
    case HostConnectionKind::local:
      return std::nullopt;
  }
  // Reached only by a value outside the enumerators, as the switch covers all five.
  return std::nullopt;
}

}  // namespace cvl
