#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CVLCore/Records/SSHHost.h"
#include "CVLUIModel/Library/Library.h"

namespace cvl {

// "user@address:port"; the port is left out when it is 22, the address is shown as stored.
std::string hostAddressText(const std::optional<std::string>& username, std::string_view address, std::int64_t port);
// The subtitle of hosts that do not use SSH: shell, device and line settings, or address.
std::string hostSubtitle(const SSHHost& host);
// The subtitle of the host row, with the user name and port the host inherits.
std::string hostRowSubtitle(const SSHHost& host, const Library& library);

}  // namespace cvl
