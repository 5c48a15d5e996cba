#pragma once

#include <optional>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// The 4 or 16 network-order bytes of an IPv4 (AF_INET) or IPv6 (AF_INET6) literal, or
// nothing when the text is not such a literal.
std::optional<Bytes> parseIPAddress(const std::string& text, int family);
// The text of 4 or 16 address bytes of the family.
std::string formatIPAddress(ByteView address, int family);

}  // namespace cvl
