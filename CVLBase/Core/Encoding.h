#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Standard base64 with padding.
std::string base64Encode(ByteView bytes);
// Strict: the whole input must be canonical base64 (alphabet, padding, zero trailing bits);
// anything else gives no value.
std::optional<Bytes> base64Decode(std::string_view text);

// Lower-case hex unless asked otherwise.
std::string hexEncode(ByteView bytes, bool upperCase = false);
// Even length, hex digits of either case only.
std::optional<Bytes> hexDecode(std::string_view text);

}  // namespace cvl
