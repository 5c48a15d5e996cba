/*
 * Converts between address literals and raw bytes with inet_pton and inet_ntop; a failure comes
 * back as nullopt or an empty string.
 */
#include "CVLSSH/Proxy/IPAddressText.h"

#include <arpa/inet.h>

#include <cstring>

#include "CVLBase/Text/Text.h"

namespace cvl {

std::optional<Bytes> parseIPAddress(const std::string& text, int family) {
  Bytes address(family == AF_INET6 ? 16 : 4);
  if (::inet_pton(family, text.c_str(), address.data()) != 1) return std::nullopt;
  return address;
}

std::string formatIPAddress(ByteView address, int family) {
  // Sized for the longest IPv6 text, which leaves room for IPv4.
  char buffer[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(family, address.data(), buffer, sizeof buffer) == nullptr) return {};
  return Text::decodeUTF8(std::string_view(buffer, ::strnlen(buffer, sizeof buffer)));
}

}  // namespace cvl
